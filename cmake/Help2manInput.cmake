# help2man_input(OUT TEXT): lays out the program's --help text TEXT the way
# help2man reads it, into the variable OUT. Used by MakeManPage.cmake.
#
# help2man takes a usage block as "Usage: FORM" with each further form on a
# line "  or:  FORM", and a heading ("Options:", "Exit status:" ...) only
# where a paragraph begins. The program's help aligns its further forms
# under the first and may put a short description beside a form, after two
# or more blanks: the forms go to the usage block, the descriptions to a
# list after it. "Exit status:" becomes a section of its own, EXIT STATUS;
# every other line stays as it is.
function(help2man_input out text)
    # Lines are list elements; a ";" in the text must not split them.
    string(ASCII 31 separator)
    string(REPLACE ";" "${separator}" lines "${text}")
    string(REPLACE "\n" ";" lines "${lines}")
    set(result "")
    set(in_usage FALSE)
    set(usage_list "")
    set(previous_line "")
    foreach(line IN LISTS lines)
        if(in_usage AND line MATCHES "^    +([^ -].*)$")
            set(form "${CMAKE_MATCH_1}")
            set(prefix "  or:  ")
        elseif(NOT in_usage AND line MATCHES "^Usage: +([^ ].*)$")
            set(in_usage TRUE)
            set(form "${CMAKE_MATCH_1}")
            set(prefix "Usage: ")
        else()
            if(in_usage)
                set(in_usage FALSE)
                if(NOT usage_list STREQUAL "")
                    string(APPEND result "\n${usage_list}")
                    set(previous_line "${usage_list}")
                endif()
            endif()
            if(line MATCHES "^(Options|Environment|Files|Examples|Exit status): *$"
                    AND NOT previous_line STREQUAL "")
                string(APPEND result "\n")
            endif()
            if(line MATCHES "^Exit status: *$")
                set(line "*Exit status*")
            endif()
            string(APPEND result "${line}\n")
            set(previous_line "${line}")
            continue()
        endif()
        # A form is words with single blanks between them.
        if(form MATCHES "^([^ ]+( [^ ]+)*)  +([^ ].*)$")
            string(APPEND result "${prefix}${CMAKE_MATCH_1}\n")
            string(APPEND usage_list "  ${CMAKE_MATCH_1}  ${CMAKE_MATCH_3}\n")
        else()
            string(REGEX REPLACE " +$" "" form "${form}")
            string(APPEND result "${prefix}${form}\n")
        endif()
        set(previous_line "${line}")
    endforeach()
    if(in_usage AND NOT usage_list STREQUAL "")
        string(APPEND result "\n${usage_list}")
    endif()
    string(REPLACE "${separator}" ";" result "${result}")
    string(REGEX REPLACE "\n+$" "\n" result "${result}")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()
