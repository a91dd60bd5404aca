# Shared by the bench scripts. bench_start EXECUTABLE sets $capmeter to the
# executable's full path (checked to be there) and moves into a temporary
# folder of the script's own, removed when the script ends.
bench_start() {
    capmeter="$(realpath "$1")"
    [ -x "$capmeter" ] || {
        echo "no executable at $capmeter; build first" >&2
        exit 1
    }
    bench_work="$(mktemp -d)"
    trap 'rm -rf "$bench_work"' EXIT
    cd "$bench_work"
}

# bench_need_gnu_time sets $gnu_time to GNU time, which gives the peak
# memory, or ends the script saying how to get it.
bench_need_gnu_time() {
    gnu_time=/usr/bin/time
    [ -x "$gnu_time" ] || {
        echo "GNU time is needed for the peak memory (Debian: apt-get install time)" >&2
        exit 1
    }
}
