# Install rules. Native builds install the headers, the shared libraries (with
# their SONAME), the tool with its manual page and bash completion, the
# licence (share/doc/VqQREncode/LICENSE), a CMake
# package (find_package(VqQREncode) gives VqQREncode::VqQREncode and
# VqQREncode::VqImageRW) and a pkg-config file vqqrencode.pc. Windows builds
# install one folder for hosts without CMake:
#   include/                        the headers
#   <arch>/bin/                     VqQREncode.dll, VqImageRW.dll, vqqrencode.exe,
#                                   without debug data
#   <arch>/debug/                   their debug data, NAME.debug for each
#   <arch>/lib/                     import libraries for mingw (lib*.dll.a) and
#                                   MSVC (*.lib), and the module-definition files
#   python/, dotnet/                the Python package and the C# declarations
#                                   (bindings/CMakeLists.txt; natively they go to
#                                   share/VqQREncode/)
#   README-Windows.txt              calling convention, record layouts, ordinals,
#                                   the licence
# with <arch> x86 for the 32-bit build and x64 for a 64-bit one, so that both
# halves can be installed into the same folder. VQ_STATIC_LIBS=ON installs
# the same natively with static archives (pkg-config --static adds the C++
# runtime).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The version in the public header is the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/VqQREncode.h _vq_header_version
     REGEX "^#define VQ_QR_ENCODE_VERSION_STRING ")
if(NOT _vq_header_version MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/VqQREncode.h says ${_vq_header_version}, the project is ${PROJECT_VERSION}")
endif()

foreach(_vq_target VqQREncode VqImageRW)
  set_target_properties(${_vq_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
endforeach()

set(_vq_headers ${PROJECT_SOURCE_DIR}/include/VqQREncode.h ${PROJECT_SOURCE_DIR}/include/VqImageRW.h
    ${PROJECT_SOURCE_DIR}/include/VqImageRecord.h)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VQ_WINDOWS_ARCH x64 CACHE STRING "Folder of this build's half of the Windows installation")
  else()
    set(VQ_WINDOWS_ARCH x86 CACHE STRING "Folder of this build's half of the Windows installation")
  endif()
  # The folder ships each DLL and program without its debug data, which the
  # static runtimes bring even to a release build (the 64-bit VqQREncode.dll
  # holds about 890 KB with it, 525 KB without). objcopy writes it into
  # <arch>/debug/NAME.debug and names that file, with its CRC-32, in the
  # shipped file's .gnu_debuglink section: put beside the shipped file, it lets
  # gdb or Dr. Mingw read a crash. VQ_RELEASE_DIR holds the shipped files and
  # debug/ of the build, for the tests.
  set(VQ_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
  set(_vq_release_files)
  set(_vq_debug_files)
  foreach(_vq_target VqQREncode VqImageRW vqqrencode)
    get_target_property(_vq_type ${_vq_target} TYPE)
    if(_vq_type STREQUAL EXECUTABLE)
      set(_vq_file ${_vq_target}${CMAKE_EXECUTABLE_SUFFIX})
    else()
      set(_vq_file ${_vq_target}${CMAKE_SHARED_LIBRARY_SUFFIX})
    endif()
    set(_vq_release ${VQ_RELEASE_DIR}/${_vq_file})
    set(_vq_debug ${VQ_RELEASE_DIR}/debug/${_vq_file}.debug)
    add_custom_command(OUTPUT ${_vq_release} ${_vq_debug}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VQ_RELEASE_DIR}/debug
      COMMAND ${VQ_OBJCOPY} --only-keep-debug $<TARGET_FILE:${_vq_target}> ${_vq_debug}
      COMMAND ${VQ_OBJCOPY} --strip-all --add-gnu-debuglink=${_vq_debug}
              $<TARGET_FILE:${_vq_target}> ${_vq_release}
      DEPENDS ${_vq_target} $<TARGET_FILE:${_vq_target}>
      COMMENT "Splitting the debug data off ${_vq_file}"
      VERBATIM)
    list(APPEND _vq_release_files ${_vq_release})
    list(APPEND _vq_debug_files ${_vq_debug})
  endforeach()
  add_custom_target(vq_release_files ALL DEPENDS ${_vq_release_files} ${_vq_debug_files})
  install(PROGRAMS ${_vq_release_files} DESTINATION ${VQ_WINDOWS_ARCH}/bin)
  install(FILES ${_vq_debug_files} DESTINATION ${VQ_WINDOWS_ARCH}/debug)
  install(FILES $<TARGET_LINKER_FILE:VqQREncode> $<TARGET_LINKER_FILE:VqImageRW>
    DESTINATION ${VQ_WINDOWS_ARCH}/lib)
  install(FILES ${_vq_headers} DESTINATION include)
  # The module-definition files each DLL was linked with (VQ_DEF_FILE): on
  # 64-bit Windows their names carry no decoration.
  get_target_property(_vq_qrencode_def VqQREncode VQ_DEF_FILE)
  get_target_property(_vq_imagerw_def VqImageRW VQ_DEF_FILE)
  install(FILES ${_vq_qrencode_def} ${_vq_imagerw_def} DESTINATION ${VQ_WINDOWS_ARCH}/lib)
  # With CRLF line ends, as Windows editors expect of a .txt file, and the
  # folder's name (@PROJECT_VERSION@) in its examples.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/README-Windows.txt ${CMAKE_BINARY_DIR}/README-Windows.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README-Windows.txt DESTINATION .)

  # MSVC import libraries, written from the same module-definition files by
  # llvm-dlltool (Debian package llvm): a build need only.
  find_program(VQ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_vq_machine i386:x86-64)
  else()
    set(_vq_machine i386)
  endif()
  set(_vq_msvc_libs)
  foreach(_vq_name VqQREncode VqImageRW)
    get_target_property(_vq_def ${_vq_name} VQ_DEF_FILE)
    set(_vq_lib ${CMAKE_BINARY_DIR}/msvc/${_vq_name}.lib)
    add_custom_command(OUTPUT ${_vq_lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/msvc
      COMMAND ${VQ_LLVM_DLLTOOL} -m ${_vq_machine} -k -D ${_vq_name}.dll
              -d ${_vq_def} -l ${_vq_lib}
      DEPENDS ${_vq_def}
      COMMENT "Writing the MSVC import library ${_vq_name}.lib"
      VERBATIM)
    list(APPEND _vq_msvc_libs ${_vq_lib})
  endforeach()
  add_custom_target(vq_msvc_import_libraries ALL DEPENDS ${_vq_msvc_libs})
  install(FILES ${_vq_msvc_libs} DESTINATION ${VQ_WINDOWS_ARCH}/lib)
else()
  if(VQ_LIBRARY_TYPE STREQUAL STATIC)
    # The archive carries the encoder core itself, so that a host links it
    # and VqImageRW alone.
    target_sources(VqQREncode PRIVATE $<TARGET_OBJECTS:vqqr_core>)
    set_target_properties(VqQREncode PROPERTIES INTERFACE_LINK_LIBRARIES "$<LINK_ONLY:VqImageRW>")
    set_target_properties(VqImageRW PROPERTIES INTERFACE_LINK_LIBRARIES "")
    set(VQ_PC_LIBS_PRIVATE "-lstdc++")
  else()
    set_target_properties(VqQREncode VqImageRW PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    # The installed encoder finds libVqImageRW.so.1 beside itself, so that a
    # host that loads it by its path alone (ctypes, DllImport) needs no
    # LD_LIBRARY_PATH.
    set_target_properties(VqQREncode PROPERTIES INSTALL_RPATH "$ORIGIN")
    set(VQ_PC_LIBS_PRIVATE "")
  endif()
  # Components, which the Debian packages of cmake/VqPackaging.cmake follow:
  # runtime (the shared libraries, the licence), dev (headers, link name,
  # archives, CMake package, pkg-config file), tool (vqqrencode, its manual
  # page and completion), bindings (bindings/CMakeLists.txt).
  install(TARGETS VqQREncode VqImageRW EXPORT VqQREncodeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(VQ_BUILD_TOOL)
    # The tool is a static program (tools/CMakeLists.txt) but in sanitizer
    # builds, where it takes the shared libraries beside it.
    if(NOT VQ_SANITIZE STREQUAL "")
      set_target_properties(vqqrencode PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    install(TARGETS vqqrencode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
    # The tool's manual page and its bash completion, found there by man and
    # by bash-completion's loader under the same prefix.
    install(FILES ${PROJECT_SOURCE_DIR}/tools/vqqrencode.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/vqqrencode.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vqqrencode COMPONENT tool)
  endif()
  install(FILES ${_vq_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

  set(_vq_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VqQREncode)
  install(EXPORT VqQREncodeTargets NAMESPACE VqQREncode:: DESTINATION ${_vq_cmake_dir} COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VqQREncodeConfig.cmake.in
    ${CMAKE_BINARY_DIR}/VqQREncodeConfig.cmake INSTALL_DESTINATION ${_vq_cmake_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/VqQREncodeConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/VqQREncodeConfig.cmake ${CMAKE_BINARY_DIR}/VqQREncodeConfigVersion.cmake
    DESTINATION ${_vq_cmake_dir} COMPONENT dev)

  # The .pc file finds the prefix from its own place, so that any
  # cmake --install --prefix works.
  file(RELATIVE_PATH VQ_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" VQ_PC_PREFIX_FROM_PCFILEDIR "${VQ_PC_PREFIX_FROM_PCFILEDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vqqrencode.pc.in ${CMAKE_BINARY_DIR}/vqqrencode.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/vqqrencode.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()
