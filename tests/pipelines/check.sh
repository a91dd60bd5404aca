# What the pipelines share, sourced by each script: check WHAT EXPECTED GOT
# says ok or FAILED with the difference, and sets fail=1 on a difference;
# need_sigrok_cli ends the script where sigrok-cli is missing (skipped,
# status 77, except under CI, where it fails).
fail=0
check() {  # what, expected, got
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1"
        diff <(echo "$2") <(echo "$3") || true
        fail=1
    else
        echo "ok: $1"
    fi
}

need_sigrok_cli() {
    command -v sigrok-cli >/dev/null && return 0
    echo "sigrok-cli is not installed (Debian: sigrok-cli)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
}
