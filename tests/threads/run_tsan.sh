#!/usr/bin/env bash
# Builds the library and the threads test with ThreadSanitizer in build/tsan
# and runs the test. Exits non-zero on a failed check or on any race report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/tsan"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKIV_SANITIZE=thread -DKIV_BUILD_PYTHON=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
ninja -C "$build" -j"${KIV_JOBS:-2}" kiv_threads_test

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$build" -R '^threads_test$' --output-on-failure
