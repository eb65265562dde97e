#!/bin/bash
# walks.sh: the full-walk figures of run.sh alone (its sections 2 and 2b,
# the exporter's scrape of if_mib beside snmpbulkwalk of its tables): pxwalk in
# SNMP version 1 beside snmpwalk -v1, and pxwalk -v2c (get-bulk through the
# proxy) beside snmpbulkwalk -v2c and beside pxwalk in version 1, all four
# in turn in each round, medians of RUNS rounds (default 5), with the exact
# commands.
#
#   sudo bench/walks.sh [BUILD_DIR]        (default: build/; as root)
#
# Same set-up as run.sh: missing Debian packages installed, the runtime
# directory built, a private network namespace, its own snmpd on 127.0.0.130
# (the whole MIB) and a proxy in a temporary copy of the runtime directory on
# a free base port, both stopped by PID. RUN_DIR replaces BUILD_DIR/run.
set -u
BENCH_SCRIPT=$(readlink -f "$0")
here=$(dirname "$BENCH_SCRIPT")
src=$(cd "$here/.." && pwd)
build=$(readlink -f "${1:-$src/build}")
. "$here/lib.sh"

RUNS=${RUNS:-5}
run_dir=${RUN_DIR:-$build/run}

if [ "${PARLANE_BENCH_NS:-}" != 1 ]; then
  bench_need_packages snmpd:snmpd snmpget:snmp ss:iproute2 curl:curl
  bench_say "building the runtime directory in $build"
  [ -f "$build/build.ninja" ] || cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLANE_WERROR=ON >/dev/null
  targets=$(cd "$build" && ninja -t targets all | awk -F: '/^run\// {print $1}')
  (cd "$build" && nice -n 10 ninja -j2 $targets >/dev/null) || bench_die "build failed"
  bench_enter_ns "$@"
fi

BENCH_TMP=$(mktemp -d /tmp/parlane-walks-XXXXXX)
trap bench_cleanup EXIT
printf 'Parlane full walks: %s, %d CPUs, %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" "$(uname -r)"
printf 'runtime directory %s, %d runs per figure (median)\n' "$run_dir" "$RUNS"
printf 'load average at start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
bench_start_agent
bench_start_proxy "$run_dir"
printf 'agent snmpd pid %s on %s:161; proxy pid %s on base port %s (HTTP %s) in %s\n' \
  "$BENCH_SNMPD_PID" "$BENCH_AGENT" "$BENCH_PROXY_PID" "$BENCH_BASE" "$BENCH_HTTP" "$BENCH_RUN"
bench_walks
bench_export
printf '\nload average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
bench_summary
