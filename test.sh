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
export PARLANE_TEST_JOBS=${PARLANE_TEST_JOBS:-2}

# build_tree DIR [cmake options...]: configures and builds one tree, with the
# browser driver's package installed while the network is still there.
build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
  cmake --build "$dir"
  if [ ! -f "$dir/browser/node_modules/playwright-core/package.json" ]; then
    (cd "$dir/browser" && npm ci --no-audit --no-fund)
  fi
}

# run_tests DIR [ctest options...]: the tests of one tree inside a private
# network namespace (only loopback exists there, so no test can send traffic
# off this machine). Every server a test needs (proxy, agent) is started by the
# test itself and stopped by PID when it ends; whatever is left over dies with
# the namespace.
run_tests() {
  local dir=$1; shift
  # shellcheck disable=SC2086
  unshare -n -- bash -c 'ip link set lo up && exec ctest --test-dir "$@"' \
    _ "$dir" --output-on-failure -j "$PARLANE_TEST_JOBS" "$@" ${CTEST_ARGS:-}
}

# sanitizer_logs DIR: fails when any instrumented process of the run wrote a
# report (also processes whose exit status no test looks at, such as a proxy
# stopped by a signal).
sanitizer_logs() {
  local logs=$1
  if compgen -G "$logs/*" >/dev/null; then
    echo "Sanitizer reports:"
    for f in "$logs"/*; do echo "== $f"; cat "$f"; done
    return 1
  fi
  echo "No sanitizer reports."
}

# Stage 1: the whole suite on the ordinary build. A failing stage does not stop
# the later ones, so one run shows every fault; the status is kept for the end.
status=0
build_tree "$BUILD"
run_tests "$BUILD" || status=1

# Stages 2 and 3 (PARLANE_SANITIZERS=0 skips them): the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the proxy's concurrency
# tests under ThreadSanitizer. The fuzz smoke run already uses the sanitizers,
# and valgrind cannot run instrumented programs.
[ "${PARLANE_SANITIZERS:-1}" = 0 ] && exit $status
asan=$BUILD-asan
build_tree "$asan" -DPARLANE_SANITIZE=address,undefined
logs=$(realpath "$asan")/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1" \
  run_tests "$asan" -LE fuzz-smoke -E '_valgrind$' || status=1
sanitizer_logs "$logs" || status=1

# The tests where threads of the proxy, its droplets and their pools meet.
concurrency='^(proxy_|prefs_process_test$|snmpcore_pool_test$|batch_pool_test$|load_)'
tsan=$BUILD-tsan
build_tree "$tsan" -DPARLANE_SANITIZE=thread
logs=$(realpath "$tsan")/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=0:second_deadlock_stack=1" \
  run_tests "$tsan" -R "$concurrency" || status=1
sanitizer_logs "$logs" || status=1
exit $status
