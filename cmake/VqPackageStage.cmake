# Run by CPack (CPACK_PRE_BUILD_SCRIPTS, cmake/VqPackaging.cmake) on the
# staged files of each Debian package, before they are packed: compresses
# the manual pages (gzip -9n, as Debian policy asks) and removes the RUNPATH
# $ORIGIN of the shared libraries, which sit in the system's library
# directory there.
file(GLOB_RECURSE _vq_pages "${CPACK_TEMPORARY_DIRECTORY}/*.1")
list(FILTER _vq_pages INCLUDE REGEX "/share/man/man1/[^/]*\\.1$")
foreach(_vq_page IN LISTS _vq_pages)
  execute_process(COMMAND gzip -9nf ${_vq_page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE _vq_libraries "${CPACK_TEMPORARY_DIRECTORY}/lib*.so.*")
foreach(_vq_library IN LISTS _vq_libraries)
  if(NOT IS_SYMLINK ${_vq_library})
    unset(_vq_runpath)
    file(READ_ELF ${_vq_library} RUNPATH _vq_runpath)
    if(_vq_runpath)
      file(RPATH_REMOVE FILE ${_vq_library})
    endif()
  endif()
endforeach()
