#!/usr/bin/env bash
# CI stage: the end-to-end tests from a fresh clone inside a folder of mode
# 0700, as a new user who clones the project into a private home folder (or
# one made by mktemp -d) would run them: once as the user CI runs as, with a
# private TMPDIR as well, and, where CI runs as root, once more as an
# ordinary user in a home folder of mode 0700. Only what the end-to-end
# tests need is built.
#
# The ordinary user is CAPMETER_CI_USER (default capmeter-ci), made with
# useradd when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CI="${CI:-true}"
source .ci/lib.sh

ensure_packages libcli11-dev nlohmann-json3-dev cmake g++ make libgtest-dev git

repo="$(pwd)"
# The checkout may belong to another user than the one CI runs as.
git_here() { git -c safe.directory="$repo" "$@"; }
head="$(git_here rev-parse HEAD)"
jobs="$(nproc)"
cleanup_paths=()
cleanup() { [ ${#cleanup_paths[@]} -eq 0 ] || rm -rf "${cleanup_paths[@]}"; }
trap cleanup EXIT

# Clones this checkout's HEAD into the new folder $1. No hard links: the
# clone may be handed to another user.
clone_head() {
    git_here -c advice.detachedHead=false clone -q --no-hardlinks "$repo" "$1"
    local cloned
    cloned="$(git -c safe.directory="$1" -C "$1" rev-parse HEAD)"
    if [ "$cloned" != "$head" ]; then
        echo "ci: the clone is at $cloned, not at $head" >&2
        exit 1
    fi
}

# In a clone, by the user it belongs to: builds the end-to-end tests and runs
# them; the tests that could not run are named, so that a skip is seen.
# Usage: build_and_test JOBS
build_and_test() {
    set -euo pipefail
    cmake -S . -B build
    cmake --build build -j"$1" --target capmeter_e2e_tests
    ctest --test-dir build -L e2e --output-on-failure --no-tests=error -j"$1" | tee build/e2e.log
    if grep -q '(Skipped)' build/e2e.log; then
        echo "ci: as $(id -un), these end-to-end tests skipped (see their messages above):"
        grep '(Skipped)' build/e2e.log
    fi
}

echo "ci: end-to-end tests from a clone in a private folder, as $(id -un), TMPDIR private too"
private="$(mktemp -d)"
cleanup_paths+=("$private")
chmod 700 "$private"
mkdir -m 700 "$private/tmp"
clone_head "$private/capmeter"
(
    cd "$private/capmeter"
    TMPDIR="$private/tmp" build_and_test "$jobs"
)

if [ "$(id -u)" -ne 0 ]; then
    echo "ci: not root, so the run above was an ordinary user's; no second user is made"
    exit 0
fi

# Runs a command as the ordinary user, with a plain environment of its own.
user="${CAPMETER_CI_USER:-capmeter-ci}"
as_user() {
    local environment=(env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$PATH" CI="$CI"
        LANG=C)
    if command -v runuser >/dev/null; then
        runuser -u "$user" -- "${environment[@]}" "$@"
    else
        setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- "${environment[@]}" "$@"
    fi
}
if ! command -v runuser >/dev/null && ! command -v setpriv >/dev/null; then
    echo "ci: SKIPPED the run as an ordinary user: neither runuser nor setpriv is here"
    exit 0
fi
if ! id "$user" >/dev/null 2>&1; then
    if ! command -v useradd >/dev/null || ! useradd --create-home --shell /bin/bash "$user"; then
        echo "ci: SKIPPED the run as an ordinary user: cannot make the user $user"
        exit 0
    fi
    echo "ci: made the user $user"
    chmod 700 "$(getent passwd "$user" | cut -d: -f6)"
fi
home="$(getent passwd "$user" | cut -d: -f6)"
if ! as_user true; then
    echo "ci: SKIPPED the run as an ordinary user: cannot run a command as $user"
    exit 0
fi
# The user's own private folder, in the home where the user may write there,
# else in /tmp.
parent=/tmp
if [ -d "$home" ] && [ "$(stat -c %u "$home")" = "$(id -u "$user")" ]; then parent="$home"; fi
if ! user_private="$(as_user mktemp -d -p "$parent" capmeter-private.XXXXXX)"; then
    echo "ci: SKIPPED the run as an ordinary user: $user cannot make a folder in $parent"
    exit 0
fi
cleanup_paths+=("$user_private")
as_user chmod 700 "$user_private"
as_user mkdir -m 700 "$user_private/tmp"
clone_head "$user_private/capmeter"
chown -R "$user:$(id -gn "$user")" "$user_private/capmeter"

echo "ci: end-to-end tests from a clone in a private folder, as the ordinary user $user"
as_user bash -c "$(declare -f build_and_test)"'
    cd "$1" && TMPDIR="$2" build_and_test "$3"' _ "$user_private/capmeter" "$user_private/tmp" "$jobs"
