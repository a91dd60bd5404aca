# Release packages, made with cpack in a build folder:
#   the Windows cross build gives a ZIP, capmeter-<version>-win64.zip, whose
#   one folder holds capmeter.exe, README.md and examples/ (run it from
#   examples/ as ..\capmeter.exe);
#   the Linux build gives a Debian package, capmeter_<version>_<arch>.deb,
#   with the binary in /usr/bin and the README and examples/ under
#   /usr/share/doc/capmeter.
# What goes in is decided by the install rules in the root CMakeLists.txt.
set(CAPMETER_PACKAGE_MAINTAINER "capmeter maintainers <capmeter@example.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${CAPMETER_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
    # The files sit in one folder named like the archive, not loose.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CAPMETER_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION science)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Measures the capacitance of a component from the charging delay recorded in a capture of a measuring rig's signals: an interactive console tool with Japanese texts in Shift-JIS.")
    # The library dependencies are read off the binary (needs dpkg-shlibdeps
    # from dpkg-dev).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
