# Shared by the CI scripts: install Debian packages that the machine lacks,
# with the same function the README's quick start runs.
# Usage: ensure_packages PACKAGE...  (only the missing ones are installed)
source "$(dirname "${BASH_SOURCE[0]}")/../packaging/build-deps.sh"
