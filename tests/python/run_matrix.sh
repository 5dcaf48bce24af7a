#!/usr/bin/env bash
# Runs the Python tests against installed copies of the module, never against
# the tree: for every supported CPython (tools/pythons.sh) the repaired wheel
# from dist/ (tools/build_wheels.sh, run first) goes into a fresh virtualenv
# outside the tree, and from a directory outside the tree it is checked
# (tests/packaging/check_installed.py), type-checked (mypy --strict over the
# quick start and a typed test, then stubtest, with no MYPYPATH), and tested
# with pytest. The newest version runs the tests again under -X dev with the
# debug memory allocator. Last, the sdist is installed once (built from
# source) and tested too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/pythons.sh
source "$root/tools/pythons.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"  # outside the tree: nothing there can stand in for the module
unset MYPYPATH PYTHONPATH

test_deps=(pytest hypothesis pyarrow)
pytest_args=(-q -p no:cacheprovider "$root/tests/python")
newest="${KIV_PYTHON_VERSIONS[-1]}"

# A fresh virtualenv for one version holding the given packages.
new_venv() {
  local version="$1"; shift
  "$(kiv_python "$version")" -m venv "$scratch/venv-$version"
  "$scratch/venv-$version/bin/pip" install -q --disable-pip-version-check "$@"
}

for version in "${KIV_PYTHON_VERSIONS[@]}"; do
  tag="cp${version/./}"
  wheels=("$root"/dist/kiv_binary_format-*-"$tag"-"$tag"-manylinux_*.whl)
  [ -f "${wheels[0]}" ] || { echo "no $tag wheel in dist/: run tools/build_wheels.sh first"; exit 1; }
  echo "--- CPython $version: ${wheels[0]##*/}"
  new_venv "$version" "${test_deps[@]}" mypy "${wheels[0]}"
  python="$scratch/venv-$version/bin/python"

  "$python" "$root/tests/packaging/check_installed.py" --bundled-libcrypto
  "$python" -m mypy --strict --cache-dir "$scratch/mypy-cache-$version" \
            "$root/examples/quickstart.py" "$root/tests/python/test_typed_usage.py"
  "$python" -m mypy.stubtest kiv_binary_format
  # The 4 GiB container (tests/python/test_streaming.py) once, with the newest version.
  huge=""; [ "$version" = "$newest" ] && huge=1
  KIV_HUGE_TESTS="$huge" "$python" -m pytest "${pytest_args[@]}"
  if [ "$version" = "$newest" ]; then
    echo "--- CPython $version again under -X dev and the debug memory allocator"
    PYTHONMALLOC=debug "$python" -X dev -W error -m pytest "${pytest_args[@]}"
  fi
  rm -rf "$scratch/venv-$version"
done

sdists=("$root"/dist/kiv_binary_format-*.tar.gz)
version="${KIV_PYTHON_VERSIONS[0]}"
echo "--- CPython $version from the sdist: ${sdists[0]##*/}"
CMAKE_BUILD_PARALLEL_LEVEL="${KIV_JOBS:-2}" new_venv "$version" --no-cache-dir "${test_deps[@]}" "${sdists[0]}"
"$scratch/venv-$version/bin/python" "$root/tests/packaging/check_installed.py"
"$scratch/venv-$version/bin/python" -m pytest "${pytest_args[@]}"
