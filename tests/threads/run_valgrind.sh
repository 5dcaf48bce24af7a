#!/usr/bin/env bash
# Runs the C programs of tests/c_api and tests/threads from the release build
# (build/release, as tests/run_all.sh makes it) under Valgrind's memcheck:
# any leak, invalid read or write, or use of uninitialised memory fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/release"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_PYTHON=OFF >/dev/null
ninja -C "$build" -j"${KIV_JOBS:-2}" c_api_test c_api_read_back_test c_api_vectors_test c_api_stream_test \
  kiv_threads_test >/dev/null

status=0
for program in c_api/c_api_test c_api/c_api_read_back_test c_api/c_api_vectors_test c_api/c_api_stream_test \
               threads/kiv_threads_test; do
  echo "=== valgrind $program ==="
  valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible \
           --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=1 \
           "$build/tests/$program" || { echo "FAILED: $program"; status=1; }
done
[ "$status" -eq 0 ] && echo "valgrind: no leaks, no invalid accesses"
exit "$status"
