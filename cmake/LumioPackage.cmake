# `cpack -G DEB` in a release tree builds lumio_<version>-1_<arch>.deb of everything that
# `cmake --install` lays out, installed under /usr. Dependencies come from the binaries
# (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumio developers")
set(CPACK_PACKAGE_CONTACT "${LUMIO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMIO_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Folders and files are opened with the desktop's default applications.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "save videos from web pages and convert them for devices
Lumio saves the video behind a watch page of YouTube, DailyMotion or
MetaCafe to a local file and, on request, converts it for a device: MP4
for phones and players, AVI, WMV, FLV or MP3 audio. It downloads over up
to five parallel ranged HTTP connections, directly or through an HTTP
proxy, and converts with the FFmpeg libraries.

The package holds the window program lumio and the console program
lumio-cli for scripts and terminals.")

include(CPack)
