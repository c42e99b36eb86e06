#!/usr/bin/env bash
# Journal drain benchmark: a real server (embedded database, the demo site) starts with
# TICKETS stored tickets waiting in its journal (HOME/journal.jsonl as the server writes it:
# one JSON record per line with its key "batch:seq"; Ana and Bruno in turn on terminal 2)
# and writes them into the database off the event loop. Prints the tickets written per
# second, from the start's log line about them until /health says none waits, and the
# longest time /health took to answer meanwhile (polled every 50 ms).
#   bench/pending_drain.sh [-n TICKETS] [-b BUILD_DIR] [-P]
# -P: the server's profile during the drain (perf), its top entries printed.
# On a machine of more than two cores the server runs pinned to two of them
# (ZELVAR_BENCH_SERVER_CPUS, default 0,1), so figures compare with a two-core machine;
# ZELVAR_BENCH_SERVER_CPUS=none turns it off.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
TICKETS=10000
BUILD=$ROOT/build
PROFILE=
while getopts "n:b:P" o; do
  case $o in
    n) TICKETS=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    P) PROFILE=1 ;;
    *) echo "uso: $0 [-n bilhetes] [-b build] [-P]" >&2; exit 2 ;;
  esac
done
. "$ROOT/bench/site_common.sh"
pin_server_and_sim

echo "carga antes: $(uptime)"

"$BIN/zelvar-db" create "$WORK/DBACESSO.FDB" --demo >/dev/null
point_site_at_work
HEALTH=$((PORT + 20))
printf '[Health]\nPort=%s\n' "$HEALTH" > "$WORK/zelvar.ini"

# The journal, one batch with rising keys, a second between tickets.
BATCH=$(cat /proc/sys/kernel/random/uuid)
awk -v n="$TICKETS" -v batch="$BATCH" 'BEGIN {
  for (i = 0; i < n; i++) {
    t = 6 * 3600 + i
    printf "{\"key\":\"%s:%d\",\"lane\":\"T\",\"row\":{", batch, i + 1
    printf "\"cracha\":\"%s\",\"codErro\":0,\"codHorario\":0,\"codPedestre\":0,\"codVeiculo\":null,", (i % 2 ? "0000000000001002" : "0000000000001001")
    printf "\"dataHora\":\"2026-01-04T%02d:%02d:%02d.000\",\"dedutivoOffLine\":false,", int(t / 3600) % 24, int(t / 60) % 60, t % 60
    printf "\"empPedestre\":0,\"estado\":\"L\",\"informarMonitor\":true,\"liberadoMestre\":\"\",\"localVisita\":0,"
    printf "\"msgErro\":\"\",\"numLeitor\":0,\"origem\":\"\",\"sentido\":\"E\",\"tabela\":0,\"terminal\":2,"
    printf "\"tipoAcesso\":\"\",\"tipoPedestre\":\"\"},\"terminal\":2}\n"
  }
}' > "$WORK/journal.jsonl"
now_ms() { date +%s%3N; }
: > "$WORK/server.log"
"${SERVER_PIN[@]}" "$BIN/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
SRV_PID=$!
PERF_PID=
if [ -n "$PROFILE" ]; then
  perf record -q -g -o "$WORK/perf.data" -p "$SRV_PID" 2>/dev/null &
  PERF_PID=$!
fi

# /health every 50 ms until the drain's last line; its slowest answer while the drain ran.
START= END= SLOWEST=0 ANSWERS=0
while [ -z "$END" ]; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  if [ -z "$START" ] && grep -q 'registro(s) de antes desta partida' "$WORK/server.log"; then
    START=$(now_ms)
  fi
  if [ -n "$START" ]; then
    took=$(curl -s -o "$WORK/health.json" -m 10 -w '%{time_total}' "http://127.0.0.1:$HEALTH/health" || echo 10)
    ms=$(awk -v s="$took" 'BEGIN { printf "%d", s * 1000 + 0.5 }')
    ANSWERS=$((ANSWERS + 1))
    [ "$ms" -gt "$SLOWEST" ] && SLOWEST=$ms
    if grep -q '"pendingTickets":0[,}]' "$WORK/health.json" 2>/dev/null; then
      END=$(now_ms)
      break
    fi
  fi
  sleep 0.05
done
if [ -n "$PERF_PID" ]; then kill -INT "$PERF_PID"; wait "$PERF_PID" 2>/dev/null || true; fi
kill -TERM "$SRV_PID"; wait "$SRV_PID" 2>/dev/null || true; SRV_PID=

grep -iE 'diário' "$WORK/server.log" | sed 's/^/servidor: /' || true
ROWS=$(echo "SELECT COUNT(*) FROM HISTORICO WHERE ORIGEM = 'C';" |
  "$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB" | awk '$1 ~ /^[0-9]+$/ {print $1}')
awk -v r="$ROWS" -v n="$TICKETS" -v a="$START" -v b="$END" -v s="$SLOWEST" -v q="$ANSWERS" 'BEGIN {
  d = (b - a) / 1000
  printf "drain: %d of %d tickets in HISTORICO, %.2f s: %.0f tickets/s\n", r, n, d, (d > 0 ? r / d : 0)
  printf "/health during the drain: %d answers, slowest %d ms\n", q, s
}'
echo "carga depois: $(uptime)"
if [ -n "$PROFILE" ]; then
  perf report -i "$WORK/perf.data" --stdio --no-children --sort dso 2>/dev/null | grep -E '^ +[0-9]' | head -12
  perf report -i "$WORK/perf.data" --stdio --no-children --sort sym 2>/dev/null | grep -E '^ +[0-9]' | head -20
fi
