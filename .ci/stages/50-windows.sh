#!/usr/bin/env bash
# CI stage: cross-builds capmeter.exe with mingw-w64 and runs the transcript
# tests of it under Wine, in a Wine prefix of their own.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

# wine64 is the 64-bit loader, wine the launcher and wineserver on PATH.
ensure_packages libcli11-dev nlohmann-json3-dev cmake make g++-mingw-w64-x86-64 wine wine64 python3

echo "ci: cross-build for Windows"
cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
    -DCAPMETER_TESTS=OFF
cmake --build build-mingw -j"$(nproc)"

# The executable must run on its own: no runtime DLL beyond the system's.
if x86_64-w64-mingw32-objdump -p build-mingw/capmeter.exe | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
    echo "ci: capmeter.exe needs a mingw runtime DLL" >&2
    exit 1
fi

echo "ci: transcripts under Wine"
python3 tests/wine/run_transcripts.py build-mingw/capmeter.exe

echo "ci: analyzers' exports under Wine"
WINEDEBUG=-all python3 tests/exports/exports_test.py wine "$(realpath build-mingw/capmeter.exe)"
