#!/usr/bin/env bash
# Usage: fuzz/run.sh SECONDS [FUZZER...]
#
# Builds the fuzzers with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz, then runs each one (all of them by default) for SECONDS on a
# working copy of its seed corpus in build/fuzz/work/<fuzzer>, so that what a
# run adds never lands in the committed corpus. Prints each fuzzer's number of
# executions; exits non-zero if any fuzzer found a crash, a leak or a broken
# property (the input is kept in build/fuzz/work/<fuzzer>/artifacts/).
#
# KIV_JOBS sets the build parallelism (default 2).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
seconds="${1:?usage: fuzz/run.sh SECONDS [FUZZER...]}"
shift
fuzzers=("$@")
[ "${#fuzzers[@]}" -gt 0 ] || fuzzers=(fuzz_container fuzz_metadata fuzz_algorithm_name fuzz_c_api fuzz_c_stream fuzz_stream_reader
                                    fuzz_stream_writer)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIV_BUILD_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_EXAMPLES=OFF -DKIV_BUILD_PYTHON=OFF \
  -DKIV_SANITIZE=address,undefined >/dev/null || exit 1
mkdir -p "$build/work"
ninja -C "$build" -j"${KIV_JOBS:-2}" "${fuzzers[@]}" >"$build/work/build.log" 2>&1 || { cat "$build/work/build.log"; exit 1; }

# A container carries a payload, so it gets more room than the texts.
max_len() { case "$1" in fuzz_container|fuzz_c_api|fuzz_c_stream|fuzz_stream_reader|fuzz_stream_writer) echo 16384 ;; *) echo 4096 ;; esac; }

failed=0
summary=""
for fuzzer in "${fuzzers[@]}"; do
  work="$build/work/$fuzzer"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n "$root/fuzz/corpus/$fuzzer/"* "$work/corpus/" 2>/dev/null
  log="$work/last_run.log"
  echo "=== $fuzzer: ${seconds}s ==="
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/$fuzzer" "$work/corpus" -dict="$root/fuzz/kiv.dict" -max_len="$(max_len "$fuzzer")" \
      -max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      -close_fd_mask=1 >"$log" 2>&1
  status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "FAILED (exit $status); log: $log"
    grep -E "ERROR|property broken|SUMMARY|Test unit written" "$log" | head -n 20
  fi
  summary+="$(printf '%-22s %12s executions  %8s/s  %s' "$fuzzer" "${runs:-?}" "${rate:-?}" \
    "$([ "$status" -eq 0 ] && echo ok || echo FAILED)")"$'\n'
done

echo
echo "=== executions per fuzzer ==="
printf '%s' "$summary"
exit "$failed"
