#!/usr/bin/env bash
# A pair of servers, active and standby, on one private Firebird 3 server (its own root
# folder and loopback port), the same roster of 250 simulated terminals that know both
# (zelvar-sim --server A,B), 200 reads a second all along and a terminal's collection of
# stored tickets running when the active is killed. Three switches:
#   kill:  the active (server 1) killed with SIGKILL: server 2 takes over once the lease
#          runs out; reads made meanwhile on terminals left without a server are decided
#          by their offline rules, stored, and collected by server 2. Server 1 is started
#          again and stays standby.
#   pause: the active (server 2) frozen with SIGSTOP for PAUSE seconds: server 1 takes
#          over, the terminals leave the silent server for it; resumed, server 2 writes
#          nothing (its journal's marks do not move) and is standby.
#   stop:  the active (server 1) stopped with SIGTERM: it writes its journal, gives the
#          lease back, and server 2 takes over at its next look.
# For each: the time from the event to the other server being active and to every terminal
# online on it. At the end: every stored ticket and every offline read once in HISTORICO
# and once in the monthly files of the two homes together, no passage twice, and the
# passages the terminals were shown as released in HISTORICO. Exits 1 when a check fails.
#   bench/standby_failover.sh [-n TERMINALS] [-r RATE] [-t TICKETS] [-p PAUSE_S] [-l LEASE_MS] [-b BUILD_DIR]
# Everything runs on the CPUs of ZELVAR_BENCH_CPUS (default: all). KEEP=1 keeps the work
# folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
N=250
RATE=200
TICKETS=3000
PAUSE=20
LEASE=4000
BUILD=$ROOT/build
while getopts "n:r:t:p:l:b:" o; do
  case $o in
    n) N=$OPTARG ;;
    r) RATE=$OPTARG ;;
    t) TICKETS=$OPTARG ;;
    p) PAUSE=$OPTARG ;;
    l) LEASE=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    *) echo "uso: $0 [-n terminais] [-r leituras_por_s] [-t bilhetes] [-p pausa_s] [-l concessao_ms] [-b build]" >&2
       exit 2 ;;
  esac
done
BIN=$BUILD/bin
SCRIPTS=$(cd "$BUILD/.." && pwd)/db
[ -d "$SCRIPTS" ] || SCRIPTS=$ROOT/db

WORK=$(mktemp -d)
PIDS=()
FB_PID=
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  if [ -n "$FB_PID" ]; then
    kill -KILL "$FB_PID" 2>/dev/null || true
    wait "$FB_PID" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "pasta de trabalho mantida: $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_open() { (exec 9<> "/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
PIN=()
[ -n "${ZELVAR_BENCH_CPUS:-}" ] && PIN=(taskset -c "$ZELVAR_BENCH_CPUS")
OTHERS_PIN=("${PIN[@]}")
echo "máquina: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); carga antes: $(cut -d' ' -f1-3 /proc/loadavg)"

# shellcheck source=bench/private_firebird.sh
. "$ROOT/bench/private_firebird.sh"
fb_prepare
fb_start
echo "Firebird particular: 127.0.0.1/$FB_PORT (PID $FB_PID)"
export ISC_USER=SYSDBA ISC_PASSWORD=$FB_PASSWORD
unset FIREBIRD
LOCATION=127.0.0.1/$FB_PORT:$FBROOT/db/DBACESSO.FDB
ZELVAR_DB_SCRIPTS=$SCRIPTS "$BIN/zelvar-db" create "$LOCATION" --terminals "$N" --people 200 >/dev/null
sql() { "$isql" -q "$LOCATION"; }
value() { echo "SET HEADING OFF; $1" | sql | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
LINK_PORT=$(free_port)
COMMAND_PORT=$(free_port)
CONTROL_PORT=$(free_port)
echo "UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '$LINK_PORT', PORTACONTROLADOR = '$((COMMAND_PORT - 1))'; COMMIT;" | sql >/dev/null
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/site.key"

# Two homes: the same database, the same site key; each server on a loopback address of
# its own (one computer stands for two), its own health port.
declare -A HEALTH_PORT ADDRESS SRV_PID
for s in 1 2; do
  h=$WORK/home$s
  mkdir -p "$h"
  ADDRESS[$s]=127.0.0.$s
  HEALTH_PORT[$s]=$(free_port)
  printf '[Config_BD]\r\nStringConexao=%s\r\n' "$LOCATION" > "$h/Portix.ini"
  printf '[Connection]\nUser=SYSDBA\nPassword=%s\n[Health]\nPort=%s\n[Link]\nListenAddress=%s\n[Control]\nListenAddress=%s\n[Failover]\nServer=%s\nLeaseMs=%s\n' \
    "$FB_PASSWORD" "${HEALTH_PORT[$s]}" "${ADDRESS[$s]}" "${ADDRESS[$s]}" "$s" "$LEASE" > "$h/zelvar.ini"
  cp "$WORK/site.key" "$h/site.key"
  chmod 600 "$h/zelvar.ini" "$h/site.key"
done

health() { curl -s -m 1 "http://127.0.0.1:${HEALTH_PORT[$1]}/health" 2>/dev/null || true; }
field() { grep -o "\"$1\":[^,}]*" <<< "$2" | cut -d: -f2 | tr -d '"'; }
start_server() {
  "${PIN[@]}" "$BIN/zelvar" --home "$WORK/home$1" --headless >> "$WORK/server$1.log" 2>&1 &
  SRV_PID[$1]=$!
  PIDS+=("$!")
  local limite=$(($(now_ms) + 30000))
  until [ -n "$(field role "$(health "$1")")" ]; do
    kill -0 "${SRV_PID[$1]}" 2>/dev/null || { echo "o servidor $1 parou:"; tail -20 "$WORK/server$1.log"; exit 1; }
    [ "$(now_ms)" -lt "$limite" ] || { echo "o servidor $1 não respondeu"; exit 1; }
    sleep 0.05
  done
}
# Milliseconds from $2 (ms) until server $1 says `field` $3 is $4, at most $5 ms; -1 past it.
wait_for() {
  local limite=$(($2 + $5)) v
  while [ "$(now_ms)" -lt "$limite" ]; do
    v=$(field "$3" "$(health "$1")")
    if [ "$v" = "$4" ]; then echo $(($(now_ms) - $2)); return; fi
    sleep 0.05
  done
  echo -1
}

# Milliseconds from $2 until server $1 has at least $3 terminals online, at most $4 ms.
wait_online() {
  local limite=$(($2 + $4)) v
  while [ "$(now_ms)" -lt "$limite" ]; do
    v=$(field online "$(health "$1")")
    if [ -n "$v" ] && [ "$v" -ge "$3" ]; then echo $(($(now_ms) - $2)); return; fi
    sleep 0.05
  done
  echo -1
}
NINETY=$((N * 9 / 10))

start_server 1
[ "$(wait_for 1 "$(now_ms)" role active 10000)" -ge 0 ] || { echo "o servidor 1 não ficou ativo"; exit 1; }
start_server 2
sleep 1
[ "$(field role "$(health 2)")" = standby ] || { echo "o servidor 2 não está em espera"; exit 1; }
# A command to the standby: answered with what it is, and nothing done.
STANDBY_ANSWER=$(python3 - "${ADDRESS[2]}" "$COMMAND_PORT" <<'PY'
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5)
s.sendall(b"0\r")
answer = b""
while not answer.endswith(b"\r"):
    chunk = s.recv(200)
    if not chunk:
        break
    answer += chunk
print(answer.decode("cp1252").strip())
PY
)
echo "servidor 1 ativo, servidor 2 em espera; a porta de comandos do servidor 2 responde: $STANDBY_ANSWER"

# The fleet: every terminal reads except the last, which collects. Generated people pass
# every terminal; the load reads the first 198, the collector's tickets are person 199's
# and the reads made on terminals left without a server person 200's.
"$BIN/zelvar-db" fleet "$LOCATION" | grep -v '^#' | sed 's/$/;pass=200/' > "$WORK/fleet.txt"
COLLECTOR=$(tail -n 1 "$WORK/fleet.txt" | cut -d';' -f1)
CARDS=$(seq 100001 100198 | paste -sd, -)
TICKET_CARD=100199
OFFLINE_CARD=100200
DURATION=$((PAUSE + 100))
QT_LOGGING_RULES="zelvar.sim.info=false;zelvar.link.warning=false" "${PIN[@]}" "$BIN/zelvar-sim" \
  --site-key-file "$WORK/site.key" --server "${ADDRESS[1]}:$LINK_PORT,${ADDRESS[2]}:$LINK_PORT" \
  --fleet "$WORK/fleet.txt" --control-port "$CONTROL_PORT" --load --rate "$RATE" --duration "$DURATION" \
  --cards "$CARDS" > "$WORK/load.txt" 2> "$WORK/sim.log" &
SIM_PID=$!
PIDS+=("$SIM_PID")
limite=$(($(now_ms) + 90000))
until grep -q 'load starts' "$WORK/sim.log" 2>/dev/null; do
  kill -0 "$SIM_PID" 2>/dev/null || { echo "o simulador parou:"; tail -20 "$WORK/sim.log"; exit 1; }
  [ "$(now_ms)" -lt "$limite" ] || { echo "a carga não começou"; exit 1; }
  sleep 0.1
done
grep 'load starts' "$WORK/sim.log"
exec 4<> "/dev/tcp/127.0.0.1/$CONTROL_PORT"
sim() { echo "$*" >&4; IFS= read -r -t 10 SIM_ANSWER <&4; }
# Terminals whose link is up (identified by a server that serves them), from the simulator.
linked() {
  local n=0 l i
  echo list >&4
  for ((i = 0; i < N; i++)); do
    IFS= read -r -t 10 l <&4 || break
    [[ "$l" == *" connected "* ]] && n=$((n + 1))
  done
  echo $n
}
# Milliseconds from $1 until every terminal's link is up, at most $2 ms.
wait_linked() {
  local limite=$(($1 + $2))
  while [ "$(now_ms)" -lt "$limite" ]; do
    if [ "$(linked)" -ge "$N" ]; then echo $(($(now_ms) - $1)); return; fi
    sleep 0.05
  done
  echo -1
}
# The collector goes away and stores its tickets, one a minute from 2026-12-01.
sim "disconnect $COLLECTOR"
awk -v n="$TICKETS" -v c="$COLLECTOR" -v k="$TICKET_CARD" 'BEGIN {
  for (i = 0; i < n; i++)
    printf "offline-ticket %d 10 %s %s\n", c, k, strftime("%Y-%m-%dT%H:%M", mktime("2026 12 01 00 00 00") + 60 * i)
}' > "$WORK/tickets.txt"
exec 3<> "/dev/tcp/127.0.0.1/$CONTROL_PORT"
cat "$WORK/tickets.txt" >&3 &
stored=$(head -n "$TICKETS" <&3 | grep -c '^ok' || true)
exec 3>&-
[ "$stored" -eq "$TICKETS" ] || { echo "simulador aceitou $stored de $TICKETS bilhetes"; exit 1; }
sleep 8

# --- kill: the collection starts, and the active dies in the middle of it.
sim "connect $COLLECTOR"
sleep 0.3
t_kill=$(now_ms)
kill -KILL "${SRV_PID[1]}"
wait "${SRV_PID[1]}" 2>/dev/null || true
# Reads on terminals left without a server: their offline rules decide, they store them.
offline_reads=0
sleep 0.3
for n in $(seq 1 25); do
  sim "state $n"
  grep -q '"online":false' <<< "$SIM_ANSWER" || continue
  sim "read $n $OFFLINE_CARD"
  [ "$SIM_ANSWER" = ok ] && offline_reads=$((offline_reads + 1))
done
kill_active=$(wait_for 2 "$t_kill" role active 20000)
kill_linked=$(wait_linked "$t_kill" 30000)
kill_ninety=$(wait_online 2 "$t_kill" "$NINETY" 30000)
kill_online=$(wait_online 2 "$t_kill" "$N" 30000)
echo "kill -9 do ativo: servidor 2 ativo em ${kill_active} ms, os $N terminais ligados a ele em ${kill_linked} ms, $NINETY em operação em ${kill_ninety} ms, todos (coletas terminadas) em ${kill_online} ms; $offline_reads leituras off-line durante a troca"
start_server 1
sleep 1
[ "$(field role "$(health 1)")" = standby ] || { echo "o servidor 1 reiniciado não está em espera"; exit 1; }
sleep 5

# --- pause: the active frozen; its journal's marks (terminals -4 and -3) must not move.
marks() { echo "SET HEADING OFF; SELECT TERMINAL || ':' || BILHETE FROM BILHETES_COLETADOS WHERE TERMINAL IN (-4, -3) ORDER BY TERMINAL;" | sql | tr -d ' ' | grep -v '^$' | paste -sd' ' -; }
t_stop=$(now_ms)
kill -STOP "${SRV_PID[2]}"
pause_active=$(wait_for 1 "$t_stop" role active 20000)
pause_online=$(wait_online 1 "$t_stop" "$N" $((PAUSE * 1000)))
sleep $(( (t_stop + PAUSE * 1000 - $(now_ms)) / 1000 > 0 ? (t_stop + PAUSE * 1000 - $(now_ms)) / 1000 : 0 ))
marks_before=$(marks)
t_cont=$(now_ms)
kill -CONT "${SRV_PID[2]}"
pause_standby=$(wait_for 2 "$t_cont" role standby 10000)
sleep 10
marks_after=$(marks)
echo "SIGSTOP de ${PAUSE} s do ativo: servidor 1 ativo em ${pause_active} ms, $N terminais nele em ${pause_online} ms; o antigo ativo, retomado, em espera em ${pause_standby} ms; marcas dele antes [$marks_before] depois [$marks_after]"

# --- stop: the planned switch back.
t_term=$(now_ms)
kill -TERM "${SRV_PID[1]}"
stop_active=$(wait_for 2 "$t_term" role active 20000)
stop_online=$(wait_online 2 "$t_term" "$N" 30000)
wait "${SRV_PID[1]}" 2>/dev/null || true
echo "SIGTERM do ativo: servidor 2 ativo em ${stop_active} ms, $N terminais nele em ${stop_online} ms"

# --- The end of the load, and the journal of the active in the database.
wait "$SIM_PID" 2>/dev/null || true
REPORT=$(tail -n 1 "$WORK/load.txt")
echo "carga: $REPORT"
limite=$(($(now_ms) + 60000))
until h=$(health 2); [ "$(field historySpool "$h")" = 0 ] && [ "$(field pendingTickets "$h")" = 0 ]; do
  [ "$(now_ms)" -lt "$limite" ] || { echo "o diário do servidor 2 não esvaziou: $h"; break; }
  sleep 0.2
done
kill -TERM "${SRV_PID[2]}"
wait "${SRV_PID[2]}" 2>/dev/null || true

# --- Checks.
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FALHOU: $1"; fail=1; fi; }
tickets_db=$(value "SELECT COUNT(*) || ' ' || COUNT(DISTINCT DATAHORA) FROM HISTORICO WHERE CRACHA = '0000000000$TICKET_CARD';")
offline_db=$(value "SELECT COUNT(*) FROM HISTORICO WHERE CRACHA = '0000000000$OFFLINE_CARD';")
twice=$(value "SELECT COUNT(*) FROM (SELECT TERMINAL, CRACHA, DATAHORA FROM HISTORICO GROUP BY 1, 2, 3 HAVING COUNT(*) > 1);")
passages=$(value "SELECT COUNT(*) FROM HISTORICO WHERE ESTADO = 'L' AND CRACHA NOT IN ('0000000000$TICKET_CARD', '0000000000$OFFLINE_CARD');")
refused_rows=$(value "SELECT COUNT(*) FROM HISTORICO WHERE ESTADO <> 'L' AND CRACHA NOT IN ('0000000000$TICKET_CARD', '0000000000$OFFLINE_CARD');")
cat "$WORK"/home*/Korvel/*Acessos.txt > "$WORK/monthly.txt" 2>/dev/null || : > "$WORK/monthly.txt"
file_tickets=$(grep -c "$TICKET_CARD" "$WORK/monthly.txt" || true)
file_offline=$(grep -c "$OFFLINE_CARD" "$WORK/monthly.txt" || true)
# Within a home, no line twice; across the two homes, a ticket whose answer was lost at
# the kill is in both files (each server wrote the line of what it collected).
file_twice=0
for f in "$WORK"/home*/Korvel/*Acessos.txt; do
  file_twice=$((file_twice + $(sort "$f" | uniq -d | wc -l)))
done
both_homes=$(sort "$WORK/monthly.txt" | uniq -d | wc -l)
released='?'
[[ "$REPORT" =~ released\ ([0-9]+) ]] && released=${BASH_REMATCH[1]}
echo "HISTORICO: bilhetes do coletor $tickets_db (esperados $TICKETS), leituras off-line $offline_db (feitas $offline_reads), passagens liberadas $passages (liberações vistas pelo simulador: $released; giros não efetuados $refused_rows), linhas em dobro $twice"
echo "arquivos mensais: bilhetes do coletor $file_tickets, leituras off-line $file_offline, linhas em dobro num arquivo $file_twice, nos dois $both_homes"
check "cada bilhete do coletor uma vez no HISTORICO" '[ "$tickets_db" = "$TICKETS $TICKETS" ]'
# Refused by the offline rules (no offline list), they make no history row: the monthly
# file has them.
check "cada leitura off-line da troca coletada" '[ "$file_offline" -ge "$offline_reads" ] && [ "$offline_db" -le "$offline_reads" ]'
check "a porta de comandos do servidor em espera diz que está em espera" '[[ "$STANDBY_ANSWER" == 11\;Servidor\ 2\ em\ espera* ]]'
check "nenhuma passagem em dobro" '[ "$twice" = 0 ]'
check "cada bilhete coletado nos arquivos mensais, nenhum duas vezes no mesmo" '[ "$file_tickets" -ge "$TICKETS" ] && [ "$file_twice" = 0 ]'
check "kill -9: todos os terminais atendidos pelo outro servidor em até 10 s" '[ "$kill_linked" -ge 0 ] && [ "$kill_linked" -le 10000 ]'
check "kill -9: todos em operação no outro servidor, coletas terminadas" '[ "$kill_online" -ge 0 ]'
check "SIGSTOP: o outro servidor assumiu" '[ "$pause_active" -ge 0 ]'
check "SIGSTOP: o antigo ativo ficou em espera" '[ "$pause_standby" -ge 0 ]'
check "SIGSTOP: o antigo ativo não gravou nada" '[ "$marks_before" = "$marks_after" ]'
check "SIGTERM: o outro servidor assumiu" '[ "$stop_active" -ge 0 ] && [ "$stop_online" -ge 0 ]'
echo "carga depois: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $fail
