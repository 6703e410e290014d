# The zip of one architecture: the DLL, its import library and .def, the headers,
# qdxctl.exe, the README's Windows section and the notices of what is linked in
# statically (the GCC runtime, winpthreads, zlib).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QDX_WIN_ARCH win32)
  set(QDX_MINGW_DOC mingw-w64-i686-dev)
  set(QDX_ZIP_DEF ${PROJECT_SOURCE_DIR}/lib/qdxnet32.def)
else()
  set(QDX_WIN_ARCH win64)
  set(QDX_MINGW_DOC mingw-w64-x86-64-dev)
  set(QDX_ZIP_DEF ${PROJECT_SOURCE_DIR}/lib/qdxnet.def)
endif()
set(QDX_ZIP_NAME qdxnet-${PROJECT_VERSION}-${QDX_WIN_ARCH})
set(QDX_ZIP_DIR ${CMAKE_BINARY_DIR}/zip/${QDX_ZIP_NAME})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/zip)
set(QDX_NOTICES)
foreach(doc libz-mingw-w64-dev ${QDX_MINGW_DOC} gcc-mingw-w64-base)
  if(EXISTS /usr/share/doc/${doc}/copyright)
    list(APPEND QDX_NOTICES -DNOTICE_${doc}=/usr/share/doc/${doc}/copyright)
  endif()
endforeach()
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QDX_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QDX_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qdxnet> $<TARGET_LINKER_FILE:qdxnet>
          $<TARGET_FILE:qdxctl> ${PROJECT_SOURCE_DIR}/lib/include/qdxnet.h
          ${PROJECT_SOURCE_DIR}/wire/include/qdxnet_wire.h
          ${QDX_ZIP_DEF} ${QDX_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${QDX_ZIP_DIR} ${QDX_NOTICES}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip_texts.cmake
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${QDX_ZIP_NAME}.zip --format=zip
          ${QDX_ZIP_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zip
  DEPENDS qdxnet qdxctl
  COMMENT "Zip of the Windows build: ${QDX_ZIP_NAME}.zip"
  VERBATIM)
