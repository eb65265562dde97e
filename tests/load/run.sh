#!/usr/bin/env bash
# Runs the load and fault suite in its full form (each load phase 60 s, or
# PARLANE_LOAD_SECONDS when set) inside a private network namespace that has
# only loopback. Needs root (unshare) and a configured build directory
# (BUILD_DIR, default build/ of the repository); builds what the suite needs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export PARLANE_LOAD_SECONDS="${PARLANE_LOAD_SECONDS:-60}"
cmake --build "$build" --target load_fault_test -j2
exec unshare -n bash -c "ip link set lo up && ctest --test-dir '$build' -R '^load_fault_test\$' --output-on-failure -V"
