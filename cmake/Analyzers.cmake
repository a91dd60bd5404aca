# Analyzer support: logic analyzers driven through libsigrok (device/) and
# sigrok sessions (.sr) read by the tool's own zip reader over zlib. Used
# where pkg-config finds libsigrok (Debian: libsigrok-dev), which brings
# zlib with it; CAPMETER_ANALYZERS=OFF builds without it, as the Windows
# build always is. Without it the stubs refuse --device, --scan and
# sessions with the way round them, a pipeline from sigrok-cli.
option(CAPMETER_ANALYZERS "Drive logic analyzers through libsigrok where it is found" ON)
set(capmeter_analyzers OFF)
if(CAPMETER_ANALYZERS AND NOT WIN32)
    find_package(PkgConfig QUIET)
    find_package(ZLIB QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(LIBSIGROK QUIET IMPORTED_TARGET libsigrok)
    endif()
    if(LIBSIGROK_FOUND AND ZLIB_FOUND)
        set(capmeter_analyzers ON)
    endif()
endif()
set(CAPMETER_WITH_LIBSIGROK ${capmeter_analyzers})
if(capmeter_analyzers)
    message(STATUS "capmeter: analyzer support with libsigrok ${LIBSIGROK_VERSION}: --device, --scan and .sr sessions")
    target_sources(capmeter_core PRIVATE
        device/sigrok_acquire.cpp
        device/sigrok_driver.cpp
        measure/session_source.cpp
        measure/zip_stream.cpp)
    target_link_libraries(capmeter_core PRIVATE PkgConfig::LIBSIGROK ZLIB::ZLIB)
else()
    message(STATUS "capmeter: no analyzer support (libsigrok not found or not wanted): --device, --scan and .sr sessions are refused")
    target_sources(capmeter_core PRIVATE device/no_analyzer.cpp measure/session_refused.cpp)
endif()
