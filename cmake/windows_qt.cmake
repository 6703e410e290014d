# The Qt for mingw-w64 that tools/qt-mingw.sh builds (QDX_QT_PREFIX), found
# beside the toolchain's own root, with the host's moc, uic and rcc of the same
# version. Included by each directory that looks for Qt in the Windows build.
list(PREPEND CMAKE_FIND_ROOT_PATH ${QDX_QT_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${QDX_QT_PREFIX})
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
