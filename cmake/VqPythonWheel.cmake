# The wheel of the Python package with the shared libraries inside it:
# vqqrencode-VERSION-py3-none-PLATFORM.whl, built offline by Debian's
# python3-build, python3-setuptools and python3-wheel (python3 -m build
# --wheel --no-isolation: no index, no isolated environment).
#
# Included, it defines vq_wheel_python(OUT): the first of VQ_PYTHON (a cache
# string, empty by default), python3 on the PATH and /usr/bin/python3 that
# imports build, setuptools and wheel, or "" when none does. It is run
# through execute_process, not find_program, so that the release configure
# adds no program to the cache.
#
# Run as a script (cmake -P), it builds one wheel:
#   -DVQ_PACKAGE_SOURCE=bindings/python  the package's sources
#   -DVQ_WHEEL_STAGE=DIR                 a scratch directory, emptied first
#   -DVQ_WHEEL_OUTPUT_DIR=DIR            where the .whl is written
#   -DVQ_WHEEL_PLATFORM=TAG              linux_x86_64, win32 or win_amd64
#   -DVQ_WHEEL_LIBRARIES=A;B             the two libraries, copied into the package
#   -DVQ_STRIP=PROGRAM                   optional: strips the copies' debug data
#   -DVQ_PYTHON=PROGRAM                  optional: else found as above
# An ELF copy with a search path gets $ORIGIN instead, so that libVqQREncode.so.1 finds the
# libVqImageRW.so.1 beside it and no build tree is named.

function(vq_wheel_python out)
  set(_vq_candidates ${VQ_PYTHON} python3 /usr/bin/python3)
  foreach(_vq_python IN LISTS _vq_candidates)
    execute_process(COMMAND ${_vq_python} -c "import build, setuptools, wheel"
      RESULT_VARIABLE _vq_status OUTPUT_QUIET ERROR_QUIET)
    if(_vq_status EQUAL 0)
      set(${out} ${_vq_python} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

foreach(_vq_required VQ_PACKAGE_SOURCE VQ_WHEEL_STAGE VQ_WHEEL_OUTPUT_DIR VQ_WHEEL_PLATFORM VQ_WHEEL_LIBRARIES)
  if("${${_vq_required}}" STREQUAL "")
    message(FATAL_ERROR "VqPythonWheel.cmake: ${_vq_required} is not set")
  endif()
endforeach()
vq_wheel_python(_vq_python)
if(_vq_python STREQUAL "")
  message(FATAL_ERROR "No python3 that imports build, setuptools and wheel: "
                      "apt-get install python3-build python3-setuptools python3-wheel")
endif()

file(REMOVE_RECURSE ${VQ_WHEEL_STAGE})
file(MAKE_DIRECTORY ${VQ_WHEEL_STAGE}/vqqrencode ${VQ_WHEEL_OUTPUT_DIR})
file(COPY ${VQ_PACKAGE_SOURCE}/pyproject.toml DESTINATION ${VQ_WHEEL_STAGE})
file(GLOB _vq_modules ${VQ_PACKAGE_SOURCE}/vqqrencode/*.py)
file(COPY ${_vq_modules} DESTINATION ${VQ_WHEEL_STAGE}/vqqrencode)
foreach(_vq_library IN LISTS VQ_WHEEL_LIBRARIES)
  get_filename_component(_vq_name ${_vq_library} NAME)
  set(_vq_copy ${VQ_WHEEL_STAGE}/vqqrencode/${_vq_name})
  file(COPY_FILE ${_vq_library} ${_vq_copy})
  if(_vq_name MATCHES "\\.so")
    # Only a library with a search path of the build has one to replace.
    unset(_vq_runpath)
    unset(_vq_rpath)
    file(READ_ELF ${_vq_copy} RUNPATH _vq_runpath RPATH _vq_rpath)
    if(_vq_runpath OR _vq_rpath)
      file(RPATH_SET FILE ${_vq_copy} NEW_RPATH "$ORIGIN")
    endif()
    if(VQ_STRIP)
      execute_process(COMMAND ${VQ_STRIP} --strip-unneeded ${_vq_copy} COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
# The package holds no compiled module of its own, so setuptools makes a
# py3-none wheel; its platform is that of the libraries inside.
file(WRITE ${VQ_WHEEL_STAGE}/setup.cfg "[bdist_wheel]\npython_tag = py3\nplat_name = ${VQ_WHEEL_PLATFORM}\n")
file(GLOB _vq_old ${VQ_WHEEL_OUTPUT_DIR}/vqqrencode-*-${VQ_WHEEL_PLATFORM}.whl)
if(_vq_old)
  file(REMOVE ${_vq_old})
endif()
execute_process(COMMAND ${_vq_python} -m build --wheel --no-isolation --outdir ${VQ_WHEEL_OUTPUT_DIR} .
  WORKING_DIRECTORY ${VQ_WHEEL_STAGE}
  OUTPUT_VARIABLE _vq_output ERROR_VARIABLE _vq_output RESULT_VARIABLE _vq_status)
file(GLOB _vq_wheel ${VQ_WHEEL_OUTPUT_DIR}/vqqrencode-*-py3-none-${VQ_WHEEL_PLATFORM}.whl)
if(NOT _vq_status EQUAL 0 OR NOT _vq_wheel)
  message(FATAL_ERROR "${_vq_python} -m build --wheel failed:\n${_vq_output}")
endif()
