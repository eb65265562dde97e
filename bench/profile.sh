#!/bin/bash
# profile.sh: where a batch get spends its time inside the proxy. Prints, per
# request served: system calls by name (strace -c on every proxy thread),
# instructions and heap allocations (valgrind --tool=callgrind, counters
# zeroed after a warm-up), and the hottest functions by CPU samples (perf,
# software clock, when perf works here).
#
#   sudo bench/profile.sh [BUILD_DIR] [GETS]     (default: build/, 1000)
#
# Same set-up as run.sh (own snmpd on 127.0.0.130, proxy in a temporary copy
# of the runtime directory on a free base port, private network namespace,
# everything stopped by PID); RUN_DIR replaces BUILD_DIR/run; PERF=0 skips
# the perf section; CALLGRIND_KEEP=FILE keeps a copy of the callgrind dump
# (for callgrind_annotate).
set -u
BENCH_SCRIPT=$(readlink -f "$0")
here=$(dirname "$BENCH_SCRIPT")
src=$(cd "$here/.." && pwd)
build=$(readlink -f "${1:-$src/build}")
n=${2:-1000}
. "$here/lib.sh"
run_dir=${RUN_DIR:-$build/run}
gets=$build/bench/gateway/gateway_gets
agent=$BENCH_AGENT

if [ "${PARLANE_BENCH_NS:-}" != 1 ]; then
  bench_need_packages snmpd:snmpd snmpget:snmp valgrind:valgrind strace:strace ss:iproute2
  [ -x "$gets" ] || bench_die "build bench/run.sh's targets first (run it once)"
  bench_enter_ns "$@"
fi

BENCH_TMP=$(mktemp -d /tmp/parlane-profile-XXXXXX)
trap bench_cleanup EXIT
bench_start_agent

warm() { "$gets" parlane "$BENCH_HTTP" "$agent" 1 -n 50 >/dev/null; }

# ---------------------------------------------------------------- latency
bench_start_proxy "$run_dir"
warm
printf '== latency: us per get, 1 client, median of 3 runs of %d gets\n' "$n"
for r in 1 2 3; do "$gets" parlane "$BENCH_HTTP" "$agent" 1 -n "$n" | awk '{print $6}'; done | bench_median |
  awk '{print "   " $1}'

# ---------------------------------------------------------------- system calls
printf '\n== system calls per get (strace -c on every proxy thread, %d gets, 1 client)\n' "$n"
tids=$(ls "/proc/$BENCH_PROXY_PID/task")
strace -c -q -o "$BENCH_TMP/strace.out" $(printf -- '-p %s ' $tids) &
strace_pid=$!
sleep 1
"$gets" parlane "$BENCH_HTTP" "$agent" 1 -n "$n" >/dev/null
sleep 0.5
kill -INT "$strace_pid"
wait "$strace_pid"
awk -v n="$n" '$1 ~ /^[0-9.]+$/ && NF >= 5 {name = $NF; calls = $4
  printf "   %-16s %8.2f\n", name, calls / n}' \
  "$BENCH_TMP/strace.out"
bench_stop_proxy

# ---------------------------------------------------------------- CPU samples
if [ "${PERF:-1}" = 1 ] && perf record -e cpu-clock -o /dev/null true >/dev/null 2>&1; then
  printf '\n== hottest functions of the proxy (perf, cpu-clock samples, 8 clients for 5 s)\n'
  bench_start_proxy "$run_dir"
  warm
  perf record -e cpu-clock -g -o "$BENCH_TMP/perf.data" -p "$BENCH_PROXY_PID" >/dev/null 2>&1 &
  perf_pid=$!
  "$gets" parlane "$BENCH_HTTP" "$agent" 8 -t 5 | awk '{printf "   %s gets/s under perf\n", $7}'
  kill -INT "$perf_pid"
  wait "$perf_pid"
  perf report -i "$BENCH_TMP/perf.data" --stdio --no-children --sort dso,symbol 2>/dev/null |
    grep -E '^ +[0-9]' | head -25
  bench_stop_proxy
fi

# ---------------------------------------------------------------- instructions
printf '\n== instructions and heap allocations per get (callgrind, %d gets after warm-up)\n' "$n"
BENCH_PROXY_WRAP="valgrind --tool=callgrind --callgrind-out-file=$BENCH_TMP/cg.%p"
bench_start_proxy "$run_dir"
warm
callgrind_control -z "$BENCH_PROXY_PID" >/dev/null
"$gets" parlane "$BENCH_HTTP" "$agent" 1 -n "$n" >/dev/null
callgrind_control -d "$BENCH_PROXY_PID" >/dev/null
sleep 1
dump=$(ls "$BENCH_TMP"/cg.*.* 2>/dev/null | head -1)  # the dump of the counted gets (cg.PID.1)
[ -n "$dump" ] || bench_die "no callgrind dump"
[ -n "${CALLGRIND_KEEP:-}" ] && cp "$dump" "$CALLGRIND_KEEP"
summary=$(awk '/^(summary|totals):/ {print $2; exit}' "$dump")
printf '   instructions per get: %d\n' $((summary / n))
# Calls into the allocator: sum the call counts of every call arc to malloc,
# calloc and realloc (operator new calls malloc, so it is not counted twice).
awk -v n="$n" '
  function name(def,   id) {
    if (match(def, /^\([0-9]+\)/)) { id = substr(def, RSTART, RLENGTH); rest = substr(def, RLENGTH + 2)
      if (rest != "") names[id] = rest; return names[id] }
    return def }
  /^fn=/ { name(substr($0, 4)) }
  /^cfn=/ { callee = name(substr($0, 5)) }
  /^calls=/ { split(substr($0, 7), c, " "); if (callee == "malloc" || callee == "calloc" || callee == "realloc") allocs += c[1] }
  END { printf "   heap allocations per get: %.1f\n", allocs / n }' "$dump"
printf '   top functions (inclusive instructions per get):\n'
callgrind_annotate --inclusive=yes "$dump" 2>/dev/null | grep -E '^ *[0-9,]+ ' | head -30 |
  awk -v n="$n" '{gsub(",", "", $1); $1 = sprintf("%10d", $1 / n); print "   " $0}' | cut -c1-150
bench_stop_proxy
