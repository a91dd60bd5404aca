#!/usr/bin/env bash
# Locales for the terminal character set tests. C.UTF-8 comes with the C
# library; de_DE.UTF-8, whose decimal comma the number tests need, is made
# here. The README's test run before this stage skips those tests on a
# machine without the locale, so they run again here, where a skip fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages locales cmake g++ make libgtest-dev

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! locale -a | grep -qix 'de_DE\.utf-\?8'; then
    echo "ci: generating the locale de_DE.UTF-8"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

cmake -S . -B build >/dev/null && cmake --build build -j"$(nproc)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
ctest --test-dir build --output-on-failure --no-tests=error -R 'Utf8Output|TerminalCharset' | tee "$log"
if grep -qi 'skipped' "$log"; then
    echo "ci: a locale test was skipped although its locale should be there" >&2
    exit 1
fi
