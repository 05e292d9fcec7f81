# cmake -DMODE=write|compare -DPROGRAM=exe [-DEMULATOR=a|b|...] -DDIGESTS=file -P digests.cmake
# write:   runs PROGRAM twice, requires both runs to print the same lines, and
#          writes them to DIGESTS.
# compare: runs PROGRAM (through EMULATOR, whose items are separated by |) and
#          requires its lines to equal those in DIGESTS, which the native
#          build's test picture_digests_native writes.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")

function(run_program out_var)
  execute_process(COMMAND ${emulator} ${PROGRAM}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed (${rc}):\n${err}")
  endif()
  # Windows programs end their lines with CR LF.
  string(REPLACE "\r" "" out "${out}")
  if(out STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} printed nothing")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "write")
  run_program(first)
  run_program(second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "Two runs of ${PROGRAM} printed different digests:\n${first}\n---\n${second}")
  endif()
  file(WRITE "${DIGESTS}" "${first}")
  string(REGEX MATCHALL "\n" lines "${first}")
  list(LENGTH lines count)
  message(STATUS "${count} digests written to ${DIGESTS}")
elseif(MODE STREQUAL "compare")
  if(NOT EXISTS "${DIGESTS}")
    message(FATAL_ERROR
      "Native digest list ${DIGESTS} is missing: build the native preset and run its "
      "test picture_digests_native first (scripts/test.sh does), or point the cache "
      "variable VQ_NATIVE_DIGESTS at the list.")
  endif()
  file(READ "${DIGESTS}" expected)
  run_program(actual)
  string(STRIP "${expected}" expected)
  string(STRIP "${actual}" actual)
  string(REPLACE "\n" ";" expected_lines "${expected}")
  string(REPLACE "\n" ";" actual_lines "${actual}")
  list(LENGTH expected_lines expected_count)
  list(LENGTH actual_lines actual_count)
  set(differences "")
  set(i 0)
  while(i LESS expected_count OR i LESS actual_count)
    set(e "(none)")
    set(a "(none)")
    if(i LESS expected_count)
      list(GET expected_lines ${i} e)
    endif()
    if(i LESS actual_count)
      list(GET actual_lines ${i} a)
    endif()
    if(NOT e STREQUAL a)
      string(APPEND differences "  native:  ${e}\n  windows: ${a}\n")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  if(NOT differences STREQUAL "")
    message(FATAL_ERROR "Pictures differ between the native and the Windows build "
      "(index result width height digest name):\n${differences}")
  endif()
  message(STATUS "${expected_count} lines equal to ${DIGESTS}")
else()
  message(FATAL_ERROR "MODE must be write or compare")
endif()
