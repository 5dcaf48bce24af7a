#!/usr/bin/env bash
# Runs every test of the project on a fresh machine: installs what it needs,
# then the C++ and C tests (plain, and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and built with clang-19 against libc++),
# ThreadSanitizer and Valgrind runs of the C face,
# a short run of every fuzzer, a plain CMake build without GoogleTest, the
# installed C package, the wheels and sdist, the Python tests against an
# installed wheel for every supported CPython (with the type checks, once more
# under -X dev with the debug allocator) and against the sdist, the kiv
# program (its tests, then its command as the wheel installs it), kiv-audit
# against a Dask cluster and an S3 endpoint it starts on 127.0.0.1, and the
# documentation: the site, its man page, completion and browser checks, the
# commands the README and the site show, run on a fresh clone, and every
# example and recipe.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

# Each step says when it started, so a slow step shows in CI's log.
step() { printf '\n=== %s (at %d s) ===\n' "$*" "$SECONDS"; }

step "set-up"
bash tools/setup_machine.sh

step "C++ and C tests (release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_PYTHON=OFF -DKIV_BUILD_TESTS=ON >/dev/null
ninja -C build/release -j"$jobs"
KIV_HUGE_TESTS=1 ctest --test-dir build/release --output-on-failure -j"$jobs"

step "C++ and C tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKIV_SANITIZE=address,undefined -DKIV_BUILD_PYTHON=OFF -DKIV_BUILD_TESTS=ON >/dev/null
ninja -C build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

step "C++ and C tests built with clang-19 against libc++"
KIV_JOBS="$jobs" bash tests/libcxx/run.sh

step "C face on several threads under ThreadSanitizer"
bash tests/threads/run_tsan.sh

step "C test programs under Valgrind"
bash tests/threads/run_valgrind.sh

step "fuzzers, ${KIV_FUZZ_SECONDS:-30} s each (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
bash fuzz/run.sh "${KIV_FUZZ_SECONDS:-30}"

step "plain CMake build on a machine without GoogleTest"
rm -rf build/plain
cmake -S . -B build/plain -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON | grep -F "GoogleTest not found"
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" cmake --build build/plain >/dev/null

step "installed C package, moved after installing: pkg-config and CMake find_package"
bash tests/packaging/check_c_install.sh build/release

step "wheels and sdist (dist/)"
KIV_JOBS="$jobs" bash tools/build_wheels.sh

step "Python tests against the installed wheel of every CPython, type checks, and the sdist"
KIV_JOBS="$jobs" bash tests/python/run_matrix.sh

step "kiv program: its tests, then its command from the wheel (virtualenv, --user, --target)"
wheel="$(ls dist/kiv_binary_format-*-cp311-cp311-manylinux_*.whl)"
bash tests/cli/run.sh build/release/src/cli/kiv "$wheel"

step "kiv-audit on a Dask scheduler and two workers and an S3 endpoint (moto), all on 127.0.0.1"
bash tests/audit/run.sh "$(ls dist/kiv_binary_format-*-cp312-cp312-manylinux_*.whl)"

step "documentation site (warnings are errors), man page, completion, the site in headless Chromium, the commands it shows on a fresh clone"
KIV_DOCS_CMAKE_BUILD=build/release bash docs/build.sh
bash tests/docs/run.sh build/release "$wheel"

step "examples and recipes (ML-KEM-768 with AES-256-GCM, ML-DSA-65, the checksum's limits, a large file streamed)"
KIV_EXAMPLES_WHEEL="$wheel" bash examples/run.sh
