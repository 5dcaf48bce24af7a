#!/usr/bin/env bash
# Usage: tests/audit/run.sh WHEEL [PYTEST ARGUMENTS...]
#
# Tests kiv-audit against real services on 127.0.0.1: installs WHEEL with its
# audit extra (plus moto's S3 server, the CycloneDX validator, pytest, mypy
# and dask's DataFrame support) into a fresh virtualenv, checks the installed
# package with mypy --strict, starts a Dask scheduler,
# two worker processes and an S3 endpoint (moto in server mode), and runs
# pytest with their addresses in KIV_AUDIT_SCHEDULER and KIV_AUDIT_S3_ENDPOINT.
# Everything it started is stopped, and its scratch folder removed, on exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
wheel="$(realpath "${1:?usage: tests/audit/run.sh WHEEL}")"
source "$root/tools/pythons.sh"

work="$(mktemp -d)"
services=()
stop_services() {
  for pid in "${services[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${services[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_services EXIT

"$(kiv_python 3.12)" -m venv "$work/venv"
py="$work/venv/bin/python"
"$py" -m pip install -q --upgrade pip
"$py" -m pip install -q "$wheel[audit]" "moto[server]" cyclonedx-python-lib pytest "dask[dataframe]" mypy

free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for_port() {
  for _ in $(seq 300); do
    "$py" -c "import socket, sys; socket.create_connection(('127.0.0.1', $1), timeout=1)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}

# Credentials for moto, which accepts any; and botocore must never look for
# an instance's metadata service, which is not on loopback.
export AWS_ACCESS_KEY_ID=kiv-audit AWS_SECRET_ACCESS_KEY=kiv-audit AWS_DEFAULT_REGION=us-east-1
export AWS_EC2_METADATA_DISABLED=true
unset AWS_PROFILE AWS_SESSION_TOKEN HTTP_PROXY HTTPS_PROXY http_proxy https_proxy

s3_port="$(free_port)"
"$work/venv/bin/moto_server" -H 127.0.0.1 -p "$s3_port" >"$work/moto.log" 2>&1 &
services+=($!)
scheduler_port="$(free_port)"
# Each also serves HTTP (dashboard, health checks): on a free loopback port too.
# The scheduler keeps no log of the tasks it sent, as docs/audit.md advises.
DASK_DISTRIBUTED__ADMIN__LOW_LEVEL_LOG_LENGTH=0 "$work/venv/bin/dask" scheduler --host 127.0.0.1 --port "$scheduler_port" --dashboard-address 127.0.0.1:0 \
  >"$work/scheduler.log" 2>&1 &
services+=($!)
wait_for_port "$scheduler_port"
for n in 1 2; do
  "$work/venv/bin/dask" worker "tcp://127.0.0.1:$scheduler_port" --host 127.0.0.1 --nworkers 1 --nthreads 1 \
    --dashboard-address 127.0.0.1:0 --memory-limit 0 --local-directory "$work/worker$n" \
    >"$work/worker$n.log" 2>&1 &
  services+=($!)
done
wait_for_port "$s3_port"

export KIV_AUDIT_SCHEDULER="tcp://127.0.0.1:$scheduler_port"
export KIV_AUDIT_S3_ENDPOINT="http://127.0.0.1:$s3_port"
# From outside the tree, so that the installed package is the one tested:
# first its types (it ships py.typed), then its behaviour.
cd "$work"
"$py" -m mypy --strict --config-file "$root/pyproject.toml" --cache-dir "$work/mypy-cache" -p kiv_audit
status=0
"$py" -m pytest "$root/tests/audit" -q -p no:cacheprovider "${@:2}" || status=$?
if [ "$status" -ne 0 ]; then
  for log in "$work"/*.log; do echo "--- $log"; tail -n 30 "$log"; done
fi
exit "$status"
