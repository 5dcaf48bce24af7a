#!/usr/bin/env bash
# Runs every test of the project on a fresh machine: installs what it needs,
# then the C++ and C tests (plain, and under AddressSanitizer with
# UndefinedBehaviorSanitizer), ThreadSanitizer and Valgrind runs of the C face,
# a short run of every fuzzer, the installed-package check, the Python tests
# (plain, then under -X dev with the debug allocator), and the kiv program
# (its tests, then its command as pip installs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

step() { printf '\n=== %s ===\n' "$*"; }

step "set-up"
bash tools/setup_machine.sh

step "C++ and C tests (release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_PYTHON=OFF >/dev/null
ninja -C build/release -j"$jobs"
KIV_HUGE_TESTS=1 ctest --test-dir build/release --output-on-failure -j"$jobs"

step "C++ and C tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKIV_SANITIZE=address,undefined -DKIV_BUILD_PYTHON=OFF >/dev/null
ninja -C build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

step "C face on several threads under ThreadSanitizer"
bash tests/threads/run_tsan.sh

step "C test programs under Valgrind"
bash tests/threads/run_valgrind.sh

step "fuzzers, ${KIV_FUZZ_SECONDS:-30} s each (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
bash fuzz/run.sh "${KIV_FUZZ_SECONDS:-30}"

step "installed package: CMake config and pkg-config"
prefix="$root/build/install"
rm -rf "$prefix"
cmake --install build/release --prefix "$prefix" >/dev/null
cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
ninja -C build/consumer
LD_LIBRARY_PATH="$prefix/lib" build/consumer/consumer
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists --print-errors kiv_binary_format

step "Python tests"
.venv/bin/pip install -q "$root"
.venv/bin/python -m pytest tests/python -q

step "Python tests again under -X dev and the debug memory allocator"
PYTHONMALLOC=debug .venv/bin/python -X dev -W error -m pytest tests/python -q -p no:cacheprovider

step "kiv program: its tests, then its command from a wheel (virtualenv, --user, --target)"
bash tests/cli/run.sh build/release/src/cli/kiv
