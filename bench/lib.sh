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
