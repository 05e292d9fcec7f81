# vq_def_file(OUT_VAR DEF): the module-definition file to build with. The .def
# files name the functions with their 32-bit stdcall decoration (name@bytes),
# so that only stdcall functions link. 64-bit Windows has one calling
# convention and no decoration: there the list is written into the build tree
# with the comments and decorations dropped, the ordinals and keywords unchanged.
function(vq_def_file out_var def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${out_var} ${def} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name ${def} NAME)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(READ ${def} text)
  string(REGEX REPLACE "(^|\n);[^\n]*" "" text "${text}")
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
  file(WRITE ${out}.new "; ${name} for 64-bit Windows: the names undecorated.${text}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
