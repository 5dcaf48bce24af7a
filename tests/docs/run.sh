#!/usr/bin/env bash
# Checks what docs/build.sh made, as a reader meets it:
#   - the man page kiv(1) renders with `man -l` and names every command and
#     option of the program; `cmake --install` puts it and the bash completion
#     where man and bash-completion look;
#   - the bash completion, driven through `complete` in a bash session;
#   - the site, served on 127.0.0.1 and loaded in headless Chromium: no console
#     errors, no broken internal links, every cross-reference resolved, the
#     layout picture drawn, the search finding from_bytes (screenshots in
#     build/docs/screenshots);
#   - with WHEEL, `man kiv` in a virtualenv that has the wheel installed, and
#     the commands the README and the site show, run as written in a fresh
#     clone of HEAD (test_documented_commands.py).
#
#   bash tests/docs/run.sh [CMAKE_BUILD_DIR] [WHEEL]
#
# CMAKE_BUILD_DIR is the build tree docs/build.sh used (default build/docs/cmake).
# Installs chromium, its driver and man-db through apt-get when missing, and the
# checks' Python tools into docs/build.sh's virtualenv.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
build="$(cd "${1:-build/docs/cmake}" && pwd)"
wheel="${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}"
venv="$root/build/docs/venv"
[ -x "$venv/bin/python" ] && [ -d build/docs/html ] || { echo "run 'bash docs/build.sh' first" >&2; exit 1; }

# shellcheck source=docs/debian_packages.sh
source "$root/docs/debian_packages.sh"
install_missing_debian_packages chromium chromium-driver man-db bash-completion
"$venv/bin/pip" install -q -r tests/docs/requirements.txt

KIV_DOCS_BUILD="$build" KIV_DOCS_WHEEL="$wheel" "$venv/bin/python" -m pytest -q tests/docs
