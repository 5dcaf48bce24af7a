#!/usr/bin/env bash
# Builds everything (the C library, the Python module) and runs every example
# end to end on a fresh machine: the C programs, the Python quick start and the
# recipes of the documentation site (hybrid encryption with ML-KEM-768 and
# AES-256-GCM, signing with ML-DSA-65, both together for an authenticated
# sender, what the checksum does not protect, a large file streamed in and
# out, a store audited on a local Dask cluster). Then the recipes' tests: every
# forgery of their containers refused, and by what.
#
# The module with its audit extra (Dask, fsspec, pyarrow) and the recipes' own
# dependencies (examples/requirements.txt) go into .venv.
# KIV_EXAMPLES_WHEEL=PATH installs that wheel instead of building the module
# from the tree (the test command passes the one it has built).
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
echo "--- C streaming example: a 64 MiB payload (zeros standing in for ciphertext) packed and unpacked in chunks"
truncate -s 64M "$out/payload.bin"
build/release/examples/stream_file pack "$out/payload.bin" "$out/payload.kiv"
build/release/examples/stream_file unpack "$out/payload.kiv" "$out/payload.out"
cmp "$out/payload.bin" "$out/payload.out"
echo "--- the same container with one payload byte changed: refused, and no output file appears"
printf '\001' | dd of="$out/payload.kiv" bs=1 seek=1000000 conv=notrunc status=none
if build/release/examples/stream_file unpack "$out/payload.kiv" "$out/damaged.out"; then exit 1; fi
test ! -e "$out/damaged.out"
echo "--- Python example"
.venv/bin/pip install -q --force-reinstall --no-deps "${KIV_EXAMPLES_WHEEL:-$root}"
# The extra of the module just installed: what the audit page tells a reader to run.
.venv/bin/pip install -q 'kiv_binary_format[audit]'
.venv/bin/pip install -q -r examples/requirements.txt
.venv/bin/python examples/quickstart.py "$out/quickstart.kiv"
for recipe in hybrid_encryption signing authenticated_sender checksum_limits stream_large_file audit_store; do
  echo "--- recipe: $recipe"
  .venv/bin/python "examples/$recipe.py"
done
echo "--- the recipes' forgeries, each refused, and their honest round trips"
.venv/bin/python -m pytest -q -p no:cacheprovider examples
