#!/usr/bin/env bash
# Usage: tests/cli/run.sh [KIV [WHEEL]]
#
# Runs the tests of the kiv program (pytest) against KIV (default: the
# release build, build/release/src/cli/kiv), then checks that a wheel's kiv
# command works when pip installs it into a virtualenv, with --user and with
# --target (tests/cli/check_pip_install.sh): WHEEL, a repaired wheel from
# tools/build_wheels.sh, or one built and repaired for the check.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KIV_BIN="$(realpath "${1:-$root/build/release/src/cli/kiv}")"
"$root/.venv/bin/python" -m pytest "$root/tests/cli" -q -p no:cacheprovider
bash "$root/tests/cli/check_pip_install.sh" ${2:+"$2"}
