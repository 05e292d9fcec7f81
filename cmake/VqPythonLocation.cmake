# Run by cmake --install after the Python package is installed: writes its
# _installed.py, which names this installation's library directory (install
# time prefix + VQ_LIBDIR), so that the package pip installs from the
# installation finds libVqQREncode.so.1 by itself. bindings/CMakeLists.txt sets
# VQ_PYTHON_PACKAGE_DIR (relative to the prefix) and VQ_LIBDIR.
set(_vq_libdir "${VQ_LIBDIR}")
if(NOT IS_ABSOLUTE "${_vq_libdir}")
  set(_vq_libdir "${CMAKE_INSTALL_PREFIX}/${_vq_libdir}")
endif()
string(REPLACE "\\" "\\\\" _vq_libdir "${_vq_libdir}")
string(REPLACE "\"" "\\\"" _vq_libdir "${_vq_libdir}")
set(_vq_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VQ_PYTHON_PACKAGE_DIR}/_installed.py")
message(STATUS "Installing: ${_vq_file}")
file(WRITE "${_vq_file}"
  "# Written by cmake --install: the library directory of this installation.\nLIBRARY_DIR = \"${_vq_libdir}\"\n")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_vq_file}")
