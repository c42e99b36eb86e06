#!/usr/bin/env bash
# Whole-server benchmark on a generated site: N simulated turnstiles connect to a real
# server over loopback, with an embedded database. Prints
#   - the time from the server's start to every terminal in polling,
#   - the server's CPU (percent of one core) while every terminal idles in polling,
#   - the server's resident memory,
#   - the driver's time from a terminal event to the start of its visit (p50, p99).
#   bench/site_idle.sh [-n TERMINALS] [-s IDLE_SECONDS] [-b BUILD_DIR] [-q]
# -q: the server reads no SIGUSR1 (a build from before the driver reported its figures).
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
N=250
IDLE=30
BUILD=$ROOT/build
REPORT=1
while getopts "n:s:b:q" o; do
  case $o in
    n) N=$OPTARG ;;
    s) IDLE=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    q) REPORT= ;;
    *) echo "uso: $0 [-n terminais] [-s segundos] [-b build]" >&2; exit 2 ;;
  esac
done
. "$ROOT/bench/site_common.sh"
pin_server_and_sim

"$BIN/zelvar-db" create "$WORK/DBACESSO.FDB" --terminals "$N" >/dev/null
"$BIN/zelvar-db" fleet "$WORK/DBACESSO.FDB" > "$WORK/fleet.txt"
point_site_at_work

inicio=$(date +%s.%N)
"${SERVER_PIN[@]}" "$BIN/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
SRV_PID=$!
# The terminals connect once the server listens, as they do at a site that is up.
until grep -q 'Comunicação iniciada' "$WORK/server.log"; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.02
done
sleep 0.2
comeco=$(date +%s.%N)
"${SIM_PIN[@]}" "$BIN/zelvar-sim" --site-key-file "$WORK/site.key" --server "127.0.0.1:$PORT" --fleet "$WORK/fleet.txt" --no-stdin \
  > "$WORK/sim.log" 2>&1 &
SIM_PID=$!
while [ "$(grep -c 'em operação (polling)' "$WORK/server.log" || true)" -lt "$N" ]; do
  if ! kill -0 "$SRV_PID" 2>/dev/null; then
    echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1
  fi
  sleep 0.02
done
fim=$(date +%s.%N)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# The driver's figures of the start-up, then a fresh period for the idle one.
sleep 1
[ -z "$REPORT" ] || kill -USR1 "$SRV_PID"
s0=$(ticks "$SRV_PID"); m0=$(ticks "$SIM_PID"); t0=$(date +%s.%N)
sleep "$IDLE"
s1=$(ticks "$SRV_PID"); m1=$(ticks "$SIM_PID"); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$SRV_PID/status")
[ -z "$REPORT" ] || kill -USR1 "$SRV_PID"
sleep 0.5

kill -TERM "$SRV_PID"
wait "$SRV_PID" 2>/dev/null || true
SRV_PID=

awk -v n="$N" -v a="$inicio" -v c="$comeco" -v b="$fim" -v s0="$s0" -v s1="$s1" -v m0="$m0" -v m1="$m1" \
    -v t0="$t0" -v t1="$t1" -v hz="$hz" -v rss="$rss" 'BEGIN {
  printf "terminals                 %d\n", n
  printf "server start to listening %.2f s\n", c - a
  printf "connect to all polling    %.2f s\n", b - c
  printf "server CPU idle           %.2f %% of one core (%.0f s)\n", 100 * (s1 - s0) / hz / (t1 - t0), t1 - t0
  printf "simulator CPU idle        %.2f %% of one core\n", 100 * (m1 - m0) / hz / (t1 - t0)
  printf "server RSS                %.1f MB\n", rss / 1024
}'
grep -o 'Desempenho:.*' "$WORK/server.log" | head -2 |
  sed '1s/^/driver, start-up: /; 2s/^/driver, idle:     /' || true
