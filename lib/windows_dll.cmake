# qdxnet.dll: exactly the ten exports of the .def file, under their plain names.
# On i686 they are __stdcall: the .def names them decorated, --kill-at strips the
# decoration from the DLL's export table, and the import library is remade with
# "dlltool -k" (the linker's own would name the plain exports with the decorated
# symbols' names, so that no 32-bit caller could link against it).
target_link_libraries(qdxnet PRIVATE ws2_32)
set_target_properties(qdxnet PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QDX_DEF ${CMAKE_CURRENT_SOURCE_DIR}/qdxnet32.def)
  target_link_options(qdxnet PRIVATE -Wl,--kill-at)
  add_custom_command(TARGET qdxnet POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -d ${QDX_DEF} -D qdxnet.dll -l $<TARGET_LINKER_FILE:qdxnet>
    COMMENT "Import library of the __stdcall exports (dlltool -k)"
    VERBATIM)
else()
  set(QDX_DEF ${CMAKE_CURRENT_SOURCE_DIR}/qdxnet.def)
endif()
target_sources(qdxnet PRIVATE ${QDX_DEF})
target_link_options(qdxnet PRIVATE -Wl,--no-undefined -Wl,--exclude-all-symbols)
set_target_properties(qdxnet PROPERTIES LINK_DEPENDS ${QDX_DEF})
