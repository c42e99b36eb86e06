#!/usr/bin/env bash
# Start-up with offline lists: a generated site of N turnstiles, every one keeping an
# offline list (HAB_LISTA_OFF) of the same P people, a real server (embedded database)
# and zelvar-sim on loopback. For each build given, alternating, R times:
#   - the time from the server's start to every terminal in polling (each terminal has
#     then taken its list), and from the simulator's start;
#   - the server's resident memory then (VmRSS) and its peak (VmHWM);
# and, as the floor of the same run, the same start-up with the lists off (the first build).
#   bench/offline_list_startup.sh [-n TERMINALS] [-p PEOPLE] [-r ROUNDS] [-s] [-b BUILD_DIR]...
# -s: lists that differ: half the people (those of even number) are taken off the first
#     terminal, so its list is not the others' and those people are looked at one by one.
# With no -b, build/. On a machine of more than two cores the server runs pinned to two of
# them (ZELVAR_BENCH_SERVER_CPUS, default 0,1) and the simulator on the others;
# ZELVAR_BENCH_SERVER_CPUS=none turns it off.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
N=250
PEOPLE=10000
ROUNDS=3
BUILDS=()
SPLIT=
while getopts "n:p:r:sb:" o; do
  case $o in
    n) N=$OPTARG ;;
    p) PEOPLE=$OPTARG ;;
    r) ROUNDS=$OPTARG ;;
    s) SPLIT=1 ;;
    b) BUILDS+=("$(cd "$OPTARG" && pwd)") ;;
    *) echo "uso: $0 [-n terminais] [-p pessoas] [-r rodadas] [-b build]..." >&2; exit 2 ;;
  esac
done
[ ${#BUILDS[@]} -gt 0 ] || BUILDS=("$ROOT/build")
BUILD=${BUILDS[0]}
. "$ROOT/bench/site_common.sh"
pin_server_and_sim


"$BIN/zelvar-db" create "$WORK/BASE.FDB" --terminals "$N" --people "$PEOPLE" >/dev/null
"$BIN/zelvar-db" fleet "$WORK/BASE.FDB" > "$WORK/fleet.txt"
echo "UPDATE TERMINAIS SET HAB_LISTA_OFF = 'S'; COMMIT;" | "$isql" -q -user SYSDBA "$WORK/BASE.FDB"
# The rows deleted are swept at once (a full read collects their old versions), not left
# to the first read of the server.
[ -z "$SPLIT" ] || echo "DELETE FROM TERMINAIS_PEDESTRES WHERE MOD(CODPEDESTRE, 2) = 0 AND CODTERMINAL =
  (SELECT MIN(CODTERMINAL) FROM TERMINAIS WHERE EMOPERACAO = 'S'); COMMIT;
  SELECT COUNT(*) FROM TERMINAIS_PEDESTRES; COMMIT;" |
  "$isql" -q -user SYSDBA "$WORK/BASE.FDB" >/dev/null

# One start-up: BUILD_DIR LISTS(S|N); prints "server-to-polling sim-to-polling rss-kB hwm-kB".
startup() {
  rm -f "$WORK/DBACESSO.FDB"
  cp "$WORK/BASE.FDB" "$WORK/DBACESSO.FDB"
  point_site_at_work
  [ "$2" = S ] || echo "UPDATE TERMINAIS SET HAB_LISTA_OFF = 'N'; COMMIT;" |
    "$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB"
  : > "$WORK/server.log"
  local inicio comeco fim
  inicio=$(date +%s.%N)
  "${SERVER_PIN[@]}" "$1/bin/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
  SRV_PID=$!
  until grep -q 'Comunicação iniciada' "$WORK/server.log"; do
    kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:" >&2; tail -20 "$WORK/server.log" >&2; exit 1; }
    sleep 0.01
  done
  comeco=$(date +%s.%N)
  "${SIM_PIN[@]}" "$1/bin/zelvar-sim" --site-key-file "$WORK/site.key" --server "127.0.0.1:$PORT" \
    --fleet "$WORK/fleet.txt" --no-stdin > "$WORK/sim.log" 2>&1 &
  SIM_PID=$!
  while [ "$(grep -c 'em operação (polling)' "$WORK/server.log" || true)" -lt "$N" ]; do
    kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:" >&2; tail -20 "$WORK/server.log" >&2; exit 1; }
    sleep 0.01
  done
  fim=$(date +%s.%N)
  local rss hwm
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$SRV_PID/status")
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$SRV_PID/status")
  kill -TERM "$SRV_PID"; wait "$SRV_PID" 2>/dev/null || true; SRV_PID=
  kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; SIM_PID=
  awk -v a="$inicio" -v c="$comeco" -v b="$fim" -v r="$rss" -v h="$hwm" \
    'BEGIN { printf "%.2f %.2f %.1f %.1f\n", b - a, b - c, r / 1024, h / 1024 }'
}

[ -z "$SPLIT" ] || echo "lists that differ: half the people off the first terminal"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %-44s %-6s %-22s %-22s %-10s %s\n' round build lists "server start to polling" \
  "sim start to polling" "RSS MB" "peak RSS MB"
for r in $(seq 1 "$ROUNDS"); do
  for b in "${BUILDS[@]}"; do
    read -r total sim rss hwm <<< "$(startup "$b" S)"
    printf '%-4s %-44s %-6s %-22s %-22s %-10s %s\n' "$r" "$b" on "$total s" "$sim s" "$rss" "$hwm"
  done
  read -r total sim rss hwm <<< "$(startup "${BUILDS[0]}" N)"
  printf '%-4s %-44s %-6s %-22s %-22s %-10s %s\n' "$r" "${BUILDS[0]} (floor)" off "$total s" "$sim s" "$rss" "$hwm"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
