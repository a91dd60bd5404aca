# Compiler warnings for every target of the project. Under CI (the variable
# CI set in the environment) they are errors; elsewhere -DCAPMETER_WERROR=ON
# asks for the same.
if(DEFINED ENV{CI})
    set(capmeter_werror_default ON)
else()
    set(capmeter_werror_default OFF)
endif()
option(CAPMETER_WERROR "Treat compiler warnings as errors" ${capmeter_werror_default})

function(capmeter_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
        if(CAPMETER_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wundef
            -Wcast-qual -Wnon-virtual-dtor -Wmissing-declarations)
        if(CAPMETER_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
endfunction()
