# vq_default_test_timeout(): every test of the calling directory that sets no
# TIMEOUT of its own stops after kVqTestTimeout seconds, however CTest is
# started (the test presets say the same). The longest test takes about 30 s
# here and 100 s on two cores, so a test that hangs fails instead of holding
# a run. Called at the end of each directory that adds tests.
set(kVqTestTimeout 600)
function(vq_default_test_timeout)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${kVqTestTimeout})
    endif()
  endforeach()
endfunction()
