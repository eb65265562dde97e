#!/usr/bin/env bash
# Builds if needed, assembles the runtime directory build/run/ and starts the
# proxy there in the foreground. When net-snmp's snmpd is available a demo agent
# is started on 127.0.0.2:161 so that the MIB browser has something to show.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
BUILD=${BUILD_DIR:-build}

# What the build needs (the OID tree files are generated from the MIB modules
# of Debian's pysnmp packages), and the demo agent.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev python3 python3-pysnmp4
          python3-pysnmp4-mibs libsnmp-base snmpd snmp nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"
fi
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD"

RUN=$ROOT/$BUILD/run
AGENT_PID=
cleanup() { [ -n "$AGENT_PID" ] && kill "$AGENT_PID" 2>/dev/null || true; }
trap cleanup EXIT

if command -v snmpd >/dev/null; then
  AGENT=$ROOT/$BUILD/demo-agent
  mkdir -p "$AGENT/persist"
  cat > "$AGENT/snmpd.conf" <<CONF
rocommunity public  127.0.0.0/8
rwcommunity private 127.0.0.0/8 .1.3.6.1.2.1.1
psyscontact  admin@example.org
psysname     parlane-demo
psyslocation lab
sysservices  72
dontLogTCPWrappersConnects yes
[snmp] persistentDir $AGENT/persist
CONF
  snmpd -f -C -c "$AGENT/snmpd.conf" -m '' -I -smux,mteTrigger,mteTriggerConf \
        -p "$AGENT/snmpd.pid" -Lf "$AGENT/snmpd.log" udp:127.0.0.2:161 &
  AGENT_PID=$!
  echo "Demo agent: 127.0.0.2:161 (community public, private for the system group)"
fi

PORT=$(( ${BASE_PORT:-1996} > 1023 ? ${BASE_PORT:-1996} + 2 : 1998 ))
echo "Runtime directory: $RUN"
echo "Open http://localhost:$PORT/ (start page: enter an agent, e.g. 127.0.0.2)"
echo "     http://localhost:$PORT/SNMP/MIB?Host=127.0.0.2 (MIB browser of the demo agent)"
echo "     http://localhost:$PORT/SNMP/DISCOVERY (network discovery)"
echo "     http://localhost:$PORT/SNMP/TRAPS?port=1162 (live traps sent to UDP port 1162)"
echo "     http://localhost:$PORT/SNMP/EXPORT?target=127.0.0.2&module=if_mib (metrics for Prometheus)"
echo "     http://localhost:$PORT/metrics (the proxy's own metrics)"
cd "$RUN"
./parlane &
PROXY_PID=$!
trap 'kill -TERM $PROXY_PID 2>/dev/null; wait $PROXY_PID; cleanup' INT TERM
wait $PROXY_PID
