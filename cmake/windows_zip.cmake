# The zip of one architecture: the DLL, its import library and .def, the headers,
# qdxctl.exe, the README's Windows section and the notices of what is linked in
# statically (the GCC runtime, winpthreads, zlib); for x86-64, Orvelle too.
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
# With Orvelle (the x86-64 build against tools/qt-mingw.sh's Qt): the program,
# what bin/ holds beside it for Qt (cmake/windows_qt_runtime.cmake) but the test
# library, and the licence texts of Qt and of the libraries built into Qt's
# DLLs (the mingw-w64 runtime's are the THIRD-PARTY notices below).
set(QDX_ZIP_APP)
set(QDX_ZIP_APP_DEPENDS)
if(TARGET Orvelle)
  set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(QDX_ZIP_APP
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Orvelle> ${QDX_QT_DLLS} ${QDX_MINGW_RUNTIME}
            ${bin}/qt.conf ${QDX_ZIP_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${bin}/plugins ${QDX_ZIP_DIR}/plugins
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${bin}/translations ${QDX_ZIP_DIR}/translations
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${QDX_QT_PREFIX}/licenses/qt
            ${QDX_ZIP_DIR}/licenses/qt
    # Debian's runtime DLLs and the Qt build carry their symbols: a third of
    # the zip's size, of no use to the program.
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${QDX_ZIP_DIR}/Qt6Core.dll ${QDX_ZIP_DIR}/Qt6Gui.dll
            ${QDX_ZIP_DIR}/Qt6Widgets.dll ${QDX_ZIP_DIR}/libstdc++-6.dll
            ${QDX_ZIP_DIR}/libgcc_s_seh-1.dll ${QDX_ZIP_DIR}/libwinpthread-1.dll
            ${QDX_ZIP_DIR}/plugins/platforms/qwindows.dll
            ${QDX_ZIP_DIR}/plugins/styles/qwindowsvistastyle.dll)
  set(QDX_ZIP_APP_DEPENDS Orvelle orvelle_runtime)
endif()
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QDX_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QDX_ZIP_DIR}
  ${QDX_ZIP_APP}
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
  DEPENDS qdxnet qdxctl ${QDX_ZIP_APP_DEPENDS}
  COMMENT "Zip of the Windows build: ${QDX_ZIP_NAME}.zip"
  VERBATIM)

# What the zip holds, and that each of its programs and DLLs finds what it
# imports (./dev makes the zip before the tests).
if(QDX_BUILD_TESTS)
  set(QDX_ZIP_CHECK_APP)
  if(TARGET Orvelle)
    set(QDX_ZIP_CHECK_APP --orvelle)
  endif()
  add_test(NAME zip_contents
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/check_zip.sh ${CMAKE_OBJDUMP}
            ${CMAKE_BINARY_DIR}/${QDX_ZIP_NAME}.zip ${QDX_ZIP_CHECK_APP})
  set_tests_properties(zip_contents PROPERTIES LABELS "exports")
endif()
