# lib.sh: pieces shared by bench/run.sh and bench/profile.sh (sourced, not run).
#
# A benchmark owns what it starts: one net-snmp agent on a loopback address of
# its own and one proxy in a temporary copy of the runtime directory on a free
# base port. Both are recorded by PID and stopped by PID in bench_cleanup,
# which the caller installs as its EXIT trap. Traffic goes to 127.0.0.x only;
# the scripts re-run themselves in a private network namespace (bench_enter_ns).

BENCH_AGENT=${BENCH_AGENT:-127.0.0.130}
BENCH_OID_NUM=1.3.6.1.2.1.1.1.0
BENCH_OID_SYM=sysDescr.0
BENCH_PIDS=""
BENCH_TMP=""
BENCH_RESULTS=()

bench_say() { printf '%s\n' "$*" >&2; }
bench_die() { bench_say "error: $*"; exit 2; }

# Re-runs the calling script ($@ = its arguments) inside a new network
# namespace that has only loopback, unless it already runs in one.
bench_enter_ns() {
  if [ "${PARLANE_BENCH_NS:-}" = 1 ]; then return 0; fi
  [ "$(id -u)" = 0 ] || bench_die "run as root (a private network namespace is needed)"
  exec unshare -n env PARLANE_BENCH_NS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$BENCH_SCRIPT" "$@"
}

# Installs the Debian packages named (by the commands they bring) when missing.
# Runs before the namespace is entered: apt-get needs the network.
bench_need_packages() {
  local missing="" pair cmd pkg
  for pair in "$@"; do
    cmd=${pair%%:*}
    pkg=${pair#*:}
    case $cmd in
      /*) [ -e "$cmd" ] || missing="$missing $pkg" ;;
      *) command -v "$cmd" >/dev/null 2>&1 || missing="$missing $pkg" ;;
    esac
  done
  [ -z "$missing" ] && return 0
  [ "${PARLANE_BENCH_NS:-}" = 1 ] && bench_die "missing packages:$missing (install them outside the namespace)"
  bench_say "installing:$missing"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}

# Builds the targets named when the build directory lacks them.
bench_build() {
  local build=$1 src=$2
  shift 2
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLANE_WERROR=ON >/dev/null
  fi
  nice -n 10 cmake --build "$build" -j2 --target "$@" >/dev/null
}

bench_cleanup() {
  local pid
  for pid in $BENCH_PIDS; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  BENCH_PIDS=""
  [ -n "$BENCH_TMP" ] && rm -rf "$BENCH_TMP"
  return 0
}

# A base port B with B (udp, tcp), B+1 and B+2 (tcp) free now; never 1996-1998.
bench_free_base_port() {
  local b=$((20000 + ($$ % 400) * 100)) used
  used=$(ss -Hltun 2>/dev/null | awk '{print $5}' | sed 's/.*://')
  while [ $b -lt 64000 ]; do
    if ! printf '%s\n' $used | grep -qxE "$b|$((b + 1))|$((b + 2))"; then
      echo $b
      return 0
    fi
    b=$((b + 3))
  done
  bench_die "no free base port"
}

# Starts snmpd on $BENCH_AGENT:161 (the test agent's configuration) and waits
# until it answers. Sets BENCH_SNMPD_PID.
bench_start_agent() {
  local dir=$BENCH_TMP/agent i
  mkdir -p "$dir/persist"
  cat >"$dir/snmpd.conf" <<CONF
rocommunity public  127.0.0.0/8
rwcommunity private 127.0.0.0/8 .1.3.6.1.2.1.1
psyscontact  admin@example.org
psysname     agent-bench
psyslocation lab
sysservices  72
dontLogTCPWrappersConnects yes
[snmp] persistentDir $dir/persist
CONF
  snmpd -f -C -c "$dir/snmpd.conf" -m '' -I -smux,mteTrigger,mteTriggerConf \
    -p "$dir/snmpd.pid" -Lf "$dir/snmpd.log" "udp:$BENCH_AGENT:161" </dev/null >/dev/null 2>&1 &
  BENCH_SNMPD_PID=$!
  BENCH_PIDS="$BENCH_PIDS $BENCH_SNMPD_PID"
  for i in $(seq 100); do
    if snmpget -v1 -c public -t 0.3 -r 0 -On "$BENCH_AGENT:161" $BENCH_OID_NUM >/dev/null 2>&1; then return 0; fi
    kill -0 "$BENCH_SNMPD_PID" 2>/dev/null || bench_die "snmpd ended (see $dir/snmpd.log)"
    sleep 0.1
  done
  bench_die "snmpd does not answer on $BENCH_AGENT"
}

# Copies the runtime directory $1 to a temporary one and starts the proxy there
# on a free base port, with the command prefix ${BENCH_PROXY_WRAP} (e.g. strace).
# Sets BENCH_RUN, BENCH_BASE, BENCH_HTTP, BENCH_PROXY_PID.
bench_start_proxy() {
  local rundir=$1 i
  BENCH_RUN=$BENCH_TMP/run
  rm -rf "$BENCH_RUN"
  cp -a "$rundir" "$BENCH_RUN"
  rm -f "$BENCH_RUN/http.log" "$BENCH_RUN/Droplets/index"
  BENCH_BASE=$(bench_free_base_port)
  BENCH_HTTP=$((BENCH_BASE + 2))
  (cd "$BENCH_RUN" && BASE_PORT=$BENCH_BASE exec ${BENCH_PROXY_WRAP:-} ./parlane </dev/null >proxy.out 2>&1) &
  BENCH_PROXY_PID=$!
  BENCH_PIDS="$BENCH_PROXY_PID $BENCH_PIDS"
  for i in $(seq 600); do
    grep -q "Proxy ready to serve requests." "$BENCH_RUN/proxy.out" 2>/dev/null && return 0
    kill -0 "$BENCH_PROXY_PID" 2>/dev/null || bench_die "the proxy ended (see $BENCH_RUN/proxy.out)"
    sleep 0.1
  done
  bench_die "the proxy did not get ready"
}

# Stops the proxy started last (by PID) and waits for it.
bench_stop_proxy() {
  kill "$BENCH_PROXY_PID" 2>/dev/null
  wait "$BENCH_PROXY_PID" 2>/dev/null
  BENCH_PIDS=$(printf '%s\n' $BENCH_PIDS | grep -vx "$BENCH_PROXY_PID" | tr '\n' ' ')
}

# One HTTP request line to the proxy; prints the reply.
bench_http() {
  exec 3<>"/dev/tcp/127.0.0.1/$BENCH_HTTP" || return 1
  printf '%s\n' "$1" >&3
  cat <&3
  exec 3<&-
}

# Brings every droplet in: a request for each URL droplet of the index (which
# calls the services of the others). Prints "loaded of files".
bench_load_all_droplets() {
  local name
  bench_http "GET /SNMP/MIB?Host=$BENCH_AGENT" >/dev/null
  bench_http "GET /BATCH/SNMP_Get/$BENCH_AGENT/$BENCH_OID_SYM=&community=public" >/dev/null
  for name in $(grep -o '^/[A-Za-z_/-]*' "$BENCH_RUN/Droplets/index" | sort -u); do
    bench_http "GET $name/$BENCH_AGENT/$BENCH_OID_SYM=&community=public" >/dev/null
  done
  echo "$(grep -c "Loaded on demand\|Loaded droplet" "$BENCH_RUN/proxy.out") $(ls "$BENCH_RUN"/Droplets/*.dll | wc -l)"
}

# Resident size of a process in KiB.
bench_rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# Median of the numbers on standard input.
bench_median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Milliseconds since the epoch, with fractions.
bench_now_ms() { echo $(($(date +%s%N) / 1000)) | awk '{printf "%.3f", $1 / 1000}'; }

# ---------------------------------------------------------------- figures

bench_header() { printf '\n== %s\n' "$*"; }
bench_show() { printf '   $ %s\n' "$*"; }

# bench_line LABEL OURS PEER UNIT RATIO TARGET VERDICT: one line of the
# summary, printed now and kept for bench_summary.
bench_line() {
  BENCH_RESULTS+=("$(printf '%-34s %12s %12s %-10s %6s  %-7s %s' "$@")")
  printf '  -> %s\n' "${BENCH_RESULTS[-1]}"
}

# bench_row LABEL UNIT OURS PEER TARGET_KIND TARGET  (kind: le = ratio at most, ge = at least,
# none = no target, the figure is only timed)
bench_row() {
  local label=$1 unit=$2 ours=$3 peer=$4 kind=$5 target=$6 ratio verdict sign="<="
  ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN {if (b + 0 == 0) print "nan"; else printf "%.2f", a / b}')
  verdict=$(awk -v r="$ratio" -v k="$kind" -v t="$target" 'BEGIN {
    if (r == "nan") print "?"; else if (k == "none") print "timed";
    else if (k == "le") print (r <= t ? "met" : "NOT met"); else print (r >= t ? "met" : "NOT met")}')
  [ "$kind" = ge ] && sign=">="
  [ "$kind" = none ] && sign="" && target="-"
  bench_line "$label" "$ours" "$peer" "$unit" "$ratio" "$sign $target" "$verdict"
}

# The lines kept by bench_line, under a heading (medians of RUNS runs).
bench_summary() {
  bench_header "Summary (medians of $RUNS runs; ratio = Parlane / peer)"
  printf '%-34s %12s %12s %-10s %6s  %-7s %s\n' measure Parlane peer unit ratio target verdict
  printf '%s\n' "${BENCH_RESULTS[@]}"
}

# ---------------------------------------------------------------- full walks

# Milliseconds that a command takes as a whole process; its output goes to
# the file $1.
bench_walk_ms() {
  local out=$1 t0 t1
  shift
  t0=$(date +%s%N)
  "$@" >"$out" 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

# Full walks of the agent, RUNS rounds, each round the four in turn so that
# all see the same machine: pxwalk (version 1) and snmpwalk -v1, then
# pxwalk -v2c (get-bulk through the proxy) and snmpbulkwalk -v2c, each tool
# with its own number of variables per get-bulk (the proxy's 50,
# snmpbulkwalk's 10). Needs bench_start_agent and bench_start_proxy. Adds
# three rows: version 1 against snmpwalk, 2c against snmpbulkwalk and 2c
# against version 1. A walk that fails is reported and leaves its rows out.
bench_walks() {
  local px="-p$BENCH_HTTP" agent=$BENCH_AGENT r n failed=0
  local v1=() snmpwalk=() v2c=() bulkwalk=() counts
  bench_header "2. full walk: whole-process time (ms) and variables, SNMP versions 1 and 2c"
  bench_show "cd $BENCH_RUN && ./pxwalk $px $agent"
  bench_show "snmpwalk -v1 -c public -On $agent .1"
  bench_show "cd $BENCH_RUN && ./pxwalk -v2c $px $agent"
  bench_show "snmpbulkwalk -v2c -c public -On $agent .1"
  for r in $(seq "$RUNS"); do
    v1+=("$(cd "$BENCH_RUN" && bench_walk_ms "$BENCH_TMP/pxwalk1.out" ./pxwalk "$px" "$agent")")
    snmpwalk+=("$(bench_walk_ms "$BENCH_TMP/snmpwalk.out" snmpwalk -v1 -c public -On "$agent" .1)")
    v2c+=("$(cd "$BENCH_RUN" && bench_walk_ms "$BENCH_TMP/pxwalk2c.out" ./pxwalk -v2c "$px" "$agent")")
    bulkwalk+=("$(bench_walk_ms "$BENCH_TMP/snmpbulkwalk.out" snmpbulkwalk -v2c -c public -On "$agent" .1)")
    counts=()
    for n in pxwalk1 pxwalk2c; do counts+=("$(grep -c "^type	" "$BENCH_TMP/$n.out")"); done
    for n in snmpwalk snmpbulkwalk; do counts+=("$(grep -c '^\.' "$BENCH_TMP/$n.out")"); done
    printf '   run %d: pxwalk %s ms, %s variables; snmpwalk %s ms, %s; pxwalk -v2c %s ms, %s; snmpbulkwalk %s ms, %s\n' \
      "$r" "${v1[-1]}" "${counts[0]}" "${snmpwalk[-1]}" "${counts[2]}" "${v2c[-1]}" "${counts[1]}" \
      "${bulkwalk[-1]}" "${counts[3]}"
    if ! grep -q '^type	Counter64$' "$BENCH_TMP/pxwalk2c.out"; then
      printf '   (run %d: no Counter64 in the output of pxwalk -v2c: did the proxy walk in version 1?)\n' "$r"
    fi
    for n in pxwalk1 pxwalk2c; do
      if grep -q '^Exception: \|^Error: ' "$BENCH_TMP/$n.out"; then
        printf '   (%s of run %d failed: %s)\n' "$n" "$r" "$(grep -m1 '^Exception: \|^Error: ' "$BENCH_TMP/$n.out")"
        failed=1
      fi
    done
  done
  if [ "$failed" = 1 ]; then
    bench_line "full walks" "-" "-" ms "-" "" "not measured: a walk failed"
    return
  fi
  bench_row "pxwalk / snmpwalk, v1" ms "$(printf '%s\n' "${v1[@]}" | bench_median)" \
    "$(printf '%s\n' "${snmpwalk[@]}" | bench_median)" le 1.0
  bench_row "pxwalk -v2c / snmpbulkwalk -v2c" ms "$(printf '%s\n' "${v2c[@]}" | bench_median)" \
    "$(printf '%s\n' "${bulkwalk[@]}" | bench_median)" le 0.7
  bench_row "pxwalk -v2c / pxwalk -v1" ms "$(printf '%s\n' "${v2c[@]}" | bench_median)" \
    "$(printf '%s\n' "${v1[@]}" | bench_median)" le 0.3
}

# ---------------------------------------------------------------- exporter

# The exporter's scrape of the if_mib module (ifTable and ifXTable through
# get-bulk, written for Prometheus) beside net-snmp's snmpbulkwalk of the
# same two tables, whole processes (curl against two snmpbulkwalk), RUNS
# rounds taking turns. Needs bench_start_agent and bench_start_proxy. Adds
# one row, timed only.
bench_export() {
  local agent=$BENCH_AGENT r ours=() theirs=() failed=0
  local url="http://127.0.0.1:$BENCH_HTTP/SNMP/EXPORT?target=$agent&module=if_mib"
  bench_header "2b. exporter: a scrape of module if_mib against snmpbulkwalk of its two tables (ms)"
  bench_show "curl -s -f '$url'"
  bench_show "snmpbulkwalk -v2c -c public -On $agent .1.3.6.1.2.1.2.2; snmpbulkwalk -v2c -c public -On $agent .1.3.6.1.2.1.31.1.1"
  for r in $(seq "$RUNS"); do
    ours+=("$(bench_walk_ms "$BENCH_TMP/scrape.out" curl -s -f "$url")")
    theirs+=("$(bench_walk_ms "$BENCH_TMP/tables.out" sh -c "snmpbulkwalk -v2c -c public -On $agent .1.3.6.1.2.1.2.2 && snmpbulkwalk -v2c -c public -On $agent .1.3.6.1.2.1.31.1.1")")
    printf '   run %d: scrape %s ms, %s series; snmpbulkwalk %s ms, %s variables\n' "$r" "${ours[-1]}" \
      "$(grep -c '^[a-z]' "$BENCH_TMP/scrape.out")" "${theirs[-1]}" "$(grep -c '^\.' "$BENCH_TMP/tables.out")"
    grep -q '^if_hc_in_octets_total' "$BENCH_TMP/scrape.out" || failed=1
  done
  if [ "$failed" = 1 ]; then
    bench_line "exporter scrape, if_mib" "-" "-" ms "-" "" "not measured: a scrape failed"
    return
  fi
  bench_row "scrape if_mib / snmpbulkwalk x2" ms "$(printf '%s\n' "${ours[@]}" | bench_median)" \
    "$(printf '%s\n' "${theirs[@]}" | bench_median)" none -
}
