# Debian packages of a native shared build, made by CPack from the install
# components of cmake/VqInstall.cmake (the release preset:
# cmake --build --preset release && cpack --config build/release/CPackConfig.cmake -G DEB):
#   libvqqrencode1     runtime: libVqQREncode.so.1, libVqImageRW.so.1, the licence
#   libvqqrencode-dev  dev: headers, link names, CMake package, pkg-config file
#   vqqrencode         tool: the program, its manual page, its bash completion
# The usual split of a library, so that programs that load the libraries
# (the tool needs none: it is linked statically) do not pull in the headers.
# Each package gets its own copyright file and changelog; the manual page is
# compressed and the libraries lose the RUNPATH $ORIGIN, which the system's
# library directory makes useless, by cmake/VqPackageStage.cmake on CPack's
# staged files. The prefix is /usr, the library directory that of the build
# (lib).
if(WIN32 OR NOT VQ_LIBRARY_TYPE STREQUAL SHARED OR NOT VQ_SANITIZE STREQUAL "")
  return()
endif()

set(VQ_PACKAGE_MAINTAINER "The VqQREncode developers <maintainers@vqqrencode.example>" CACHE STRING
    "Maintainer field of the Debian packages")
# The date of this version's changelog entry (RFC 5322, as dpkg-parsechangelog wants it).
set(VQ_RELEASE_DATE "Fri, 01 Jan 2027 00:00:00 +0000")

set(_vq_package_docs ${CMAKE_BINARY_DIR}/package-docs)
set(_vq_packages runtime libvqqrencode1 dev libvqqrencode-dev tool vqqrencode)
while(_vq_packages)
  list(POP_FRONT _vq_packages _vq_component _vq_package)
  set(_vq_doc ${_vq_package_docs}/${_vq_package})
  file(MAKE_DIRECTORY ${_vq_doc})
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE _vq_licence)
  string(REGEX REPLACE "\n\n" "\n.\n" _vq_licence "${_vq_licence}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" _vq_licence "${_vq_licence}")
  file(WRITE ${_vq_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: VqQREncode

Files: *
Copyright: 2026 The VqQREncode developers
License: Expat
 ${_vq_licence}")
  file(WRITE ${_vq_doc}/changelog
"${_vq_package} (${PROJECT_VERSION}) stable; urgency=medium

  * Version ${PROJECT_VERSION}.

 -- ${VQ_PACKAGE_MAINTAINER}  ${VQ_RELEASE_DATE}
")
  execute_process(COMMAND gzip -9nf ${_vq_doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
  # EXCLUDE_FROM_ALL: in the packages only, not in cmake --install.
  install(FILES ${_vq_doc}/copyright ${_vq_doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_vq_package}
    COMPONENT ${_vq_component} EXCLUDE_FROM_ALL)
endwhile()
file(WRITE ${_vq_package_docs}/shlibs
"libVqQREncode ${PROJECT_VERSION_MAJOR} libvqqrencode${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})
libVqImageRW ${PROJECT_VERSION_MAJOR} libvqqrencode${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})
")
file(WRITE ${_vq_package_docs}/triggers "activate-noawait ldconfig\n")
# The tool is linked statically, zlib included, on purpose (tools/CMakeLists.txt).
file(WRITE ${_vq_package_docs}/vqqrencode.lintian-overrides
"vqqrencode: statically-linked-binary [usr/bin/vqqrencode]
vqqrencode: embedded-library zlib [usr/bin/vqqrencode]
")
install(FILES ${_vq_package_docs}/vqqrencode.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME vqqrencode COMPONENT tool EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vqqrencode)
set(CPACK_PACKAGE_VENDOR "The VqQREncode developers")
set(CPACK_PACKAGE_CONTACT ${VQ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file and the ldconfig trigger by hand: CPack's own would call
# ldconfig from maintainer scripts, which Debian has replaced by the trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_vq_package_docs}/shlibs ${_vq_package_docs}/triggers)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvqqrencode1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "QR Code encoder library
VqQREncode turns bytes into QR Code symbols (model 2, versions 1 to 40,
error correction levels L, M, Q and H) and draws them as 1-bit bitmaps, or
into 1-, 4-, 8- and 24-bit bitmaps a program holds. VqImageRW, its small
image library, owns the pictures' storage.
.
This package holds the shared libraries.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvqqrencode-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "QR Code encoder library - development files
VqQREncode turns bytes into QR Code symbols (model 2, versions 1 to 40,
error correction levels L, M, Q and H) and draws them as bitmaps.
.
This package holds the C headers, the link names, the CMake package
(find_package(VqQREncode)) and the pkg-config file vqqrencode.pc.")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vqqrencode)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "QR Code symbols as PNG, SVG, BMP or terminal text
vqqrencode encodes a text, a file or standard input as one QR Code symbol
(model 2, versions 1 to 40, levels L, M, Q and H), or one symbol a line in
batch mode, and writes PNG, SVG, BMP or terminal text.
.
The program is linked statically and needs no library.")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VqPackageStage.cmake)
include(CPack)
