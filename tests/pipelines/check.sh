# The pipelines' comparison, sourced by each script: check WHAT EXPECTED GOT
# says ok or FAILED with the difference, and sets fail=1 on a difference.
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
