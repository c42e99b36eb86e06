#!/usr/bin/env bash
# Online access benchmark: a real server (embedded database, the demo site plus generated
# turnstiles and people) and zelvar-sim in load mode on loopback.
#   1. read-to-release latency (p50, p99; ticket sent to release received) with 10 and
#      250 terminals at 20 and 200 reads per second;
#   2. sustained passages: reads pushed as fast as the server takes them on 250
#      terminals, and the HISTORICO rows of online passages committed per second;
#   3. the floor on this machine: one access procedure call, one history insert and
#      commit (zelvar-access-floor).
#   4. with -c N: the web console's cost, read-to-release at 250 terminals and 200 reads per
#      second with the console on, alternately without pages open and with N (bench/
#      console_clients.py: N live feeds reading everything, as open pages do), three times
#      (ZELVAR_BENCH_ROUNDS).
#   bench/online_access.sh [-d SECONDS] [-p PEOPLE] [-b BUILD_DIR] [-o latency|throughput|floor|console]
#                          [-n "10 250"] [-r "20 200"] [-P] [-a] [-c N]
# -n, -r: the fleets (10 or 250 terminals) and the rates offered of the latency runs.
# -P: the server's profile (perf) during the sustained run, and during each latency run
#     when -o latency is given; its top entries printed.
# Each load run also gives the server's CPU time (user and system) from the start of the
# load to its end, per read released: "CPU per decision".
# -a: latency and sustained runs twice, alternating, with the link's frames authenticated
#     (the site key, as shipped) and without (no key, unverified terminals allowed).
# On a machine of more than two cores the server (and the floor) run pinned to two of them
# (ZELVAR_BENCH_SERVER_CPUS, default 0,1) and the simulator on the others, so figures
# compare with a two-core machine; ZELVAR_BENCH_SERVER_CPUS=none turns it off.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
DURATION=20
PEOPLE=2000
BUILD=$ROOT/build
ONLY=
PROFILE=
BOTH=
AUTH=on
CONSOLE=
FLEETS="10 250"
RATES="20 200"
while getopts "d:p:b:o:n:r:Pac:" o; do
  case $o in
    d) DURATION=$OPTARG ;;
    p) PEOPLE=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    o) ONLY=$OPTARG ;;
    n) FLEETS=$OPTARG ;;
    r) RATES=$OPTARG ;;
    P) PROFILE=1 ;;
    a) BOTH=1 ;;
    c) CONSOLE=$OPTARG ;;
    *) echo "uso: $0 [-d segundos] [-p pessoas] [-b build] [-o latency|throughput|floor] [-n frotas] [-r taxas] [-P] [-a] [-c páginas]" >&2; exit 2 ;;
  esac
done
. "$ROOT/bench/site_common.sh"
pin_server_and_sim


# Terminal numbers are one byte: the demo site keeps 1..11, so 244 generated turnstiles
# (12..255) and six demo turnstiles make the 250.
"$BIN/zelvar-db" create "$WORK/BASE.FDB" --demo --terminals 244 --people "$PEOPLE" >/dev/null
# The person turns the turnstile as soon as it opens (pass=0).
"$BIN/zelvar-db" fleet "$WORK/BASE.FDB" | grep -v '^#' | sed 's/$/;pass=0/' > "$WORK/all.txt"
grep -E '^(1|2|3|7|8|10);' "$WORK/all.txt" > "$WORK/demo.txt"
tail -n 244 "$WORK/all.txt" > "$WORK/generated.txt"
head -n 10 "$WORK/generated.txt" > "$WORK/fleet10.txt"
cat "$WORK/demo.txt" "$WORK/generated.txt" > "$WORK/fleet250.txt"
# Generated people pass every terminal without limits.
CARDS=$(seq 100001 $((100000 + PEOPLE)) | paste -sd, -)

KEY=$(cat "$WORK/site.key")
fresh_site() {
  # A fresh site: its database and nothing the previous run left waiting.
  rm -f "$WORK/DBACESSO.FDB" "$WORK"/journal.jsonl*
  cp "$WORK/BASE.FDB" "$WORK/DBACESSO.FDB"
  point_site_at_work
  # Authentication off: no key, and terminals accepted without one.
  if [ "$AUTH" = on ]; then
    echo "$KEY" > "$WORK/site.key"; chmod 600 "$WORK/site.key"; rm -f "$WORK/zelvar.ini"
    SIM_KEY=(--site-key-file "$WORK/site.key")
  else
    rm -f "$WORK/site.key"; printf '[Link]\nAllowUnverifiedTerminals=true\n' > "$WORK/zelvar.ini"
    SIM_KEY=()
  fi
  # The console on, on a port of this run, for the runs that measure its cost.
  if [ -n "$CONSOLE" ]; then printf '[Console]\nPort=%s\n' "$CONSOLE_PORT" >> "$WORK/zelvar.ini"; fi
}

start_server() {
  : > "$WORK/server.log"
  "${SERVER_PIN[@]}" "$BIN/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
  SRV_PID=$!
  until grep -q 'Comunicação iniciada' "$WORK/server.log"; do
    kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
    sleep 0.02
  done
}

stop_server() {
  kill -TERM "$SRV_PID"; wait "$SRV_PID" 2>/dev/null || true; SRV_PID=
}

# Online passages in HISTORICO: rows, and the span from the first to the last in ms.
online_rows() {
  echo "SELECT COUNT(*), DATEDIFF(MILLISECOND FROM MIN(DATAHORA) TO MAX(DATAHORA)) FROM HISTORICO WHERE ORIGEM = 'T';" |
    "$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB" | awk 'NF == 2 && $1 ~ /^[0-9]+$/ {print $1, $2}'
}

# The server's CPU time so far (user and system), in ms.
server_cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$SRV_PID/stat"
}

# One load run: FLEET RATE [PROFILE]; prints the simulator's report line and the history
# rows; CPU_MS is the server's CPU from the start of the load to its end.
# CONSOLE_CLIENTS pages of the console read its live feed meanwhile (CLIENTS: what they got).
load_run() {
  fresh_site
  start_server
  CLI_PID=
  CLIENTS=
  if [ "${CONSOLE_CLIENTS:-0}" -gt 0 ]; then
    "${SIM_PIN[@]}" python3 "$ROOT/bench/console_clients.py" --port "$CONSOLE_PORT" \
      --clients "$CONSOLE_CLIENTS" --user bench --password bench-senha > "$WORK/clients.txt" 2>&1 &
    CLI_PID=$!
    until grep -q '^connected' "$WORK/clients.txt"; do
      kill -0 "$CLI_PID" 2>/dev/null || { echo "as páginas falharam:"; cat "$WORK/clients.txt"; exit 1; }
      sleep 0.05
    done
  fi
  QT_LOGGING_RULES="zelvar.sim.info=false" \
    "${SIM_PIN[@]}" "$BIN/zelvar-sim" "${SIM_KEY[@]}" --server "127.0.0.1:$PORT" --fleet "$1" --no-stdin --load --rate "$2" \
    --duration "$DURATION" --tick 5 --cards "$CARDS" \
    > "$WORK/load.txt" 2> "$WORK/sim.log" &
  SIM_PID=$!
  PERF_PID=
  until grep -q 'load starts' "$WORK/sim.log" 2>/dev/null; do
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.01
  done
  local cpu0
  cpu0=$(server_cpu_ms)
  if [ -n "${3:-}" ]; then
    perf record -q -g -o "$WORK/perf.data" -p "$SRV_PID" 2>/dev/null &
    PERF_PID=$!
  fi
  wait "$SIM_PID" || { echo "o simulador falhou:"; tail -20 "$WORK/sim.log"; exit 1; }
  SIM_PID=
  CPU_MS=$(awk -v a="$cpu0" -v b="$(server_cpu_ms)" 'BEGIN { print b - a }')
  if [ -n "$PERF_PID" ]; then kill -INT "$PERF_PID"; wait "$PERF_PID" 2>/dev/null || true; fi
  if [ -n "$CLI_PID" ]; then
    kill -TERM "$CLI_PID"; wait "$CLI_PID" 2>/dev/null || true
    CLIENTS=$(tail -n 1 "$WORK/clients.txt")
  fi
  # The server's CPU time so far (user and system), in seconds.
  SERVER_CPU=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$SRV_PID/stat")
  stop_server
  REPORT=$(tail -n 1 "$WORK/load.txt")
  ROWS=$(online_rows)
}

# "p50 X, p90 Y, p99 Z, max W" out of the report line.
field() { sed -E "s/.*$1 ([0-9.]+).*/\1/" <<< "$REPORT"; }
# The server's CPU per read released, in ms.
cpu_per_decision() {
  awk -v c="$CPU_MS" -v r="$(field released)" 'BEGIN { if (r > 0) printf "%.3f", c / r; else print "-" }'
}
show_profile() {
  perf report -i "$WORK/perf.data" --stdio --no-children --sort dso 2>/dev/null | grep -E '^ +[0-9]' | head -12
  perf report -i "$WORK/perf.data" --stdio --no-children --sort sym 2>/dev/null | grep -E '^ +[0-9]' | head -25
}

if [ -n "$CONSOLE" ]; then
  # A port the system says is free now (this run's other ports are only likely to be).
  CONSOLE_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf 'bench-senha\n' | "$BIN/zelvarctl" console-user --home "$WORK" bench >/dev/null
  ONLY=console
  echo "console web: 250 terminais, 200 leituras/s, $DURATION s por rodada; sem páginas e com $CONSOLE, alternados"
  printf '%-7s %-8s %-8s %-9s %-10s %-10s %-10s %-12s %s\n' pages reads released unanswered "p50 ms" "p99 ms" "max ms" "server cpu s" "feed"
  for _ in $(seq "${ZELVAR_BENCH_ROUNDS:-3}"); do
    for pages in 0 "$CONSOLE"; do
      CONSOLE_CLIENTS=$pages load_run "$WORK/fleet250.txt" 200
      printf '%-7s %-8s %-8s %-9s %-10s %-10s %-10s %-12s %s\n' "$pages" "$(field reads)" "$(field released)" \
        "$(field unanswered)" "$(field p50)" "$(field p99)" "$(field max)" "$SERVER_CPU" "${CLIENTS:--}"
    done
  done
fi

MODES=(on)
[ -n "$BOTH" ] && MODES=(on off)
[ -n "$BOTH" ] && echo "authentication (auth): on, the site key; off, no key"

if [ -z "$ONLY" ] || [ "$ONLY" = latency ]; then
  LATENCY_PROFILE=
  [ "$ONLY" = latency ] && LATENCY_PROFILE=$PROFILE
  printf '%-5s %-10s %-8s %-8s %-9s %-8s %-10s %-10s %-10s %-10s %-13s %s\n' auth terminals "reads/s" reads released refused unanswered "p50 ms" "p99 ms" "max ms" "history rows" "CPU/decision ms"
  for n in $FLEETS; do
    for rate in $RATES; do
      for AUTH in "${MODES[@]}"; do
        load_run "$WORK/fleet$n.txt" "$rate" "$LATENCY_PROFILE"
        printf '%-5s %-10s %-8s %-8s %-9s %-8s %-10s %-10s %-10s %-10s %-13s %s\n' "$AUTH" "$n" "$rate" \
          "$(field reads)" "$(field released)" "$(field refused)" "$(field unanswered)" \
          "$(field p50)" "$(field p99)" "$(field max)" "${ROWS%% *}" "$(cpu_per_decision)"
        [ -n "$LATENCY_PROFILE" ] && show_profile
      done
    done
  done
fi

if [ -z "$ONLY" ] || [ "$ONLY" = throughput ]; then
  for AUTH in "${MODES[@]}"; do
  load_run "$WORK/fleet250.txt" 100000 "$PROFILE"
  read -r rows span <<< "$ROWS"
  echo "sustained, 250 terminals, auth $AUTH: $REPORT; server CPU per decision $(cpu_per_decision) ms"
  awk -v r="$rows" -v s="$span" -v d="$DURATION" 'BEGIN {
    printf "history: %d online passages committed in %.1f s: %.0f per second\n", r, s / 1000, (s > 0 ? r * 1000 / s : 0)
  }'
  done
  AUTH=on
  [ -n "$PROFILE" ] && show_profile
fi

if [ -z "$ONLY" ] || [ "$ONLY" = floor ]; then
  fresh_site
  "${SERVER_PIN[@]}" "$BIN/zelvar-access-floor" "$WORK/DBACESSO.FDB" 1000
fi
