#!/usr/bin/env bash
# Offline collection benchmark: T stored tickets on each of N simulated terminals
# (count-driven firmware) are collected by a real server with an embedded database when
# the terminals connect. Prints the time from the start of communication, and from the
# first terminal's connection, to the last ticket acknowledged, tickets per second, and checks that every ticket is once in the monthly
# file and once in HISTORICO.
#   bench/offline_collection.sh [-n TERMINALS] [-t TICKETS_PER_TERMINAL] [-b BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
N=1
T=10000
BUILD=$ROOT/build
while getopts "n:t:b:" o; do
  case $o in
    n) N=$OPTARG ;;
    t) T=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    *) echo "uso: $0 [-n terminais] [-t bilhetes por terminal] [-b build]" >&2; exit 2 ;;
  esac
done
. "$ROOT/bench/site_common.sh"
pin_server_and_sim

"$BIN/zelvar-db" create "$WORK/DBACESSO.FDB" --demo --terminals "$N" >/dev/null
# The generated terminals (count-driven), not the demo ones.
"$BIN/zelvar-db" fleet "$WORK/DBACESSO.FDB" | grep -v '^#' | tail -n "$N" > "$WORK/fleet.txt"
point_site_at_work

# Badge 1001 (a demo person), one ticket a minute from 2026-01-01 on each terminal.
cut -d';' -f1 "$WORK/fleet.txt" | awk -v t="$T" '{
  for (i = 0; i < t; i++) {
    s = mktime("2026 01 01 00 00 00") + 60 * i
    printf "offline-ticket %d 10 1001 %s\n", $1, strftime("%Y-%m-%dT%H:%M", s)
  }
}' > "$WORK/tickets.txt"
TOTAL=$((N * T))

CPORT=$((PORT + 20))
"${SIM_PIN[@]}" "$BIN/zelvar-sim" --site-key-file "$WORK/site.key" --server "127.0.0.1:$PORT" --fleet "$WORK/fleet.txt" --no-stdin \
  --control-port "$CPORT" > "$WORK/sim.log" 2>&1 &
SIM_PID=$!
until grep -q 'control on' "$WORK/sim.log"; do sleep 0.05; done
# The tickets go in through the control port, each answered "ok".
exec 3<> "/dev/tcp/127.0.0.1/$CPORT"
cat "$WORK/tickets.txt" >&3 &
head -n "$TOTAL" <&3 | grep -c '^ok' > "$WORK/stored.txt" || true
exec 3>&-
[ "$(cat "$WORK/stored.txt")" -eq "$TOTAL" ] || { echo "simulador guardou $(cat "$WORK/stored.txt") de $TOTAL"; exit 1; }

"${SERVER_PIN[@]}" "$BIN/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
SRV_PID=$!
until grep -q 'Comunicação iniciada' "$WORK/server.log"; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.02
done
inicio=$(date +%s.%N)
# The simulator tries its connection again every couple of seconds, so the first terminal
# may connect a while after the port opened: the collection is also timed from then.
conectou=
collected() { grep -o '[0-9]* bilhete(s) off-line coletado(s)' "$WORK/server.log" | awk '{s += $1} END {print s + 0}'; }
until [ "$(collected)" -ge "$TOTAL" ]; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  if [ -z "$conectou" ] && grep -q 'link: Vexa [0-9]* (.*) conectado' "$WORK/server.log"; then
    conectou=$(date +%s.%N)
  fi
  sleep 0.01
done
fim=$(date +%s.%N)
[ -n "$conectou" ] || conectou=$inicio
kill -TERM "$SRV_PID"; wait "$SRV_PID" 2>/dev/null || true; SRV_PID=

linhas=$(cat "$WORK"/Korvel/*Acessos.txt | wc -l)
repetidas=$(cat "$WORK"/Korvel/*Acessos.txt | sort | uniq -d | wc -l)
historico=$(echo "SELECT COUNT(*), COUNT(DISTINCT TERMINAL || ' ' || DATAHORA) FROM HISTORICO WHERE ORIGEM = 'C';" |
  "$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB" | awk 'NF == 2 && $1 ~ /^[0-9]+$/ {print $1 " rows, " $2 " distinct"}')
awk -v n="$N" -v t="$T" -v a="$inicio" -v c="$conectou" -v b="$fim" -v l="$linhas" -v r="$repetidas" -v h="$historico" 'BEGIN {
  printf "terminals                 %d\n", n
  printf "stored tickets            %d (%d each)\n", n * t, t
  printf "collection                %.2f s\n", b - a
  printf "tickets per second        %.0f\n", n * t / (b - a)
  printf "from the first connection %.2f s, %.0f tickets per second\n", b - c, n * t / (b - c)
  printf "monthly file              %d lines, %d repeated\n", l, r
  printf "history                   %s\n", h
}'
