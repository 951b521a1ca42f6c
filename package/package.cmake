# The Debian package (make deb): CPack's DEB generator over the install,
# under /usr. Its dependencies come from dpkg-shlibdeps; prepare.cmake,
# run on the staged tree before it is packed, gzips the manual pages and
# adds the copyright file, the changelog and lintian's overrides.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoetron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zoetron_VERSION-RELEASE_ARCH.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The project's developers as a team. The project has no mail address of its
# own: the domain is one of those reserved never to exist (RFC 2606), so the
# field says honestly that there is none, yet is a well-formed address.
set(CPACK_PACKAGE_CONTACT "ZOETRON developers <developers@zoetron.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for palettised .ZTR videos")
set(CPACK_PACKAGE_DESCRIPTION [[
ZOETRON plays .ZTR videos: 320 x 200 pictures in 256 colours, made of key
frames and change frames, with an optional 8-bit sound block per frame. A
video plays over and over in a window that keeps the picture at 4:3, until
a key stops it; small videos play inside a television background. Keys zoom
the picture, change its brightness and write the adjusted palette back into
the file.

The package also holds the compressor zoemak, which makes .ZTR videos from
pictures, video files and sound, and the tool ztr, which inspects, checks
and exports them and draws the thumbnails that file managers show. The
desktop learns the file type video/x-ztr, a launcher and an icon.]])
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/prepare.cmake)
# What prepare.cmake needs, handed over through CPack's configuration.
set(CPACK_ZOE_PACKAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_ZOE_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_ZOE_MANDIR ${CMAKE_INSTALL_MANDIR})
include(CPack)
