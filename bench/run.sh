#!/bin/bash
# run.sh: every gateway benchmark in one run, each pair side by side with its
# ratio and target, medians of several runs, and the exact commands.
#
#   sudo bench/run.sh [BUILD_DIR]        (default: build/; as root)
#
# Installs missing Debian packages (snmpd, snmp, libsnmp-dev, valgrind,
# libbenchmark-dev), builds the targets it needs, then re-runs itself in a
# private network namespace with loopback only. There it starts its own
# snmpd on 127.0.0.130 and a proxy in a temporary copy of the runtime
# directory on a free base port, and stops both by PID at the end. Figures
# are printed, never judged as a test; RUNS (default 5), THROUGHPUT_SECONDS
# (default 4), LATENCY_GETS (default 2000), PROCESS_BATCH (default 20),
# MEMORY_FIRST and MEMORY_TOTAL (10000, 100000) tune the length. RUN_DIR
# replaces BUILD_DIR/run (to measure another build of the proxy).
set -u
BENCH_SCRIPT=$(readlink -f "$0")
here=$(dirname "$BENCH_SCRIPT")
src=$(cd "$here/.." && pwd)
build=$(readlink -f "${1:-$src/build}")
. "$here/lib.sh"

RUNS=${RUNS:-5}
THROUGHPUT_SECONDS=${THROUGHPUT_SECONDS:-4}
LATENCY_GETS=${LATENCY_GETS:-2000}
PROCESS_BATCH=${PROCESS_BATCH:-20}
MEMORY_FIRST=${MEMORY_FIRST:-10000}
MEMORY_TOTAL=${MEMORY_TOTAL:-100000}
run_dir=${RUN_DIR:-$build/run}
gets=$build/bench/gateway/gateway_gets
agent=$BENCH_AGENT

if [ "${PARLANE_BENCH_NS:-}" != 1 ]; then
  bench_need_packages snmpd:snmpd snmpget:snmp /usr/include/net-snmp/net-snmp-config.h:libsnmp-dev \
    valgrind:valgrind /usr/include/benchmark/benchmark.h:libbenchmark-dev ss:iproute2 curl:curl
  bench_say "building the benchmark targets in $build"
  [ -f "$build/build.ninja" ] || cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLANE_WERROR=ON >/dev/null
  # The runtime directory and the bench programs the build directory knows
  # (they are left out when CMake did not find net-snmp or Google Benchmark).
  targets=$(cd "$build" && ninja -t targets all |
    awk -F: '/^run\// || $1 == "bench/gateway/gateway_gets" || $1 == "bench/codec/codec_bench" {print $1}')
  (cd "$build" && nice -n 10 ninja -j2 $targets >/dev/null) || bench_die "build failed"
  [ -x "$gets" ] || bench_die "no $gets (libsnmp-dev missing when $build was configured? re-run cmake)"
  bench_enter_ns "$@"
fi

BENCH_TMP=$(mktemp -d /tmp/parlane-bench-XXXXXX)
trap bench_cleanup EXIT
ncpu=$(nproc)
all_cpus=0-$((ncpu - 1))

# Whole-process milliseconds of one command, over a batch of PROCESS_BATCH runs.
per_process_ms() {
  local t0 t1 i
  t0=$(date +%s%N)
  for i in $(seq "$PROCESS_BATCH"); do "$@" >/dev/null 2>&1 || return 1; done
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" -v n="$PROCESS_BATCH" 'BEGIN {printf "%.2f", (b - a) / 1e6 / n}'
}

# Field f of gateway_gets' line (3 gets, 4 errors, 6 us per get, 7 gets per second).
gets_field() { awk -v f="$1" '{print $f}'; }

# CPU seconds (user + system) a process has used so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }

# One throughput run of gateway_gets (side, port, clients): sets line, and cpu
# to "client/proxy/agent" microseconds of CPU per get.
measured_gets() {
  local p0 a0 p1 a1 c
  p0=$(cpu_of "$BENCH_PROXY_PID")
  a0=$(cpu_of "$BENCH_SNMPD_PID")
  c=$({ TIMEFORMAT='%U %S'; time "$gets" "$1" "$2" "$agent" "$3" -t "$THROUGHPUT_SECONDS" >"$BENCH_TMP/gets.line"; } 2>&1)
  p1=$(cpu_of "$BENCH_PROXY_PID")
  a1=$(cpu_of "$BENCH_SNMPD_PID")
  line=$(cat "$BENCH_TMP/gets.line")
  cpu=$(echo "$c $p0 $p1 $a0 $a1 $(echo "$line" | gets_field 3) $1" | awk '{
    g = $7; if (g == 0) g = 1; proxy = ($8 == "parlane") ? ($4 - $3) : 0
    printf "%.0f/%.0f/%.0f", ($1 + $2) * 1e6 / g, proxy * 1e6 / g, ($6 - $5) * 1e6 / g}')
}

# The run whose client CPU is the median, of "client/proxy/agent" texts.
median_cpu() { printf '%s\n' "$@" | sort -t/ -k1,1g | awk '{v[NR] = $0} END {print v[int((NR + 1) / 2)]}'; }

printf 'Parlane benchmarks: %s, %d CPUs, %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$ncpu" "$(uname -r)"
printf 'runtime directory %s, %d runs per figure (median)\n' "$run_dir" "$RUNS"
printf 'load average at start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
bench_start_agent
bench_start_proxy "$run_dir"
px="-p$BENCH_HTTP"
printf 'agent snmpd pid %s on %s:161; proxy pid %s on base port %s (HTTP %s) in %s\n' \
  "$BENCH_SNMPD_PID" "$agent" "$BENCH_PROXY_PID" "$BENCH_BASE" "$BENCH_HTTP" "$BENCH_RUN"

# ---------------------------------------------------------------- 1. one get
bench_header "1. one get from the command line: whole-process time (ms), $PROCESS_BATCH processes per run"
bench_show "cd $BENCH_RUN && ./pxget $px $agent $BENCH_OID_SYM"
bench_show "snmpget -v1 -c public $agent $BENCH_OID_NUM"
ours=() peer=()
for r in $(seq "$RUNS"); do
  ours+=("$(cd "$BENCH_RUN" && per_process_ms ./pxget "$px" "$agent" $BENCH_OID_SYM)")
  peer+=("$(per_process_ms snmpget -v1 -c public "$agent" $BENCH_OID_NUM)")
done
printf '   pxget runs: %s\n   snmpget runs: %s\n' "${ours[*]}" "${peer[*]}"
floor=()
for r in $(seq "$RUNS"); do floor+=("$(per_process_ms /bin/true)"); done
printf '   (the floor of any process here, /bin/true: %s ms)\n' "$(printf '%s\n' "${floor[@]}" | bench_median)"
bench_row "pxget / snmpget" ms "$(printf '%s\n' "${ours[@]}" | bench_median)" "$(printf '%s\n' "${peer[@]}" | bench_median)" le 0.5

# ---------------------------------------------------------------- 2. walks
bench_walks
bench_export

# ---------------------------------------------------------------- 3. latency
bench_header "3. gateway latency: us per get, client, proxy and agent pinned to CPU 0"
taskset -a -p -c 0 "$BENCH_PROXY_PID" >/dev/null
taskset -a -p -c 0 "$BENCH_SNMPD_PID" >/dev/null
bench_show "taskset -c 0 $gets parlane $BENCH_HTTP $agent 1 -n $LATENCY_GETS"
bench_show "taskset -c 0 $gets netsnmp 161 $agent 1 -n $LATENCY_GETS"
ours=() peer=()
for r in $(seq "$RUNS"); do
  ours+=("$(taskset -c 0 "$gets" parlane "$BENCH_HTTP" "$agent" 1 -n "$LATENCY_GETS" | gets_field 6)")
  peer+=("$(taskset -c 0 "$gets" netsnmp 161 "$agent" 1 -n "$LATENCY_GETS" | gets_field 6)")
done
bench_show "taskset -c 0 $gets http $BENCH_HTTP /cfg/SNMPDiscovery.cfg 1 -n $LATENCY_GETS   (a file, no SNMP)"
floor=()
for r in $(seq "$RUNS"); do
  floor+=("$(taskset -c 0 "$gets" http "$BENCH_HTTP" /cfg/SNMPDiscovery.cfg 1 -n "$LATENCY_GETS" | gets_field 6)")
done
taskset -a -p -c "$all_cpus" "$BENCH_PROXY_PID" >/dev/null
taskset -a -p -c "$all_cpus" "$BENCH_SNMPD_PID" >/dev/null
printf '   SNMPObj::Get runs: %s\n   snmp_synch_response runs: %s\n' "${ours[*]}" "${peer[*]}"
printf '   a file through the proxy (TCP connection and request handling, no SNMP): %s us (runs %s)\n' \
  "$(printf '%s\n' "${floor[@]}" | bench_median)" "${floor[*]}"
bench_row "SNMPObj::Get / snmp_synch_response" us/get "$(printf '%s\n' "${ours[@]}" | bench_median)" \
  "$(printf '%s\n' "${peer[@]}" | bench_median)" le 5

# ---------------------------------------------------------------- 4. throughput
for clients in 8 64; do
  bench_header "4. throughput: gets per second, $clients concurrent clients, ${THROUGHPUT_SECONDS} s per run"
  bench_show "$gets parlane $BENCH_HTTP $agent $clients -t $THROUGHPUT_SECONDS"
  bench_show "$gets netsnmp 161 $agent $clients -t $THROUGHPUT_SECONDS"
  ours=() peer=() cpu_ours=() cpu_peer=()
  for r in $(seq "$RUNS"); do
    measured_gets parlane "$BENCH_HTTP" "$clients"
    ours+=("$(echo "$line" | gets_field 7)")
    cpu_ours+=("$cpu")
    [ "$(echo "$line" | gets_field 4)" = 0 ] || printf '   (proxy run %d: %s failed gets)\n' "$r" "$(echo "$line" | gets_field 4)"
    measured_gets netsnmp 161 "$clients"
    peer+=("$(echo "$line" | gets_field 7)")
    cpu_peer+=("$cpu")
    [ "$(echo "$line" | gets_field 4)" = 0 ] || printf '   (direct run %d: %s failed gets)\n' "$r" "$(echo "$line" | gets_field 4)"
  done
  printf '   through the proxy: %s\n   direct to the agent: %s\n' "${ours[*]}" "${peer[*]}"
  printf '   CPU us per get (client / proxy / agent), median run: through the proxy %s; direct %s\n' \
    "$(median_cpu "${cpu_ours[@]}")" "$(median_cpu "${cpu_peer[@]}")"
  bench_row "throughput, $clients clients" gets/s "$(printf '%s\n' "${ours[@]}" | bench_median)" \
    "$(printf '%s\n' "${peer[@]}" | bench_median)" ge 0.5
done

# ---------------------------------------------------------------- memory
bench_header "6. memory: proxy resident size (a new proxy)"
bench_stop_proxy
bench_start_proxy "$run_dir"
printf '   proxy pid %s on base port %s (HTTP %s)\n' "$BENCH_PROXY_PID" "$BENCH_BASE" "$BENCH_HTTP"
read -r loaded files < <(bench_load_all_droplets)
startup=$(sed -n 's/.*Loading completed \[\([0-9]*\) loaded.*/\1/p' "$BENCH_RUN/proxy.out" | tail -1)
printf '   droplets loaded: %s at start-up + %s on demand, of %s files\n' "${startup:-0}" "$loaded" "$files"
sleep 1
rss_idle=$(bench_rss_kib "$BENCH_PROXY_PID")
bench_show "$gets parlane $BENCH_HTTP $agent 8 -n $MEMORY_FIRST"
"$gets" parlane "$BENCH_HTTP" "$agent" 8 -n "$MEMORY_FIRST" >/dev/null || bench_say "errors in the first $MEMORY_FIRST gets"
rss_10k=$(bench_rss_kib "$BENCH_PROXY_PID")
bench_show "$gets parlane $BENCH_HTTP $agent 8 -n $((MEMORY_TOTAL - MEMORY_FIRST))"
"$gets" parlane "$BENCH_HTTP" "$agent" 8 -n $((MEMORY_TOTAL - MEMORY_FIRST)) >/dev/null ||
  bench_say "errors in the next $((MEMORY_TOTAL - MEMORY_FIRST)) gets"
rss_100k=$(bench_rss_kib "$BENCH_PROXY_PID")
printf '   VmRSS idle, all droplets loaded: %s KiB; after %s gets: %s KiB; after %s: %s KiB\n' \
  "$rss_idle" "$MEMORY_FIRST" "$rss_10k" "$MEMORY_TOTAL" "$rss_100k"
growth=$((rss_100k - rss_10k))
bench_line "RSS idle / after $MEMORY_FIRST requests" "$rss_idle" "$rss_10k" "KiB" "-" "" "after $MEMORY_TOTAL: $rss_100k KiB"
bench_line "RSS growth $MEMORY_FIRST -> $MEMORY_TOTAL req." "$growth" "0" "KiB" "-" "= 0" \
  "$([ "$growth" -le 0 ] && echo met || echo "NOT met")"

bench_stop_proxy

# ---------------------------------------------------------------- 5. codec
bench_header "5. codec round against net-snmp's library"
codec=$build/bench/codec/codec_bench
if [ -x "$codec" ]; then
  reps=$((RUNS < 3 ? 3 : RUNS))
  bench_show "$codec --benchmark_repetitions=$reps --benchmark_report_aggregates_only=true"
  "$codec" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true >"$BENCH_TMP/codec.out" 2>&1
  # BM_<Case>_Parlane_median against BM_<Case>_NetSnmp_median, CPU time column.
  while read -r case ours; do
    peer=$(awk -v n="BM_${case}_NetSnmp_median" '$1 == n {print $4}' "$BENCH_TMP/codec.out")
    [ -n "$peer" ] && bench_row "codec $case" ns "$ours" "$peer" le 2
  done < <(awk '$1 ~ /^BM_.*_Parlane_median$/ {c = $1; sub(/^BM_/, "", c); sub(/_Parlane_median$/, "", c); print c, $4}' "$BENCH_TMP/codec.out")
  bench_show "$src/bench/codec/callgrind.sh $build"
  printf '   (codec ns: CPU time column of Google Benchmark, median)\n'
  "$src/bench/codec/callgrind.sh" "$build" >"$BENCH_TMP/callgrind.out" 2>&1
  while read -r case ours; do
    peer=$(awk -v n="$case-netsnmp" '$1 == n {print $2}' "$BENCH_TMP/callgrind.out")
    [ -n "$peer" ] && bench_row "codec $case" instr "$ours" "$peer" le 2
  done < <(awk '$1 ~ /-parlane$/ {c = $1; sub(/-parlane$/, "", c); print c, $2}' "$BENCH_TMP/callgrind.out")
else
  printf '   %s not built (needs libbenchmark-dev and libsnmp-dev)\n' "$codec"
fi

printf '\nload average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
bench_summary
