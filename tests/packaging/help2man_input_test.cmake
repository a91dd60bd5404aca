# Checks how the program's --help text is laid out for help2man
# (cmake/Help2manInput.cmake): a table of help texts and what help2man must
# be given for each.
# Run: cmake -DSOURCE_DIR=... -P help2man_input_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/cmake/Help2manInput.cmake")

set(names "")

# Further forms aligned under the first, descriptions beside them, and the
# headings straight after the block and after the options.
list(APPEND names aligned_forms)
set(aligned_forms_help [==[
capmeter: capacitance from a recorded delay
Usage: capmeter                                  the menu
       capmeter -r N [options] [CAPTURE ...]     measure each capture with range slot N
       capmeter --list-ranges [-d DIR] [-f FMT]
Options:
  -h,--help  show this help
  -r,--range N  range slot N
Exit status:
  0  measured
  2  usage
]==])
set(aligned_forms_expected [==[
capmeter: capacitance from a recorded delay
Usage: capmeter
  or:  capmeter -r N [options] [CAPTURE ...]
  or:  capmeter --list-ranges [-d DIR] [-f FMT]

  capmeter  the menu
  capmeter -r N [options] [CAPTURE ...]  measure each capture with range slot N

Options:
  -h,--help  show this help
  -r,--range N  range slot N

*Exit status*
  0  measured
  2  usage
]==])

# Help already in help2man's own layout passes unchanged.
list(APPEND names help2man_layout)
set(help2man_layout_help [==[
Usage: capmeter [OPTION]... [CAPTURE]...
  or:  capmeter --list-ranges

Measures captures.

Options:
  -r, --range N   range slot N

Examples:
  capmeter -r 0 a.bin
]==])
set(help2man_layout_expected "${help2man_layout_help}")

# Semicolons stay, and a usage block at the very end still gets its list.
list(APPEND names semicolons_and_end)
set(semicolons_and_end_help "Formats: text; json; csv\n\nUsage: capmeter -r N  one; or more\n       capmeter\n\n")
set(semicolons_and_end_expected "Formats: text; json; csv\n\nUsage: capmeter -r N\n  or:  capmeter\n\n  capmeter -r N  one; or more\n")

# An option line after "Usage:" is no further form.
list(APPEND names option_after_usage)
set(option_after_usage_help "Usage: capmeter [options]\n      --version  the version\n")
set(option_after_usage_expected "Usage: capmeter [options]\n      --version  the version\n")

# A description continued on lines indented beyond the forms joins its
# form's, also for a form with no description on its own line.
list(APPEND names continued_descriptions)
set(continued_descriptions_help [==[
Usage: capmeter -r N [CAPTURE ...]    measure each capture
                                      (raw samples, or VCD)
       capmeter --calibrate SLOT REF ...
                                      a slot's calibration,
                                      each REF C=CAPTURE
       capmeter --help

Options:
  -r N  range slot N
]==])
set(continued_descriptions_expected [==[
Usage: capmeter -r N [CAPTURE ...]
  or:  capmeter --calibrate SLOT REF ...
  or:  capmeter --help

  capmeter -r N [CAPTURE ...]  measure each capture (raw samples, or VCD)
  capmeter --calibrate SLOT REF ...  a slot's calibration, each REF C=CAPTURE

Options:
  -r N  range slot N
]==])

# An option whose description begins with a dash gets the description on a
# line of its own, else help2man takes it for another name of the option.
list(APPEND names description_with_dash)
set(description_with_dash_help [==[
Options:
  --name NAME             --calibrate: the slot's name
  -c,--clock-ns NS        Clock period; -c and --samplerate exclude each other
  --write     -- a dash
     --not an option line   -x
]==])
set(description_with_dash_expected [==[
Options:
  --name NAME
                          --calibrate: the slot's name
  -c,--clock-ns NS        Clock period; -c and --samplerate exclude each other
  --write
              -- a dash
     --not an option line   -x
]==])

foreach(name IN LISTS names)
    help2man_input(got "${${name}_help}")
    if(NOT got STREQUAL "${${name}_expected}")
        message(SEND_ERROR "${name}: expected\n${${name}_expected}\ngot\n${got}")
    endif()
endforeach()
