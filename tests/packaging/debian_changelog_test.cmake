# Checks the conversion of CHANGELOG.md into the Debian changelog
# (cmake/MakeDebianChangelog.cmake): a table of changelogs, each with the
# Debian text it must give or the error it must stop with, then the
# project's own CHANGELOG.md. dpkg-parsechangelog, where there is one, must
# read every converted changelog without a warning.
# Run: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DGZIP=...
#      [-DDPKG_PARSECHANGELOG=...] -P debian_changelog_test.cmake
cmake_minimum_required(VERSION 3.25)

set(maintainer "Ann Example <ann@example.invalid>")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# A failed case is reported and the others still run; the script then ends
# with an error.
function(fail name)
    string(CONCAT text ${ARGN})
    message(SEND_ERROR "${name}: ${text}")
endfunction()

# Converts INPUT as the project of version VERSION; sets <prefix>_status,
# <prefix>_errors and, on success, <prefix>_text (the unpacked changelog)
# and <prefix>_gz (the file).
function(convert prefix name version input)
    set(dir "${WORK_DIR}/${name}")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/CHANGELOG.md" "${input}")
    # A fixed build time for unreleased versions.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=86400
            "${CMAKE_COMMAND}" "-DCHANGELOG=${dir}/CHANGELOG.md" "-DOUTPUT=${dir}/changelog.gz"
            -DPACKAGE=capmeter "-DVERSION=${version}" "-DMAINTAINER=${maintainer}" "-DGZIP=${GZIP}"
            -P "${SOURCE_DIR}/cmake/MakeDebianChangelog.cmake"
        RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
    set(${prefix}_status "${status}" PARENT_SCOPE)
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
    set(${prefix}_errors "${errors}" PARENT_SCOPE)
    if(status EQUAL 0)
        execute_process(COMMAND "${GZIP}" -dc "${dir}/changelog.gz" OUTPUT_VARIABLE text)
        set(${prefix}_text "${text}" PARENT_SCOPE)
        set(${prefix}_gz "${dir}/changelog.gz" PARENT_SCOPE)
    endif()
endfunction()

# dpkg-parsechangelog must read the file without a word on stderr and find
# COUNT entries, the newest of version VERSION.
function(check_with_dpkg name gz version count)
    if(NOT DPKG_PARSECHANGELOG)
        return()
    endif()
    set(plain "${WORK_DIR}/${name}/changelog.plain")
    execute_process(COMMAND "${GZIP}" -dc "${gz}" OUTPUT_FILE "${plain}")
    execute_process(COMMAND "${DPKG_PARSECHANGELOG}" -l "${plain}" --all --format rfc822
        RESULT_VARIABLE status OUTPUT_VARIABLE fields ERROR_VARIABLE warnings)
    string(REGEX MATCHALL "\nVersion: [^\n]*" versions "\n${fields}")
    list(LENGTH versions found)
    list(GET versions 0 newest)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT found EQUAL count
            OR NOT newest STREQUAL "\nVersion: ${version}")
        fail(${name} "dpkg-parsechangelog (status ${status}) found ${found} entries, not ${count}, "
            "newest\"${newest}\", and said: ${warnings}")
    endif()
endfunction()

# Conversions that must succeed, with the exact text they give.
set(good_names leap_day_and_wrapping unreleased_newest)

# The first line of the long item fills 79 columns, the most a line takes.
set(leap_day_and_wrapping_version 1.2.0)
set(leap_day_and_wrapping_input [==[
# Changelog

Free text before the first version is no entry.
- Nor is an item there.

## [1.2.0] - 2024-02-29

### Added

- Short item.
- A long item whose words run past the width of a Debian changelog line, so
  it is wrapped, with `code` marks dropped and its second line joined.

### Fixed

* An item with an asterisk.

## [1.0.0] - 2000-01-01

### Added
- The first version.

[1.2.0]: https://example.invalid/compare/1.0.0...1.2.0
]==])
set(leap_day_and_wrapping_expected [==[
capmeter (1.2.0) unstable; urgency=medium

  * Added:
    - Short item.
    - A long item whose words run past the width of a Debian changelog line, so
      it is wrapped, with code marks dropped and its second line joined.
  * Fixed:
    - An item with an asterisk.

 -- Ann Example <ann@example.invalid>  Thu, 29 Feb 2024 00:00:00 +0000

capmeter (1.0.0) unstable; urgency=medium

  * Added:
    - The first version.

 -- Ann Example <ann@example.invalid>  Sat, 01 Jan 2000 00:00:00 +0000
]==])
set(leap_day_and_wrapping_count 2)

set(unreleased_newest_version 0.3.0)
set(unreleased_newest_input [==[
## [0.3.0] - Unreleased
### Changed
- Something; a semicolon stays, also in a word (a;b).
## [0.2.0] - 2026-12-22
### Removed
- Something else.
]==])
set(unreleased_newest_expected [==[
capmeter (0.3.0) UNRELEASED; urgency=medium

  * Changed:
    - Something; a semicolon stays, also in a word (a;b).

 -- Ann Example <ann@example.invalid>  Fri, 02 Jan 1970 00:00:00 +0000

capmeter (0.2.0) unstable; urgency=medium

  * Removed:
    - Something else.

 -- Ann Example <ann@example.invalid>  Tue, 22 Dec 2026 00:00:00 +0000
]==])
set(unreleased_newest_count 2)

foreach(name IN LISTS good_names)
    convert(result ${name} "${${name}_version}" "${${name}_input}")
    if(NOT result_status EQUAL 0)
        fail(${name} "the conversion failed: ${result_errors}")
        continue()
    endif()
    if(NOT result_text STREQUAL "${${name}_expected}")
        fail(${name} "expected\n${${name}_expected}\ngot\n${result_text}")
    endif()
    # A gzip header with a name or a time stamp makes the package differ
    # from build to build (lintian: package-contains-timestamped-gzip).
    file(READ "${result_gz}" header LIMIT 8 HEX)
    if(NOT header STREQUAL "1f8b080000000000")
        fail(${name} "gzip header ${header}: it carries a name or a time stamp")
    endif()
    check_with_dpkg(${name} "${result_gz}" "${${name}_version}" ${${name}_count})
endforeach()

# Dates as Debian writes them: every month, and the leap years of the
# centuries. One changelog holds them all, a version for each.
set(dates
    "1900-03-01|Thu, 01 Mar 1900" "2000-02-29|Tue, 29 Feb 2000" "2100-03-01|Mon, 01 Mar 2100"
    "2023-01-31|Tue, 31 Jan 2023" "2023-02-28|Tue, 28 Feb 2023" "2024-03-31|Sun, 31 Mar 2024"
    "2024-04-30|Tue, 30 Apr 2024" "2025-05-01|Thu, 01 May 2025" "2025-06-15|Sun, 15 Jun 2025"
    "2026-07-04|Sat, 04 Jul 2026" "2026-08-31|Mon, 31 Aug 2026" "2026-09-30|Wed, 30 Sep 2026"
    "2026-10-01|Thu, 01 Oct 2026" "2026-11-11|Wed, 11 Nov 2026" "1999-12-31|Fri, 31 Dec 1999")
set(dates_input "")
set(dates_expected "")
list(LENGTH dates dates_count)
set(minor ${dates_count})
foreach(pair IN LISTS dates)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 iso)
    list(GET pair 1 debian)
    string(APPEND dates_input "## [1.${minor}.0] - ${iso}\n### Added\n- A change.\n")
    list(APPEND dates_expected "${debian} 00:00:00 +0000")
    math(EXPR minor "${minor} - 1")
endforeach()
convert(result dates "1.${dates_count}.0" "${dates_input}")
if(NOT result_status EQUAL 0)
    fail(dates "the conversion failed: ${result_errors}")
else()
    string(REGEX MATCHALL "\n -- [^\n]*" trailers "${result_text}")
    string(REPLACE "\n -- ${maintainer}  " "" dates_got "${trailers}")
    if(NOT dates_got STREQUAL dates_expected)
        fail(dates "expected ${dates_expected}, got ${dates_got}")
    endif()
    check_with_dpkg(dates "${result_gz}" "1.${dates_count}.0" ${dates_count})
endif()

# Changelogs that must be refused, each with the words its error must hold.
set(one_entry "### Added\n- Something.\n")
set(bad_cases
    "not_the_project_version|2.0.0|## [1.0.0] - 2026-01-01\n${one_entry}|the newest version is 1.0.0, but the project's version is 2.0.0"
    "no_version|1.0.0|# Changelog\n\n- Something.\n|no version heading"
    "version_without_changes|1.0.0|## [1.0.0] - 2026-01-01\n### Added\n|version 1.0.0 lists no change"
    "older_version_without_changes|1.0.0|## [1.0.0] - 2026-01-01\n${one_entry}## [0.9.0] - 2025-01-01\n|version 0.9.0 lists no change"
    "unreleased_below_newest|1.0.0|## [1.0.0] - 2026-01-01\n${one_entry}## [0.9.0] - Unreleased\n${one_entry}|version 0.9.0 is unreleased, but newer ones follow it"
    "no_29_february_2023|1.0.0|## [1.0.0] - 2023-02-29\n${one_entry}|has no day 29"
    "no_29_february_1900|1.0.0|## [1.0.0] - 1900-02-29\n${one_entry}|has no day 29"
    "no_31_april|1.0.0|## [1.0.0] - 2026-04-31\n${one_entry}|has no day 31"
    "no_month_13|1.0.0|## [1.0.0] - 2026-13-01\n${one_entry}|has no month 13"
    "date_not_iso|1.0.0|## [1.0.0] - 22.12.2026\n${one_entry}|is not YYYY-MM-DD or Unreleased"
    "heading_without_date|1.0.0|## [1.0.0]\n${one_entry}|a version heading reads"
    "heading_without_brackets|1.0.0|## 1.0.0 - 2026-01-01\n${one_entry}|a version heading reads"
    "version_not_a_number|1.0.0|## [Unreleased] - 2026-01-01\n${one_entry}|is no version number"
    "version_twice|1.0.0|## [1.0.0] - 2026-01-02\n${one_entry}## [1.0.0] - 2026-01-01\n${one_entry}|version 1.0.0 has a second heading"
)
foreach(case IN LISTS bad_cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 version)
    list(GET fields 2 input)
    list(GET fields 3 words)
    convert(result ${name} "${version}" "${input}")
    if(result_status EQUAL 0)
        fail(${name} "was accepted")
    else()
        string(FIND "${result_errors}" "${words}" at)
        if(at EQUAL -1)
            fail(${name} "the error does not say \"${words}\": ${result_errors}")
        endif()
    endif()
endforeach()

# The project's own changelog, as the build converts it.
file(READ "${SOURCE_DIR}/CHANGELOG.md" own_input)
# (A "[" in a list element would hide the separators after it.)
string(REGEX MATCHALL "\n## " own_headings "\n${own_input}")
list(LENGTH own_headings own_count)
convert(result project_changelog "${VERSION}" "${own_input}")
if(NOT result_status EQUAL 0)
    fail(project_changelog "CHANGELOG.md does not convert: ${result_errors}")
else()
    check_with_dpkg(project_changelog "${result_gz}" "${VERSION}" ${own_count})
    string(REGEX MATCHALL "\n    [^\n]*" change_lines "${result_text}")
    foreach(line IN LISTS change_lines)
        string(LENGTH "${line}" length)
        if(length GREATER 80)
            fail(project_changelog "a line wider than 80 columns:${line}")
        endif()
    endforeach()
endif()
