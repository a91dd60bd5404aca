# Makes the manual page capmeter(1) with help2man: the synopsis, the options
# and the exit status come from what the program prints for --help, the
# version from --version, and the menu, the files and the examples from an
# include file. Run in script mode:
#   cmake -DPROGRAM=path/to/capmeter -DVERSION=0.2.0 "-DNAME=one-line summary"
#         -DINCLUDE=docs/capmeter.h2m -DHELP2MAN=/usr/bin/help2man
#         -DGZIP=/bin/gzip -DOUTPUT=capmeter.1 -P MakeManPage.cmake
# It writes OUTPUT and OUTPUT.gz.
#
# help2man would run the program itself and take whatever it prints, even a
# menu or an error message, without a time limit. So the program is run
# here, with no input and a time limit, its exit status and its version
# line are checked, and help2man reads the two texts from a small script in
# the program's name.
cmake_minimum_required(VERSION 3.25)

foreach(required PROGRAM VERSION NAME INCLUDE HELP2MAN GZIP OUTPUT)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "MakeManPage: ${required} is not set")
    endif()
endforeach()

# The texts are English; no locale of the build machine may change them.
set(ENV{LC_ALL} C)
set(seconds_allowed 30)

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
set(work_dir "${output_dir}/help2man")
file(REMOVE_RECURSE "${work_dir}")
file(MAKE_DIRECTORY "${work_dir}")
file(REMOVE "${OUTPUT}" "${OUTPUT}.gz")

# Runs the program with OPTION alone, no input and a time limit; its output
# goes to the variable OUT and to <work_dir>/<option without dashes>.txt.
function(run_program out option)
    execute_process(COMMAND "${PROGRAM}" ${option}
        INPUT_FILE /dev/null
        OUTPUT_VARIABLE text
        ERROR_VARIABLE errors
        RESULT_VARIABLE status
        TIMEOUT ${seconds_allowed})
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "MakeManPage: \"${PROGRAM} ${option}\" ended with \"${status}\" "
            "(the manual page is made from its output; it must end with 0 within ${seconds_allowed} s)\n${errors}")
    endif()
    string(REGEX REPLACE "^-+" "" name "${option}")
    file(WRITE "${work_dir}/${name}.txt" "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --version first: a program without a command line would show its menu
# instead, and is not asked for --help at all.
run_program(version_text --version)
string(REGEX MATCH "^[^\n]*" version_line "${version_text}")
string(REGEX REPLACE "[^ -~]" "?" version_line "${version_line}")
if(NOT version_line STREQUAL "capmeter ${VERSION}")
    message(FATAL_ERROR "MakeManPage: \"${PROGRAM} --version\" printed \"${version_line}\" first, "
        "not \"capmeter ${VERSION}\": the manual page is made from the program's own --help and --version "
        "(configure with -DCAPMETER_MANPAGE=OFF to build without it)")
endif()
run_program(help_text --help)
if(NOT help_text MATCHES "(^|\n)Usage: ")
    message(FATAL_ERROR "MakeManPage: \"${PROGRAM} --help\" printed no \"Usage: \" line")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/Help2manInput.cmake")
help2man_input(adapted "${help_text}")
file(WRITE "${work_dir}/help2man.txt" "${adapted}")

# help2man takes the page's name from the program's file name.
set(replay "${work_dir}/capmeter")
file(WRITE "${replay}" "#!/bin/sh\n"
    "# Replays what the program printed, for help2man.\n"
    "case \"$1\" in\n"
    "--help) exec cat \"$(dirname \"$0\")/help2man.txt\" ;;\n"
    "--version) exec cat \"$(dirname \"$0\")/version.txt\" ;;\n"
    "*) exit 2 ;;\n"
    "esac\n")
file(CHMOD "${replay}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

# The page is UTF-8 (the include file has the tool's Japanese messages);
# help2man's own default locale, C, would turn them into question marks.
execute_process(COMMAND "${HELP2MAN}"
        --no-info --section=1 --locale=C.UTF-8
        "--name=${NAME}"
        "--include=${INCLUDE}"
        "--output=${OUTPUT}"
        "${replay}"
    INPUT_FILE /dev/null
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT ${seconds_allowed})
if(NOT status STREQUAL "0" OR NOT EXISTS "${OUTPUT}")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "MakeManPage: help2man failed (${status}):\n${errors}")
endif()

# A form without arguments (the bare "capmeter" of the menu) leaves an empty
# line in the synopsis, which roff prints as a blank line.
file(READ "${OUTPUT}" page)
string(REPLACE "\n\n.br\n" "\n.br\n" page "${page}")
file(WRITE "${OUTPUT}" "${page}")

# -n: no name and no time stamp in the gzip header; -9 as Debian expects.
execute_process(COMMAND "${GZIP}" -9n -c "${OUTPUT}"
    OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}" "${OUTPUT}.gz")
    message(FATAL_ERROR "MakeManPage: ${GZIP} failed: ${status}")
endif()
