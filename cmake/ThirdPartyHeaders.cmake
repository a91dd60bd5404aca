# The two header-only libraries the command line uses: CLI11 (options) and
# nlohmann-json (JSON), both from Debian's packages (libcli11-dev,
# nlohmann-json3-dev). Their headers are copied into one include folder of
# the build tree that holds just them, so that a cross build (mingw-w64)
# gets the same libraries without seeing the build machine's other headers.
find_path(CAPMETER_CLI11_INCLUDE_DIR CLI/CLI.hpp
    PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
find_path(CAPMETER_JSON_INCLUDE_DIR nlohmann/json.hpp
    PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT CAPMETER_CLI11_INCLUDE_DIR)
    message(FATAL_ERROR "CLI11 not found (Debian: apt-get install libcli11-dev)")
endif()
if(NOT CAPMETER_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "nlohmann-json not found (Debian: apt-get install nlohmann-json3-dev)")
endif()

set(capmeter_third_party_dir ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${CAPMETER_CLI11_INCLUDE_DIR}/CLI DESTINATION ${capmeter_third_party_dir})
file(COPY ${CAPMETER_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${capmeter_third_party_dir})

add_library(capmeter_third_party_headers INTERFACE)
# SYSTEM: their own warnings are not ours to fix.
target_include_directories(capmeter_third_party_headers SYSTEM INTERFACE ${capmeter_third_party_dir})
