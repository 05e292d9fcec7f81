# VQ_SANITIZE selects a sanitizer build of everything, for clang:
#   address  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
#            stopping at the first report, plus the coverage instrumentation
#            that the libFuzzer targets in fuzz/ need;
#   thread   ThreadSanitizer.
# Under AddressSanitizer shared libraries and programs use the shared runtime,
# so that the libraries keep linking with --no-undefined; programs find it by
# their RPATH. The shared ThreadSanitizer runtime of clang 14 does not start,
# so the thread build links the runtime into programs and builds only the
# stress test, which takes the library's code statically (tests/stress).
set(VQ_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or empty")

if(VQ_SANITIZE STREQUAL "")
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VQ_SANITIZE needs clang")
endif()

if(VQ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  return()
elseif(NOT VQ_SANITIZE STREQUAL "address")
  message(FATAL_ERROR "VQ_SANITIZE must be address or thread, not ${VQ_SANITIZE}")
endif()
set(_vq_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link)
set(_vq_runtime libclang_rt.asan-x86_64.so)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_vq_runtime}
  OUTPUT_VARIABLE _vq_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${_vq_runtime_path}")
  message(FATAL_ERROR "The sanitizer runtime ${_vq_runtime} is missing (Debian: libclang-rt-14-dev)")
endif()
get_filename_component(_vq_runtime_dir "${_vq_runtime_path}" DIRECTORY)

# The fuzz targets link libFuzzer itself rather than through -fsanitize=fuzzer,
# which would put the C++ library ahead of the shared sanitizer runtime.
set(VQ_LIBFUZZER ${_vq_runtime_dir}/libclang_rt.fuzzer-x86_64.a)

add_compile_options(${_vq_sanitize_flags} -fno-omit-frame-pointer)
add_link_options(${_vq_sanitize_flags} -shared-libsan LINKER:-rpath,${_vq_runtime_dir})
# What a host program built against these libraries (the install-tree check)
# must be built with: the same compiler and runtime.
set(VQ_HOST_FLAGS "-fsanitize=address,undefined -shared-libsan -Wl,-rpath,${_vq_runtime_dir}")
