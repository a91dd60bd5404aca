# Release packages, made with cpack in a build folder:
#   the Windows cross build gives a ZIP, capmeter-<version>-win64.zip, whose
#   one folder holds capmeter.exe, README.md, the guides in docs/, LICENSE,
#   CHANGELOG.md and examples/ (run it from examples/ as ..\capmeter.exe);
#   the Linux build gives a Debian package, capmeter_<version>_<arch>.deb,
#   with the binary in /usr/bin, the manual page, and the README with the
#   guides in docs/, the copyright file, the changelog and examples/ under
#   /usr/share/doc/capmeter.
# What goes in is decided by the install rules in the root CMakeLists.txt;
# the files only the Debian package has are made here, from LICENSE and
# CHANGELOG.md (CAPMETER_DEBIAN_DOCS lists them).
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
    set(capmeter_debian_dir "${CMAKE_BINARY_DIR}/debian")

    # The copyright file in Debian's machine-readable format, with the text
    # of LICENSE (Debian calls this licence Expat).
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
    file(READ "${PROJECT_SOURCE_DIR}/LICENSE" capmeter_license)
    if(NOT capmeter_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
        message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
    endif()
    set(capmeter_copyright_holder "${CMAKE_MATCH_1}")
    set(capmeter_license_text "${CMAKE_MATCH_2}")
    # Continuation lines begin with a blank; an empty line is written " .".
    string(REGEX REPLACE "\n\n" "\n.\n" capmeter_license_text "${capmeter_license_text}")
    string(REPLACE "\n" "\n " capmeter_license_text "${capmeter_license_text}")
    # Linked with libsigrok (GPL-3.0-or-later), the binary is distributed
    # under the GPL's terms; the source stays under the Expat licence.
    set(capmeter_binary_licence "")
    if(CAPMETER_WITH_LIBSIGROK)
        set(capmeter_binary_licence "Comment: The program in this package is linked with libsigrok, which is
 licensed under the GNU General Public License, version 3 or later; the
 program as distributed here is therefore under the terms of that licence
 (see /usr/share/common-licenses/GPL-3). Its source code is under the
 Expat licence below.
")
    endif()
    file(WRITE "${capmeter_debian_dir}/copyright.new"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CAPMETER_PACKAGE_MAINTAINER}
${capmeter_binary_licence}
Files: *
Copyright: ${capmeter_copyright_holder}
License: Expat
 ${capmeter_license_text}
")
    file(COPY_FILE "${capmeter_debian_dir}/copyright.new" "${capmeter_debian_dir}/copyright" ONLY_IF_DIFFERENT)

    # The changelog in Debian's format, made from CHANGELOG.md whenever it
    # changes; the build stops if its newest version is not this project's.
    find_program(CAPMETER_GZIP gzip REQUIRED)
    set(capmeter_debian_changelog "${capmeter_debian_dir}/changelog.gz")
    add_custom_command(
        OUTPUT "${capmeter_debian_changelog}"
        COMMAND "${CMAKE_COMMAND}"
            "-DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md"
            "-DOUTPUT=${capmeter_debian_changelog}"
            "-DPACKAGE=${PROJECT_NAME}"
            "-DVERSION=${PROJECT_VERSION}"
            "-DMAINTAINER=${CAPMETER_PACKAGE_MAINTAINER}"
            "-DGZIP=${CAPMETER_GZIP}"
            -P "${PROJECT_SOURCE_DIR}/cmake/MakeDebianChangelog.cmake"
        DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
            "${PROJECT_SOURCE_DIR}/cmake/MakeDebianChangelog.cmake"
        COMMENT "Making the Debian changelog from CHANGELOG.md"
        VERBATIM)
    add_custom_target(capmeter_debian_changelog ALL DEPENDS "${capmeter_debian_changelog}")
    set(CAPMETER_DEBIAN_DOCS "${capmeter_debian_dir}/copyright" "${capmeter_debian_changelog}")

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CAPMETER_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The summary line comes from the project's description; these lines
    # follow it, each within 80 columns as Debian wants.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Measures the capacitance of a component from the charging delay recorded
in a capture of a measuring rig's signals. The operator picks the range
resistor from a menu; the tool counts the samples between the start and
the end marker of the capture and turns the delay into a capacitance with
the range's two-point calibration. Scripts can measure captures from the
command line. The menu texts are Japanese in Shift-JIS.]])
    # The library dependencies are read off the binary (needs dpkg-shlibdeps
    # from dpkg-dev): libsigrok4 and zlib1g among them where the analyzer
    # support is linked, as it is in the package (.ci/run installs
    # libsigrok-dev).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
