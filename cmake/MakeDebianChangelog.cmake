# Turns CHANGELOG.md into the Debian package's changelog, in Debian's own
# format and gzipped as a package expects it (usr/share/doc/<package>/
# changelog.gz for a native package). Run in script mode:
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=changelog.gz -DPACKAGE=capmeter
#         -DVERSION=0.2.0 "-DMAINTAINER=Name <mail>" -DGZIP=/bin/gzip
#         -P MakeDebianChangelog.cmake
#
# CHANGELOG.md is read the Keep a Changelog way: each version begins with
# "## [X.Y.Z] - YYYY-MM-DD" (or "- Unreleased", only for the newest), its
# kinds of change with "### Added" and the like, and each change is a "- "
# item whose further lines are indented. Anything else (the preamble, link
# references) is left out. The newest version must be VERSION, so that the
# package never carries a changelog that ends a version early.
#
# A dated version goes to "unstable", an unreleased one to "UNRELEASED" with
# the time of the build (SOURCE_DATE_EPOCH when set, for a reproducible
# package). The gzip file carries neither a name nor a time stamp.
cmake_minimum_required(VERSION 3.25)

foreach(required CHANGELOG OUTPUT PACKAGE VERSION MAINTAINER GZIP)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "MakeDebianChangelog: ${required} is not set")
    endif()
endforeach()

# Debian changelog lines stay within 80 columns.
set(wrap_width 79)

# Appends TEXT to the variable OUT as lines of at most wrap_width columns:
# the first begins with FIRST_PREFIX, the others with REST_PREFIX.
function(append_wrapped out first_prefix rest_prefix text)
    # Words are list elements: a ";" in the text must not split them.
    string(ASCII 31 separator)
    string(REPLACE ";" "${separator}" text "${text}")
    string(REGEX MATCHALL "[^ ]+" words "${text}")
    set(result "${${out}}")
    set(line "${first_prefix}")
    set(line_has_word FALSE)
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" candidate_length)
        if(line_has_word AND candidate_length GREATER wrap_width)
            string(APPEND result "${line}\n")
            set(line "${rest_prefix}${word}")
        elseif(line_has_word)
            string(APPEND line " ${word}")
        else()
            string(APPEND line "${word}")
        endif()
        set(line_has_word TRUE)
    endforeach()
    string(APPEND result "${line}\n")
    string(REPLACE "${separator}" ";" result "${result}")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The date of a heading as Debian writes it (RFC 5322). DATE is YYYY-MM-DD;
# a date that does not exist in the calendar is an error.
function(debian_date out date where)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "${where}: the date \"${date}\" is not YYYY-MM-DD or Unreleased")
    endif()
    # math() drops the leading zeros.
    math(EXPR year "${CMAKE_MATCH_1}")
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    set(month_days 31 28 31 30 31 30 31 31 30 31 30 31)
    math(EXPR by_4 "${year} % 4")
    math(EXPR by_100 "${year} % 100")
    math(EXPR by_400 "${year} % 400")
    if((by_4 EQUAL 0 AND NOT by_100 EQUAL 0) OR by_400 EQUAL 0)
        list(REMOVE_AT month_days 1)
        list(INSERT month_days 1 29)
    endif()
    if(month LESS 1 OR month GREATER 12)
        message(FATAL_ERROR "${where}: the date \"${date}\" has no month ${month}")
    endif()
    math(EXPR month_index "${month} - 1")
    list(GET month_days ${month_index} last_day)
    if(day LESS 1 OR day GREATER last_day)
        message(FATAL_ERROR "${where}: the date \"${date}\" has no day ${day}")
    endif()
    # Sakamoto's method for the day of the week, 0 being Sunday.
    set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    list(GET month_offsets ${month_index} offset)
    set(y ${year})
    if(month LESS 3)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
    set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekday_names ${weekday} weekday_name)
    list(GET month_names ${month_index} month_name)
    if(day LESS 10)
        set(day "0${day}")
    endif()
    set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS "${CHANGELOG}" lines ENCODING UTF-8)

# Each version becomes an entry of its own, kept in these variables:
#   entry_versions, and for each version V: entry_<V>_date, entry_<V>_line
#   (where its heading is) and entry_<V>_body (its changes, already in
#   Debian's layout).
set(entry_versions "")
set(current_version "")
set(current_item "")
set(line_number 0)

# Adds the item being read to the entry being read.
macro(flush_item)
    if(NOT current_item STREQUAL "")
        # Inline code marks mean nothing outside Markdown.
        string(REPLACE "`" "" current_item "${current_item}")
        append_wrapped(entry_${current_version}_body "    - " "      " "${current_item}")
        set(current_item "")
    endif()
endmacro()

foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    set(where "${CHANGELOG}:${line_number}")
    if(line MATCHES "^## ")
        flush_item()
        if(NOT line MATCHES "^## \\[([^]]+)\\] - (.+)$")
            message(FATAL_ERROR "${where}: a version heading reads \"## [X.Y.Z] - YYYY-MM-DD\" or \"## [X.Y.Z] - Unreleased\", not \"${line}\"")
        endif()
        set(current_version "${CMAKE_MATCH_1}")
        string(STRIP "${CMAKE_MATCH_2}" date)
        if(NOT current_version MATCHES "^[0-9]+(\\.[0-9]+)*$")
            message(FATAL_ERROR "${where}: \"${current_version}\" is no version number")
        endif()
        if(current_version IN_LIST entry_versions)
            message(FATAL_ERROR "${where}: version ${current_version} has a second heading")
        endif()
        list(APPEND entry_versions "${current_version}")
        set(entry_${current_version}_date "${date}")
        set(entry_${current_version}_line "${where}")
        set(entry_${current_version}_body "")
    elseif(current_version STREQUAL "")
        # The preamble before the first version.
    elseif(line MATCHES "^### +(.+)$")
        flush_item()
        string(STRIP "${CMAKE_MATCH_1}" kind)
        string(APPEND entry_${current_version}_body "  * ${kind}:\n")
    elseif(line MATCHES "^[-*] +(.*)$")
        flush_item()
        set(current_item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]+([^ \t].*)$" AND NOT current_item STREQUAL "")
        string(APPEND current_item " ${CMAKE_MATCH_1}")
    else()
        # A blank line or free text ends an item; free text is left out.
        flush_item()
    endif()
endforeach()
flush_item()

if(entry_versions STREQUAL "")
    message(FATAL_ERROR "${CHANGELOG}: no version heading (\"## [X.Y.Z] - YYYY-MM-DD\")")
endif()
list(GET entry_versions 0 newest)
if(NOT newest STREQUAL VERSION)
    message(FATAL_ERROR "${entry_${newest}_line}: the newest version is ${newest}, but the project's version is ${VERSION}: add a heading for ${VERSION}")
endif()

set(debian "")
foreach(version IN LISTS entry_versions)
    set(where "${entry_${version}_line}")
    if(NOT entry_${version}_body MATCHES "\n    - ")
        message(FATAL_ERROR "${where}: version ${version} lists no change")
    endif()
    string(TOLOWER "${entry_${version}_date}" date_lower)
    if(date_lower STREQUAL "unreleased")
        if(NOT version STREQUAL newest)
            message(FATAL_ERROR "${where}: version ${version} is unreleased, but newer ones follow it")
        endif()
        set(distribution UNRELEASED)
        string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    else()
        set(distribution unstable)
        debian_date(date "${entry_${version}_date}" "${where}")
    endif()
    string(APPEND debian "${PACKAGE} (${version}) ${distribution}; urgency=medium\n\n"
        "${entry_${version}_body}\n -- ${MAINTAINER}  ${date}\n\n")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
get_filename_component(output_name "${OUTPUT}" NAME_WE)
set(plain "${output_dir}/${output_name}.debian")
file(WRITE "${plain}" "${debian}")
# -n: no name and no time stamp in the gzip header; -9 as Debian expects.
execute_process(COMMAND "${GZIP}" -9n -c "${plain}"
    OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "MakeDebianChangelog: ${GZIP} failed: ${gzip_status}")
endif()
