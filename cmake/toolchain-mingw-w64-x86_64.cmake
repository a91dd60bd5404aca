# Cross-building the Windows executable on Linux with mingw-w64
# (Debian: apt-get install g++-mingw-w64-x86-64):
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
# The C and C++ runtimes are linked statically, so capmeter.exe needs no DLL
# beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CAPMETER_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CAPMETER_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${CAPMETER_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${CAPMETER_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CAPMETER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libgcc, libstdc++ and winpthread as archives.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
