#!/usr/bin/env bash
# Builds the library and the C benchmark (Release, build/bench), installs the
# Python module into .venv, and runs both benchmarks. Each prints one line
# per case: our time, the limit's time (SHA-256 plus the unavoidable copies,
# measured in the same run) and their ratio.
#
#   bash bench/run.sh          both
#   bash bench/run.sh c        only the C benchmark
#   bash bench/run.sh python   only the Python benchmarks (whole containers, then
#                              streaming on 1 GiB files in build/bench/stream-work)
#   bash bench/run.sh cli      only the kiv program (bench/bench_cli.py): 1 GiB
#                              and 4 GiB files in build/bench/cli-work, deleted
#                              afterwards; not part of the default run
#   bash bench/run.sh audit    only kiv-audit (bench/bench_audit.py): 100,000
#                              small files and a 1 GiB file in
#                              build/bench/audit-work, deleted afterwards, and
#                              the module's verify_files on the same small
#                              files, in one thread and in two; the client's
#                              memory at 1,000,000 files (900,000 more written
#                              there; KIV_BENCH_AUDIT_MILLION=0 leaves it out);
#                              5,000 objects in moto's S3 server on 127.0.0.1
#                              behind a proxy delaying each request by 20 ms;
#                              not part of the default run
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
what="${1:-all}"
bash tools/setup_machine.sh

if [ "$what" = cli ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_BENCH=ON \
        -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
  ninja -C build/bench -j"${KIV_JOBS:-$(nproc)}" kiv
  echo "=== kiv program"
  python3 bench/bench_cli.py build/bench/src/cli/kiv build/bench/cli-work
  exit 0
fi

if [ "$what" = audit ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_BENCH=ON \
        -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
  ninja -C build/bench -j"${KIV_JOBS:-$(nproc)}" kiv
  .venv/bin/pip install -q "$root[audit]" "moto[server]"
  echo "=== kiv-audit"
  .venv/bin/python bench/bench_audit.py build/bench/src/cli/kiv build/bench/audit-work
  exit 0
fi

if [ "$what" != python ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_BENCH=ON \
        -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
  ninja -C build/bench -j"${KIV_JOBS:-$(nproc)}" bench_c
  echo "=== C face"
  build/bench/bench/bench_c
fi

if [ "$what" != c ]; then
  .venv/bin/pip install -q "$root"
  echo "=== Python module"
  .venv/bin/python bench/bench_python.py
  echo "=== Python module, streaming (1 GiB files in build/bench/stream-work, deleted afterwards)"
  .venv/bin/python bench/bench_streaming.py build/bench/stream-work
fi
