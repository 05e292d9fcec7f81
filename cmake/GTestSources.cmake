# GoogleTest for the builds that Debian's libgtest-dev does not serve (the
# Windows builds, the 32-bit Linux builds), compiled from Debian's googletest
# sources (package googletest) with the build's own compiler. Provides the
# targets of the native find_package(GTest) that the tests use: GTest::gtest
# and GTest::gtest_main. Our warning flags stay off these sources; consumers see
# the headers as system headers.
set(VQ_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")

set(_vq_gtest ${VQ_GOOGLETEST_SOURCE_DIR}/googletest)
if(NOT EXISTS ${_vq_gtest}/src/gtest-all.cc)
  message(FATAL_ERROR
    "GoogleTest sources not found under ${VQ_GOOGLETEST_SOURCE_DIR}: "
    "install the Debian package googletest (scripts/install-deps.sh).")
endif()

find_package(Threads REQUIRED)

add_library(vq_gtest STATIC ${_vq_gtest}/src/gtest-all.cc)
target_include_directories(vq_gtest SYSTEM PUBLIC ${_vq_gtest}/include)
target_include_directories(vq_gtest PRIVATE ${_vq_gtest})
target_link_libraries(vq_gtest PUBLIC Threads::Threads)

add_library(vq_gtest_main STATIC ${_vq_gtest}/src/gtest_main.cc)
target_link_libraries(vq_gtest_main PUBLIC vq_gtest)

add_library(GTest::gtest ALIAS vq_gtest)
add_library(GTest::gtest_main ALIAS vq_gtest_main)
