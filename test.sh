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
          clang libclang-rt-14-dev libbenchmark-dev prometheus nlohmann-json3-dev)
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
export PARLANE_TEST_JOBS=${PARLANE_TEST_JOBS:-4}

# Wall time of each stage, printed at the end.
stage_report=()
# timed NAME COMMAND...: runs COMMAND and notes how long it took; returns its status.
timed() {
  local name=$1; shift
  local start=$SECONDS rc=0
  "$@" || rc=$?
  stage_report+=("$(printf '%-34s %4d s%s' "$name" $((SECONDS - start)) "$([ $rc = 0 ] || echo '  (failed)')")")
  return $rc
}
# kill_tree PID: stops a process and everything it started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
background_build=
print_stage_times() {
  [ -n "$background_build" ] && kill -0 "$background_build" 2>/dev/null && kill_tree "$background_build"
  echo "Stage times:"
  printf '  %s\n' "${stage_report[@]}"
  printf '  %-34s %4d s\n' "total" "$SECONDS"
}
trap print_stage_times EXIT

# build_tree DIR OPT [cmake options...]: configures and builds one tree with
# the optimisation flags OPT (warnings are errors here), and installs the
# browser driver's package while the network is still there. The trees carry
# line tables only (-g1): enough for every backtrace and sanitizer report, at
# half the compile time of full debug information. Every step's status is
# checked here: callers run it in conditions (timed, ||) where set -e is off.
build_tree() {
  local dir=$1 opt=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DPARLANE_WERROR=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$opt -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$opt -g1 -DNDEBUG" "$@" || return 1
  cmake --build "$dir" || return 1
  if [ ! -f "$dir/browser/node_modules/playwright-core/package.json" ]; then
    (cd "$dir/browser" && npm ci --no-audit --no-fund) || return 1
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

# build_in_background NAME DIR OPT [cmake options...]: starts build_tree at a
# lower priority, so that it takes only the processor time the tests running
# meanwhile leave; its output goes to DIR/build.log. wait_build collects it.
build_in_background() {
  local name=$1 dir=$2; shift 2
  mkdir -p "$dir"
  rm -f "$dir/build.status"
  ( renice -n 10 -p "$BASHPID" >/dev/null
    start=$SECONDS rc=0
    build_tree "$dir" "$@" >"$dir/build.log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - start))" >"$dir/build.status" ) &
  background_build=$!
}

# wait_build NAME DIR: waits for the build started by build_in_background,
# shows its log (all of it when it failed) and notes its time.
wait_build() {
  local name=$1 dir=$2 rc=1 secs=0
  wait "$background_build" || true
  [ -f "$dir/build.status" ] && read -r rc secs <"$dir/build.status"
  if [ "$rc" = 0 ]; then tail -n 3 "$dir/build.log"; else cat "$dir/build.log"; fi
  stage_report+=("$(printf '%-34s %4d s%s' "$name (beside tests)" "$secs" "$([ "$rc" = 0 ] || echo '  (failed)')")")
  return "$rc"
}

status=0
sanitizers=${PARLANE_SANITIZERS:-1}  # 0 skips the two sanitizer stages
asan=$BUILD-asan
tsan=$BUILD-tsan
# The tests where threads of the proxy, its droplets and their pools meet; the
# ThreadSanitizer tree builds only these tests (and everything they start).
concurrency='^(proxy_|prefs_process_test$|snmpcore_pool_test$|batch_pool_test$|load_)'

# Stage 1: the whole suite on the ordinary build. A failing stage does not stop
# the later ones, so one run shows every fault; the status is kept for the end.
# While its tests run, the next stage's tree is built beside them.
timed "build" build_tree "$BUILD" -O2 || exit 1
# Instrumented trees are built at -O1, as the sanitizers advise; the tests'
# own code at -O0, which halves its compile time under instrumentation and
# leaves every access of it checked.
[ "$sanitizers" = 0 ] || build_in_background "build asan+ubsan" "$asan" -O1 -DPARLANE_SANITIZE=address,undefined -DPARLANE_TEST_OPT=-O0
timed "tests" run_tests "$BUILD" || status=1
[ "$sanitizers" = 0 ] && exit $status

# Stage 2: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (the fuzz smoke run already uses them, and valgrind cannot run instrumented
# programs), while the ThreadSanitizer tree is built beside it.
asan_built=0
wait_build "build asan+ubsan" "$asan" && asan_built=1 || status=1
build_in_background "build tsan" "$tsan" -O1 -DPARLANE_SANITIZE=thread -DPARLANE_TEST_OPT=-O0 "-DPARLANE_TEST_FILTER=$concurrency"
if [ $asan_built = 1 ]; then
  logs=$(realpath "$asan")/sanitizer-logs
  rm -rf "$logs" && mkdir -p "$logs"
  ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1" \
    timed "tests asan+ubsan" run_tests "$asan" -LE fuzz-smoke -E '_valgrind$' || status=1
  sanitizer_logs "$logs" || status=1
fi

# Stage 3: the concurrency tests under ThreadSanitizer.
wait_build "build tsan" "$tsan" || exit 1
logs=$(realpath "$tsan")/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=0:second_deadlock_stack=1" \
  timed "tests tsan" run_tests "$tsan" -R "$concurrency" || status=1
sanitizer_logs "$logs" || status=1
exit $status
