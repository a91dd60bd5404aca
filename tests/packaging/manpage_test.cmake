# Checks the manual page: that its maker refuses a program whose --help and
# --version it cannot trust (a table of such programs), and, when the build
# made a page, that man renders it without a warning and with every section.
# Run: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DHELP2MAN=...
#      -DGZIP=... [-DPAGE=capmeter.1.gz -DMAN=man] -P manpage_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Each case: a name, the shell text of a program answering for "capmeter"
# (lines, as neither "|" nor ";" may appear), and the words the refusal
# must hold.
set(refused
    "menu_instead_of_version|if [ \"$1\" = --help ]\nthen : > \"$(dirname \"$0\")/asked-for-help\"\nfi\necho ================================\necho 5. end|printed \"================================\" first, not \"capmeter ${VERSION}\""
    "older_version|echo capmeter 0.0.1\necho Usage: capmeter|printed \"capmeter 0.0.1\" first"
    "version_after_other_text|echo Version:\necho capmeter ${VERSION}|printed \"Version:\" first"
    "failing_help|if [ \"$1\" = --version ]\nthen echo capmeter ${VERSION}\nelse exit 2\nfi|--help\" ended with \"2\""
    "failing_version|echo capmeter ${VERSION}\nexit 1|--version\" ended with \"1\""
    "help_without_usage|echo capmeter ${VERSION}|printed no \"Usage: \" line"
)
foreach(case IN LISTS refused)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 body)
    list(GET fields 2 words)
    set(dir "${WORK_DIR}/${name}")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/capmeter" "#!/bin/sh\n${body}\n")
    file(CHMOD "${dir}/capmeter" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=${dir}/capmeter" "-DVERSION=${VERSION}"
            "-DNAME=a summary" "-DINCLUDE=${SOURCE_DIR}/docs/capmeter.h2m" "-DHELP2MAN=${HELP2MAN}"
            "-DGZIP=${GZIP}" "-DOUTPUT=${dir}/out/capmeter.1" -P "${SOURCE_DIR}/cmake/MakeManPage.cmake"
        RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
    if(status EQUAL 0)
        message(SEND_ERROR "${name}: the program was accepted")
    elseif(EXISTS "${dir}/out/capmeter.1" OR EXISTS "${dir}/out/capmeter.1.gz")
        message(SEND_ERROR "${name}: refused, but a page was left behind")
    else()
        string(FIND "${errors}" "${words}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${name}: the refusal does not say \"${words}\": ${errors}")
        endif()
    endif()
endforeach()
# A program that shows its menu for --version is not run again for --help.
if(EXISTS "${WORK_DIR}/menu_instead_of_version/asked-for-help")
    message(SEND_ERROR "menu_instead_of_version: the program was run with --help as well")
endif()

if(NOT PAGE)
    return()
endif()
# As lintian runs man on a page; any word on stderr is a warning.
set(ENV{MANROFFSEQ} "")
set(ENV{MANWIDTH} 80)
execute_process(COMMAND "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${PAGE}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(SEND_ERROR "man --warnings on ${PAGE} (status ${status}):\n${warnings}")
endif()
execute_process(COMMAND "${MAN}" -E UTF-8 -l "${PAGE}" OUTPUT_VARIABLE rendered ERROR_QUIET)
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS MENU "EXIT STATUS" FILES EXAMPLES COPYRIGHT "SEE ALSO")
    string(FIND "${rendered}" "\n${section}\n" at)
    if(at EQUAL -1)
        message(SEND_ERROR "the page has no section ${section}:\n${rendered}")
    endif()
endforeach()
foreach(words "capmeter - " "capmeter ${VERSION}" "LOGCH" "cap_tbl.txt" "tmp_vexo.bin")
    string(FIND "${rendered}" "${words}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "the page does not say \"${words}\"")
    endif()
endforeach()
# Every option has its own tag line: a tag followed on its line by a wide gap
# and a dash is an option whose description help2man took for another name.
string(FIND "${rendered}" "\nOPTIONS\n" at)
string(SUBSTRING "${rendered}" ${at} -1 options)
string(REGEX REPLACE "^\nOPTIONS\n" "" options "${options}")
string(REGEX REPLACE "\n[A-Z].*$" "" options "${options}")
string(REGEX MATCH "\n       -[^ \n]+( [A-Z][^ \n]*)*  +-[^\n]*" merged "\n${options}")
if(merged)
    message(SEND_ERROR "an option's description is run into its tag:${merged}")
endif()
