#!/bin/sh
# Builds the fuzz targets (and the droplets they load) with clang (libFuzzer, ASan, UBSan)
# into OUT (default: build/fuzz of the source tree), as a CMake project of its own.
#   tests/fuzz/build.sh [OUT]
# Exit status 77 when clang++ is not installed (the smoke test then skips).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build/fuzz}
command -v clang++ >/dev/null 2>&1 || { echo "fuzz: clang++ not installed, nothing built"; exit 77; }
generator=
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
if [ ! -f "$out/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086
  CXX=clang++ cmake -S "$here/project" -B "$out" $generator -DCMAKE_BUILD_TYPE=None >/dev/null
fi
cmake --build "$out" -j2
