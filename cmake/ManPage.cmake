# The manual page capmeter(1), made at build time by help2man from what the
# built capmeter prints for --help and --version, plus the menu, the files
# and the examples from docs/capmeter.h2m (see MakeManPage.cmake). So the
# options and exit codes are written once, in the program.
#
# help2man has to run the program, so a cross build (the Windows one) makes
# no page. Without help2man the build goes on without the page and says so.
# Sets CAPMETER_MANPAGE_FILE to the gzipped page, or to "" when none is made.
#
# CAPMETER_MANPAGE_PROGRAM names another program to take the two texts from
# (one that runs where the built one cannot, say); empty means the capmeter
# just built.
set(CAPMETER_MANPAGE_FILE "")

set(capmeter_manpage_default ON)
if(CMAKE_CROSSCOMPILING)
    set(capmeter_manpage_default OFF)
endif()
option(CAPMETER_MANPAGE "Make the manual page capmeter(1) with help2man (needs a native build)"
    ${capmeter_manpage_default})
set(CAPMETER_MANPAGE_PROGRAM "" CACHE FILEPATH
    "Program whose --help and --version the manual page is made from (empty: the built capmeter)")

if(NOT CAPMETER_MANPAGE)
    return()
endif()
if(CMAKE_CROSSCOMPILING AND NOT CAPMETER_MANPAGE_PROGRAM)
    message(WARNING "No manual page: help2man cannot run a cross-built capmeter "
        "(set CAPMETER_MANPAGE_PROGRAM, or CAPMETER_MANPAGE=OFF)")
    return()
endif()
find_program(CAPMETER_HELP2MAN help2man)
find_program(CAPMETER_GZIP gzip)
if(NOT CAPMETER_HELP2MAN OR NOT CAPMETER_GZIP)
    message(WARNING "No manual page: help2man or gzip not found (Debian: apt-get install help2man)")
    return()
endif()

if(CAPMETER_MANPAGE_PROGRAM)
    set(capmeter_manpage_program "${CAPMETER_MANPAGE_PROGRAM}")
    set(capmeter_manpage_depends "${CAPMETER_MANPAGE_PROGRAM}")
else()
    set(capmeter_manpage_program "$<TARGET_FILE:capmeter>")
    set(capmeter_manpage_depends capmeter)
endif()
# The page's one-line summary is the project's, in lower case as man pages
# have it.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 capmeter_summary_first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 capmeter_summary_rest)
string(TOLOWER "${capmeter_summary_first}" capmeter_summary_first)

set(capmeter_manpage "${CMAKE_BINARY_DIR}/man/capmeter.1")
add_custom_command(
    OUTPUT "${capmeter_manpage}" "${capmeter_manpage}.gz"
    COMMAND "${CMAKE_COMMAND}"
        "-DPROGRAM=${capmeter_manpage_program}"
        "-DVERSION=${PROJECT_VERSION}"
        "-DNAME=${capmeter_summary_first}${capmeter_summary_rest}"
        "-DINCLUDE=${PROJECT_SOURCE_DIR}/docs/capmeter.h2m"
        "-DHELP2MAN=${CAPMETER_HELP2MAN}"
        "-DGZIP=${CAPMETER_GZIP}"
        "-DOUTPUT=${capmeter_manpage}"
        -P "${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake"
    DEPENDS ${capmeter_manpage_depends}
        "${PROJECT_SOURCE_DIR}/docs/capmeter.h2m"
        "${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake"
        "${PROJECT_SOURCE_DIR}/cmake/Help2manInput.cmake"
    COMMENT "Making the manual page capmeter(1) with help2man"
    VERBATIM)
add_custom_target(capmeter_manpage ALL DEPENDS "${capmeter_manpage}.gz")
set(CAPMETER_MANPAGE_FILE "${capmeter_manpage}.gz")
