#!/usr/bin/env bash
# Builds if needed, assembles the runtime directory build/run/ and starts the
# proxy there in the foreground. When net-snmp's snmpd is available a demo agent
# is started on 127.0.0.2:161 so that the MIB browser has something to show.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
BUILD=${BUILD_DIR:-build}

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null \
   || ! dpkg-query -W libgtest-dev >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y --no-install-recommends cmake ninja-build g++ libgtest-dev libgmock-dev
fi
if ! command -v snmpd >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y --no-install-recommends snmpd snmp || echo "snmpd unavailable: no demo agent"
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
echo "Open http://localhost:$PORT/SNMP/MIB?host=127.0.0.2 (MIB browser of the demo agent)"
echo "     http://localhost:$PORT/SNMP/DISCOVERY (network discovery)"
cd "$RUN"
./parlane &
PROXY_PID=$!
trap 'kill -TERM $PROXY_PID 2>/dev/null; wait $PROXY_PID; cleanup' INT TERM
wait $PROXY_PID
