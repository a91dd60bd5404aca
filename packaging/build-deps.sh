#!/usr/bin/env bash
# Installs what building capmeter needs on Debian or Ubuntu, through apt-get
# (with sudo where the user is not root), and only what is missing: CMake, a
# C++17 compiler, CLI11, nlohmann-json and libsigrok (for analyzers and
# sigrok sessions). With --tests also what the tests need (GoogleTest, the
# tools the documents' and packages' tests run, sigrok-cli's demo device,
# the simulators whose VCD files are read) and the locales they use.
#
# Usage: bash packaging/build-deps.sh [--tests]
# Sourced (as CI's scripts do), it only defines ensure_packages.

# ensure_packages PACKAGE...: installs the ones not installed yet.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "capmeter: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if [ -z "${CAPMETER_APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq
        export CAPMETER_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ensure_locale NAME: makes the UTF-8 locale NAME (de_DE, ja_JP) where the
# system lacks it.
ensure_locale() {
    locale -a 2>/dev/null | grep -qix "$1\.utf-\?8" && return 0
    echo "capmeter: generating the locale $1.UTF-8"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo localedef -i "$1" -f UTF-8 "$1.UTF-8"
}

build_deps_main() {
    set -euo pipefail
    ensure_packages cmake g++ make pkg-config libcli11-dev nlohmann-json3-dev libsigrok-dev
    [ "${1:-}" = "--tests" ] || return 0
    # GoogleTest; help2man makes the manual page, man-db and dpkg-dev check
    # it and the Debian changelog; python3 runs the documents' examples;
    # sigrok-cli's demo device feeds the pipelines; librsvg2-bin renders the
    # pictures; GNU time reads the peak memory; the simulators write the
    # VCD files the tests read.
    ensure_packages libgtest-dev locales help2man man-db dpkg-dev libxml2-utils python3 \
        sigrok-cli librsvg2-bin time iverilog ghdl verilator
    # The number-format tests need a decimal comma; the messages' tests a
    # Japanese locale.
    ensure_locale de_DE
    ensure_locale ja_JP
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    build_deps_main "$@"
fi
