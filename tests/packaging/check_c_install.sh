#!/usr/bin/env bash
# The installed C package, as a user outside this tree gets it: installs a
# built tree (default build/release) to a scratch prefix, then moves the
# installed files somewhere else, and builds and runs examples/consumer against
# the moved copy twice: with plain `pkg-config --cflags --libs` and with CMake's
# find_package. Moving the files shows that neither package file remembers
# the prefix it was installed to.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
prefix="$scratch/moved"

# The consumer prints the library's own version first; the package files must
# agree with it.
expect_version() {
  local output="$1" version="$2"
  printf '%s\n' "$output"
  case "$output" in
    "kiv_binary_format $version: "*"read back") ;;
    *) echo "FAILED: expected version $version and a container read back"; return 1 ;;
  esac
}

echo "--- pkg-config"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name kiv_binary_format.pc)")"
flags="$(pkg-config --cflags --libs kiv_binary_format)"
echo "pkg-config --cflags --libs: $flags"
case "$flags" in
  *"-I$prefix/"*"-L$prefix/"*) ;;
  *) echo "FAILED: the flags do not point into the moved prefix $prefix"; exit 1 ;;
esac
# shellcheck disable=SC2086  # the flags are words on purpose
cc -std=c11 -Wall -Wextra -Werror -o "$scratch/consumer_pc" "$root/examples/consumer/main.c" $flags
expect_version "$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir kiv_binary_format)" "$scratch/consumer_pc")" \
               "$(pkg-config --modversion kiv_binary_format)"

echo "--- CMake find_package"
cmake -S "$root/examples/consumer" -B "$scratch/consumer_cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
found="$(sed -n 's/^kiv_binary_format_DIR:PATH=//p' "$scratch/consumer_cmake/CMakeCache.txt")"
echo "find_package: $found"
case "$found" in
  "$prefix/"*) ;;
  *) echo "FAILED: find_package did not take the moved prefix $prefix"; exit 1 ;;
esac
ninja -C "$scratch/consumer_cmake" >/dev/null
# No LD_LIBRARY_PATH: CMake gives the consumer a run path to the imported library.
expect_version "$("$scratch/consumer_cmake/consumer")" "$(pkg-config --modversion kiv_binary_format)"
