#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test through CTest inside
# a private network namespace (only loopback exists there, so no test can send
# traffic off this machine). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
          snmpd snmp libsnmp-base iproute2 util-linux procps python3 valgrind
          python3-pysnmp4 python3-pysnmp4-mibs chromium libsnmp-dev
          clang libclang-rt-14-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The package may start a system agent of its own; the tests start their own
# agents on addresses of their own inside the namespace, so it is left alone.

# Node.js drives Chromium for the page tests (playwright-core from npm).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends nodejs npm
fi

BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$BUILD"
# The browser driver's package, installed while the network is still there.
if [ ! -f "$BUILD/browser/node_modules/playwright-core/package.json" ]; then
  (cd "$BUILD/browser" && npm ci --no-audit --no-fund)
fi

# Every server a test needs (proxy, agent) is started by the test itself and
# stopped by PID when it ends; the namespace guarantees that whatever is left
# over dies with it.
export PARLANE_TEST_JOBS=${PARLANE_TEST_JOBS:-2}
unshare -n -- bash -c '
  ip link set lo up
  ctest --test-dir "$0" --output-on-failure -j "$PARLANE_TEST_JOBS" ${CTEST_ARGS:-}
' "$BUILD"
