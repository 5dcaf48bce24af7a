# The CPython versions that wheels are built for and the Python tests run
# under (the oldest is pyproject.toml's requires-python). Sourced by
# tools/build_wheels.sh and tests/python/run_matrix.sh.
KIV_PYTHON_VERSIONS=(3.10 3.11 3.12 3.13)

# Prints the interpreter for version X.Y: pyenv's newest X.Y.z if there is one,
# else pythonX.Y from PATH; fails when there is neither.
kiv_python() {
  local version="$1" found
  found="$(printf '%s\n' "${PYENV_ROOT:-$HOME/.pyenv}/versions/$version".*/bin/python | sort -V | tail -n 1)"
  if [ -x "$found" ]; then
    printf '%s\n' "$found"
  elif command -v "python$version" >/dev/null; then
    command -v "python$version"
  else
    echo "no interpreter for Python $version (looked in pyenv and PATH)" >&2
    return 1
  fi
}
