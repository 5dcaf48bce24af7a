#!/usr/bin/env bash
# Builds everything (the C library, the Python module) and runs both examples
# end to end on a fresh machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup_machine.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/release -j"$(nproc)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "--- C example"
build/release/examples/pack_and_read "$out/example.kiv"
echo "--- Python example"
.venv/bin/pip install -q "$root"
.venv/bin/python examples/quickstart.py "$out/quickstart.kiv"
