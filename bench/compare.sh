#!/bin/bash
# compare.sh: two builds of the runtime directory side by side, for the
# before and after figures of a change: gateway latency (client, proxy and
# agent pinned to CPU 0), throughput with 8 clients and the time of a full
# walk, alternating between the two proxies round by round so that both see
# the same machine.
#
#   sudo bench/compare.sh RUN_DIR_BEFORE RUN_DIR_AFTER [BUILD_DIR]
#
# BUILD_DIR (default build/) supplies gateway_gets; RUNS (default 5) and
# LATENCY_GETS (default 2000) and THROUGHPUT_SECONDS (default 3) tune the length. Same set-up as run.sh: private
# network namespace, own snmpd on 127.0.0.130, each proxy in a temporary copy
# on a free base port, everything stopped by PID.
set -u
BENCH_SCRIPT=$(readlink -f "$0")
here=$(dirname "$BENCH_SCRIPT")
src=$(cd "$here/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 RUN_DIR_BEFORE RUN_DIR_AFTER [BUILD_DIR]" >&2; exit 2; }
before=$(readlink -f "$1")
after=$(readlink -f "$2")
build=$(readlink -f "${3:-$src/build}")
. "$here/lib.sh"
RUNS=${RUNS:-5}
LATENCY_GETS=${LATENCY_GETS:-2000}
THROUGHPUT_SECONDS=${THROUGHPUT_SECONDS:-3}
gets=$build/bench/gateway/gateway_gets
agent=$BENCH_AGENT

if [ "${PARLANE_BENCH_NS:-}" != 1 ]; then
  [ -x "$gets" ] || bench_die "build bench/run.sh's targets first (run it once)"
  bench_enter_ns "$@"
fi

BENCH_TMP=$(mktemp -d /tmp/parlane-compare-XXXXXX)
trap bench_cleanup EXIT
bench_start_agent
printf 'before: %s\nafter:  %s\nload average at start: %s\n' "$before" "$after" "$(cut -d' ' -f1-3 /proc/loadavg)"

# Walks first, gets after: every get leaves a TCP connection in TIME_WAIT for
# a minute, and the agent lists those in its TCP tables, so a walk after many
# gets would cover more variables than one before them.

# Time of a full walk through a proxy on the runtime directory $1: "ms variables".
walk_round() {
  local t0 t1 n
  bench_start_proxy "$1"
  t0=$(date +%s%N)
  (cd "$BENCH_RUN" && ./pxwalk "-p$BENCH_HTTP" "$agent" >"$BENCH_TMP/walk.out" 2>&1)
  t1=$(date +%s%N)
  n=$(grep -c "^type	" "$BENCH_TMP/walk.out")
  bench_stop_proxy
  echo "$(((t1 - t0) / 1000000)) $n"
}

# Gateway latency through a proxy on the runtime directory $1, pinned: us per get.
latency_round() {
  bench_start_proxy "$1"
  "$gets" parlane "$BENCH_HTTP" "$agent" 1 -n 50 >/dev/null
  taskset -a -p -c 0 "$BENCH_PROXY_PID" >/dev/null
  taskset -a -p -c 0 "$BENCH_SNMPD_PID" >/dev/null
  taskset -c 0 "$gets" parlane "$BENCH_HTTP" "$agent" 1 -n "$LATENCY_GETS" | awk '{print $6}'
  taskset -a -p -c "0-$(($(nproc) - 1))" "$BENCH_SNMPD_PID" >/dev/null
  bench_stop_proxy
}

# Gets per second through a proxy on the runtime directory $1, 8 clients.
throughput_round() {
  bench_start_proxy "$1"
  "$gets" parlane "$BENCH_HTTP" "$agent" 8 -t "$THROUGHPUT_SECONDS" | awk '{print $7}'
  bench_stop_proxy
}

lat_b=() lat_a=() walk_b=() walk_a=() thr_b=() thr_a=()
for r in $(seq "$RUNS"); do
  read -r w n < <(walk_round "$before")
  walk_b+=("$w")
  printf '   walk %d before: %s ms (%s variables)\n' "$r" "$w" "$n"
  read -r w n < <(walk_round "$after")
  walk_a+=("$w")
  printf '   walk %d after:  %s ms (%s variables)\n' "$r" "$w" "$n"
done
for r in $(seq "$RUNS"); do
  lat_b+=("$(latency_round "$before")")
  lat_a+=("$(latency_round "$after")")
  printf '   latency %d: before %s, after %s us per get\n' "$r" "${lat_b[-1]}" "${lat_a[-1]}"
done
for r in $(seq "$RUNS"); do
  thr_b+=("$(throughput_round "$before")")
  thr_a+=("$(throughput_round "$after")")
  printf '   throughput %d: before %s, after %s gets per second\n' "$r" "${thr_b[-1]}" "${thr_a[-1]}"
done
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %10s %10s %7s\n' "median of $RUNS" before after ratio
for what in latency throughput walk; do
  if [ $what = latency ]; then b=$(printf '%s\n' "${lat_b[@]}" | bench_median); a=$(printf '%s\n' "${lat_a[@]}" | bench_median); unit="us per get (pinned)"
  elif [ $what = throughput ]; then b=$(printf '%s\n' "${thr_b[@]}" | bench_median); a=$(printf '%s\n' "${thr_a[@]}" | bench_median); unit="gets/s, 8 clients"
  else b=$(printf '%s\n' "${walk_b[@]}" | bench_median); a=$(printf '%s\n' "${walk_a[@]}" | bench_median); unit="ms per full walk"; fi
  printf '%-28s %10s %10s %7s\n' "$unit" "$b" "$a" "$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')"
done
