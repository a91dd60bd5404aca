#!/usr/bin/env bash
# CI stage: builds the release packages (a Debian package from the Linux
# build, a ZIP from the Windows cross build), lists them, unpacks each and
# measures the bundled example with the unpacked program: natively for the
# .deb, under Wine for the ZIP. The .deb must pass lintian without an error
# or a warning, and its manual page must render without a warning.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages libcli11-dev nlohmann-json3-dev cmake make g++ dpkg-dev g++-mingw-w64-x86-64 wine wine64 unzip
ensure_packages help2man lintian man-db

version=$(sed -n 's/^project(capmeter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "ci: no version in CMakeLists.txt" >&2; exit 1; }
expected="Capacitance= 9.11 pF"
work=$(mktemp -d)
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cleanup() {
    if [ -d "$WINEPREFIX" ] && command -v wineserver >/dev/null; then wineserver -k || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Choice 0 measures the example with the built-in 56 kOhm range, 5 ends.
check_measurement() {
    local what=$1 output=$2
    if ! grep -qF "$expected" "$output"; then
        echo "ci: $what did not print \"$expected\"; it printed:" >&2
        iconv -f CP932 -t UTF-8 "$output" >&2 || cat -v "$output" >&2
        exit 1
    fi
    echo "ci: $what prints \"$expected\""
}

echo "ci: Debian package"
cmake -S . -B build-pkg -DCAPMETER_TESTS=OFF
cmake --build build-pkg -j"$(nproc)"
(cd build-pkg && cpack)
deb="build-pkg/capmeter_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
dpkg-deb -x "$deb" "$work/deb"
cp -r "$work/deb/usr/share/doc/capmeter/examples" "$work/deb-examples"
(cd "$work/deb-examples" && printf '0\n5\n' | "$work/deb/usr/bin/capmeter" >"$work/deb-output")
check_measurement "the packaged capmeter" "$work/deb-output"
# The README's links lead to the guides, so both packages carry them.
guides=(docs/*.md)
for guide in "${guides[@]}"; do
    [ -f "$work/deb/usr/share/doc/capmeter/$guide" ] ||
        { echo "ci: the Debian package lacks $guide" >&2; exit 1; }
done

echo "ci: lintian on the Debian package"
# Overridden tags (packaging/lintian-overrides) do not count.
lintian --info --fail-on error,warning "$deb"
echo "ci: the packaged manual page under man --warnings"
page="$work/deb/usr/share/man/man1/capmeter.1.gz"
[ -f "$page" ] || { echo "ci: the package has no manual page" >&2; exit 1; }
man_warnings=$(cd "$work/deb/usr/share/man" &&
    MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [ -n "$man_warnings" ]; then
    echo "ci: man warns about capmeter(1):" >&2
    echo "$man_warnings" >&2
    exit 1
fi

echo "ci: Windows ZIP"
cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
    -DCAPMETER_TESTS=OFF
cmake --build build-mingw -j"$(nproc)"
(cd build-mingw && cpack)
zip="build-mingw/capmeter-${version}-win64.zip"
unzip -l "$zip"
for file in capmeter.exe LICENSE CHANGELOG.md README.md "${guides[@]}"; do
    unzip -l "$zip" "capmeter-${version}-win64/$file" >/dev/null ||
        { echo "ci: $file is not beside capmeter.exe in $zip" >&2; exit 1; }
done
unzip -q "$zip" -d "$work/zip"
wine wineboot -i >/dev/null 2>&1 </dev/null
(cd "$work/zip/capmeter-${version}-win64/examples" &&
    printf '0\r\n5\r\n' | wine ../capmeter.exe >"$work/zip-output")
check_measurement "the zipped capmeter.exe under Wine" "$work/zip-output"
