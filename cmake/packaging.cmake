# Debian packages, one per component:
#   libqdxnet1     the shared library
#   libqdxnet-dev  header, pkg-config file, CMake package, the .so link
#   qdx-tools      qdxctl and qdxsim
#   orvelle        the desktop program
# Dependencies on Debian's own packages (Qt, zlib, libc) come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qdxnet)
set(CPACK_PACKAGE_VENDOR "Orvelle developers")
set(CPACK_PACKAGE_CONTACT "Orvelle developers <orvelle@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qdxctl and Orvelle need libqdxnet.so.1, which is ours, not the system's: let
# dpkg-shlibdeps find it in the build (the dependency on libqdxnet1 is the
# component dependency below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libqdxnet1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIB_DESCRIPTION
  "qdxnet: discovery, configuration and firmware upgrade of network cameras (shared library)")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqdxnet-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_COMPONENT_DEV_DESCRIPTION "qdxnet: C header, pkg-config file and CMake package")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qdx-tools)
set(CPACK_COMPONENT_TOOLS_DEPENDS lib)
# The watch's settings are the administrator's: dpkg keeps their edits.
file(WRITE ${PROJECT_BINARY_DIR}/tools-control/conffiles "/etc/default/qdx-watch\n")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/tools-control/conffiles)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "qdxctl, the camera command line, and qdxsim, a simulated camera fleet")

set(CPACK_DEBIAN_APP_PACKAGE_NAME orvelle)
# The window's texts are Chinese: without a CJK font they show as boxes.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS fonts-noto-cjk)
set(CPACK_COMPONENT_APP_DEPENDS lib)
set(CPACK_COMPONENT_APP_DESCRIPTION "Orvelle: lists the network cameras and manages them")

set(CPACK_COMPONENTS_ALL lib dev tools app)
include(CPack)
