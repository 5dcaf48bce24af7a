#!/usr/bin/env bash
# Builds the library, its C++ and C tests with clang-19 against libc++ in
# build/libcxx and runs them: the code must not lean on libstdc++'s sizes or
# extensions. Debian's GoogleTest is built for libstdc++, so it is built here
# from its source (/usr/src/googletest) with the same standard library first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/libcxx"
jobs="${KIV_JOBS:-2}"
flags="-stdlib=libc++"
compilers=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_CXX_FLAGS="$flags"
           -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags")

if [ ! -f "$build/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "${compilers[@]}" -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$build/gtest" >/dev/null
  ninja -C "$build/gtest-build" -j"$jobs" install >/dev/null
fi

cmake -S "$root" -B "$build/kiv" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compilers[@]}" \
      -DGTest_ROOT="$build/gtest" -DKIV_BUILD_PYTHON=OFF -DKIV_BUILD_EXAMPLES=OFF -DKIV_BUILD_TESTS=ON >/dev/null
ninja -C "$build/kiv" -j"$jobs"
# The libc++ build's own objects, not libstdc++'s, must be what runs.
if ldd "$build/kiv/src/c_api/libkiv_binary_format.so" | grep -q 'libstdc++'; then
  echo "libkiv_binary_format.so links libstdc++ in the libc++ build" >&2
  exit 1
fi
ctest --test-dir "$build/kiv" --output-on-failure -j"$jobs"
