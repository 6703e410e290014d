# What Orvelle.exe needs beside it on Windows, staged into the build's bin/
# (where the tests under Wine run it, and whence the zip takes it): Qt's DLLs,
# the windows platform plugin and the windowsvista style, qt.conf, Qt's Chinese
# translations, and the mingw-w64 runtime DLLs that Qt's DLLs import (Orvelle
# and qdxnet.dll themselves link the runtime statically).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QDX_GCC_RUNTIME libgcc_s_dw2-1.dll)
else()
  set(QDX_GCC_RUNTIME libgcc_s_seh-1.dll)
endif()
set(QDX_MINGW_RUNTIME_DIRS
  /usr/lib/gcc/${QDX_MINGW_TRIPLE}/${CMAKE_CXX_COMPILER_VERSION}-posix
  /usr/lib/gcc/${QDX_MINGW_TRIPLE}/12-posix
  /usr/${QDX_MINGW_TRIPLE}/lib)
set(QDX_MINGW_RUNTIME)
foreach(dll ${QDX_GCC_RUNTIME} libstdc++-6.dll libwinpthread-1.dll)
  find_file(QDX_RUNTIME_${dll} ${dll} PATHS ${QDX_MINGW_RUNTIME_DIRS} NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QDX_RUNTIME_${dll})
    message(FATAL_ERROR "The mingw-w64 runtime ${dll} is not in ${QDX_MINGW_RUNTIME_DIRS}")
  endif()
  list(APPEND QDX_MINGW_RUNTIME ${QDX_RUNTIME_${dll}})
endforeach()

set(QDX_QT_TRANSLATIONS /usr/share/qt6/translations/qtbase_zh_CN.qm)
if(NOT EXISTS ${QDX_QT_TRANSLATIONS})
  message(FATAL_ERROR "Qt's Chinese translations (${QDX_QT_TRANSLATIONS}) are missing: "
    "install qt6-translations-l10n (./dev deps)")
endif()

set(QDX_BIN ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(QDX_QT_DLLS)
foreach(m Core Gui Widgets)
  list(APPEND QDX_QT_DLLS ${QDX_QT_PREFIX}/bin/Qt6${m}.dll)
endforeach()
# For the zip (cmake/windows_zip.cmake), read in another directory.
set(QDX_QT_DLLS ${QDX_QT_DLLS} CACHE INTERNAL "")
set(QDX_MINGW_RUNTIME ${QDX_MINGW_RUNTIME} CACHE INTERNAL "")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf
  "[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n")
add_custom_target(orvelle_runtime
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QDX_BIN}/plugins/platforms
          ${QDX_BIN}/plugins/styles ${QDX_BIN}/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QDX_QT_DLLS} ${QDX_QT_PREFIX}/bin/Qt6Test.dll
          ${QDX_MINGW_RUNTIME} ${CMAKE_CURRENT_BINARY_DIR}/qt.conf ${QDX_BIN}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QDX_QT_PREFIX}/plugins/platforms/qwindows.dll
          ${QDX_BIN}/plugins/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${QDX_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll ${QDX_BIN}/plugins/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QDX_QT_TRANSLATIONS} ${QDX_BIN}/translations
  COMMENT "Qt and the mingw-w64 runtime beside Orvelle.exe"
  VERBATIM)
