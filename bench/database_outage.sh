#!/usr/bin/env bash
# Database outage demonstration: a real server on a private Firebird 3 server (its own root
# folder and loopback port), reads on several simulated terminals all along and a terminal
# with thousands of stored tickets collected during each outage. Two phases:
#   pause: Firebird stopped with SIGSTOP for PAUSE seconds, then SIGCONT;
#   kill:  Firebird killed with SIGKILL and started again (same root, same port) after
#          KILL seconds.
# Throughout: /health polled every 200 ms (its answer time, "degraded" during the outage,
# "ok" after), every read timed from the read leaving the terminal to its answer on the
# display (its state polled on the simulator's control port every 10 ms, so each figure is
# an upper bound), and, after the database is back, the time until reads are released
# again. At the end: every passage and stored ticket once in HISTORICO and every ticket
# once in the monthly file, in order, and nothing left on the terminals. Prints a table of
# the figures; exits 1 when a check fails.
#   bench/database_outage.sh [-n TERMINALS] [-t TICKETS] [-p PAUSE_S] [-k KILL_S]
#                            [-o pause|kill|both] [-i INTERVAL_MS] [-b BUILD_DIR]
# -n: terminals reading (10); -t: stored tickets on each collecting terminal (3000);
# -i: pause between the answer shown and the next read on a terminal (250 ms).
# The server runs pinned to CPUs 0,1 (ZELVAR_BENCH_SERVER_CPUS, "none" turns it off) and the
# simulator and Firebird on the others. KEEP=1 keeps the work folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
N=10
TICKETS=3000
PAUSE=60
KILLED=60
PHASES=both
INTERVAL=250
BUILD=$ROOT/build
while getopts "n:t:p:k:o:i:b:" o; do
  case $o in
    n) N=$OPTARG ;;
    t) TICKETS=$OPTARG ;;
    p) PAUSE=$OPTARG ;;
    k) KILLED=$OPTARG ;;
    o) PHASES=$OPTARG ;;
    i) INTERVAL=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    *) echo "uso: $0 [-n terminais] [-t bilhetes] [-p pausa_s] [-k morto_s] [-o pause|kill|both] [-i intervalo_ms] [-b build]" >&2
       exit 2 ;;
  esac
done
case $PHASES in pause|kill|both) ;; *) echo "fase desconhecida: $PHASES" >&2; exit 2 ;; esac
BIN=$BUILD/bin
# The database scripts of the same tree as the build.
SCRIPTS=$(cd "$BUILD/.." && pwd)/db
[ -d "$SCRIPTS" ] || SCRIPTS=$ROOT/db

WORK=$(mktemp -d)
HOME_DIR=$WORK/home
FB_PID= SRV_PID= SIM_PID= DRIVER_PID= HEALTH_PID=
cleanup() {
  [ -n "$DRIVER_PID" ] && kill "$DRIVER_PID" 2>/dev/null || true
  [ -n "$HEALTH_PID" ] && kill "$HEALTH_PID" 2>/dev/null || true
  [ -n "$SRV_PID" ] && kill "$SRV_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  if [ -n "$FB_PID" ]; then
    kill -CONT "$FB_PID" 2>/dev/null || true
    kill -KILL "$FB_PID" 2>/dev/null || true
    wait "$FB_PID" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "pasta de trabalho mantida: $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
event() { echo "$(now_ms) $*" >> "$WORK/events.log"; }
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_open() { (exec 9<> "/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

SERVER_PIN=()
OTHERS_PIN=()
CPUS=$(nproc)
if [ "${ZELVAR_BENCH_SERVER_CPUS:-}" != none ] && [ "$CPUS" -gt 2 ] && command -v taskset >/dev/null; then
  SERVER_PIN=(taskset -c "${ZELVAR_BENCH_SERVER_CPUS:-0,1}")
  OTHERS_PIN=(taskset -c "2-$((CPUS - 1))")
  echo "servidor fixado nas CPUs ${ZELVAR_BENCH_SERVER_CPUS:-0,1}, simulador e Firebird em 2-$((CPUS - 1)) (de $CPUS)"
fi
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "carga antes: $LOAD_BEFORE"

# --- The private Firebird server: its own root folder (configuration, lock files, security
# database with a random SYSDBA password) and a loopback port nobody else uses.
# shellcheck source=bench/private_firebird.sh
. "$ROOT/bench/private_firebird.sh"
fb_prepare
fb_start
echo "Firebird particular: 127.0.0.1/$FB_PORT, raiz $FBROOT (PID $FB_PID)"

# --- The site on it, and the server's home.
export ISC_USER=SYSDBA ISC_PASSWORD=$FB_PASSWORD
unset FIREBIRD
LOCATION=127.0.0.1/$FB_PORT:$FBROOT/db/site.fdb
# The readers, one terminal for the script's own reads, and one collector per phase.
EXTRA=3
ZELVAR_DB_SCRIPTS=$SCRIPTS "$BIN/zelvar-db" create "$LOCATION" --demo --terminals $((N + EXTRA)) --people 200 >/dev/null
sql() { "$isql" -q "$LOCATION"; }
mkdir -p "$HOME_DIR"
LINK_PORT=$(free_port)
COMMAND_PORT=$(free_port)
HEALTH_PORT=$(free_port)
CONTROL_PORT=$(free_port)
echo "UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '$LINK_PORT', PORTACONTROLADOR = '$((COMMAND_PORT - 1))'; COMMIT;" | sql >/dev/null
# The last generated person has a personal message: shown in place of the released lines
# only while the server's own connection to the database works.
MESSAGE_CARD=100200
echo "INSERT INTO MENSAGENS (CODMENSAGEM, LINHA1, LINHA2) VALUES (900, 'BEM VINDO', 'PESSOA 200');
INSERT INTO MENSAGEM_PEDESTRE (CODMENSAGEM, CODPEDESTRE, DATAINICIO, DATAFIM)
  SELECT 900, CODIGO, '2026-01-01', '2030-12-31' FROM PEDESTRES WHERE CRACHA LIKE '%$MESSAGE_CARD';
COMMIT;" | sql >/dev/null
printf '[Config_BD]\r\nStringConexao=%s\r\n' "$LOCATION" > "$HOME_DIR/Portix.ini"
printf '[Connection]\nUser=SYSDBA\nPassword=%s\n[Health]\nPort=%s\n' "$FB_PASSWORD" "$HEALTH_PORT" > "$HOME_DIR/zelvar.ini"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$HOME_DIR/site.key"
chmod 600 "$HOME_DIR/zelvar.ini" "$HOME_DIR/site.key"
DEADLINE_MS=1500

# The generated turnstiles: the first N read, the next one takes the script's own reads, the
# last two collect (one per phase). The person passes 200 ms after the release.
"$BIN/zelvar-db" fleet "$LOCATION" | grep -v '^#' | tail -n $((N + EXTRA)) | sed 's/$/;pass=200/' > "$WORK/fleet.txt"
READERS=$(head -n "$N" "$WORK/fleet.txt" | cut -d';' -f1 | paste -sd, -)
PROBE=$(sed -n "$((N + 1))p" "$WORK/fleet.txt" | cut -d';' -f1)
COLLECT_PAUSE=$(tail -n 2 "$WORK/fleet.txt" | head -n 1 | cut -d';' -f1)
COLLECT_KILL=$(tail -n 1 "$WORK/fleet.txt" | cut -d';' -f1)
# Generated people pass every terminal without limits; the stored tickets are Ana's (1001).
CARDS=$(seq 100001 100199 | paste -sd, -)

QT_LOGGING_RULES="zelvar.sim.info=false" "${OTHERS_PIN[@]}" "$BIN/zelvar-sim" --site-key-file "$HOME_DIR/site.key" \
  --server "127.0.0.1:$LINK_PORT" --fleet "$WORK/fleet.txt" --no-stdin --control-port "$CONTROL_PORT" \
  > "$WORK/sim.log" 2>&1 &
SIM_PID=$!
until grep -q 'control on' "$WORK/sim.log" 2>/dev/null; do
  kill -0 "$SIM_PID" 2>/dev/null || { echo "o simulador parou:"; tail -20 "$WORK/sim.log"; exit 1; }
  sleep 0.05
done

# The collecting terminals stay away until their outage, each with its stored tickets: one a
# minute, from 2026-12-01 (pause) and 2026-12-10 (kill).
{
  echo "disconnect $COLLECT_PAUSE"
  echo "disconnect $COLLECT_KILL"
  # Only the collector of a phase that runs holds tickets.
  awk -v n="$TICKETS" -v a="$COLLECT_PAUSE" -v b="$COLLECT_KILL" -v p="$PHASES" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (p != "kill")
        printf "offline-ticket %d 10 1001 %s\n", a, strftime("%Y-%m-%dT%H:%M", mktime("2026 12 01 00 00 00") + 60 * i)
      if (p != "pause")
        printf "offline-ticket %d 10 1001 %s\n", b, strftime("%Y-%m-%dT%H:%M", mktime("2026 12 10 00 00 00") + 60 * i)
    }
  }'
} > "$WORK/tickets.txt"
COMMANDS=$(wc -l < "$WORK/tickets.txt")
exec 3<> "/dev/tcp/127.0.0.1/$CONTROL_PORT"
cat "$WORK/tickets.txt" >&3 &
stored=$(head -n "$COMMANDS" <&3 | grep -c '^ok' || true)
exec 3>&-
[ "$stored" -eq "$COMMANDS" ] || { echo "simulador aceitou $stored de $COMMANDS comandos"; exit 1; }

# One control connection for the script's own commands.
exec 4<> "/dev/tcp/127.0.0.1/$CONTROL_PORT"
sim() { echo "$*" >&4; IFS= read -r -t 10 SIM_ANSWER <&4; }
stored_on() { sim "state $1"; grep -o '"storedTickets":[0-9]*' <<< "$SIM_ANSWER" | cut -d: -f2; }

"${SERVER_PIN[@]}" "$BIN/zelvar" --home "$HOME_DIR" --headless --start > "$WORK/server.log" 2>&1 &
SRV_PID=$!
until grep -q 'Comunicação iniciada' "$WORK/server.log"; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.05
done
health() { curl -s -m 2 "http://127.0.0.1:$HEALTH_PORT/health" || true; }
field() { grep -o "\"$1\":[^,}]*" <<< "$2" | cut -d: -f2 | tr -d '"'; }
limite=$(($(now_ms) + 60000))
until [ "$(field online "$(health)")" = "$((N + 1))" ]; do
  [ "$(now_ms)" -lt "$limite" ] || { echo "os terminais não ficaram on-line"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.1
done
echo "$N terminais em operação; coletores $COLLECT_PAUSE e $COLLECT_KILL com $TICKETS bilhetes cada, fora até a sua fase"

# --- /health every 200 ms: when asked, HTTP code, answer time, status.
(
  while :; do
    t=$(now_ms)
    out=$(curl -s -m 1 -w '\n%{http_code} %{time_total}' "http://127.0.0.1:$HEALTH_PORT/health" 2>/dev/null || true)
    tail=$(tail -n 1 <<< "$out")
    status=$(grep -o '"status":"[a-z]*"' <<< "$out" | cut -d'"' -f4 || true)
    echo "$t ${tail:-000 1.0} ${status:-none}"
    sleep 0.2
  done
) > "$WORK/health.log" 2>/dev/null &
HEALTH_PID=$!

# --- The reads: one thread per terminal, each with its own control connection. A read is
# made once the terminal shows its standard message again; its answer is the first change of
# the display (or the release, or a long beep), looked at every 10 ms.
cat > "$WORK/reads.py" <<'EOF'
import json, os, random, socket, sys, threading, time

probe = sys.argv[1] == "probe"
if probe:
    port, terminals, cards, out_path = sys.argv[2:6]
    interval_ms, stop_path = "0", None
else:
    port, terminals, cards, interval_ms, out_path, stop_path = sys.argv[1:7]
terminals = [int(t) for t in terminals.split(",")]
cards = cards.split(",")
interval = int(interval_ms) / 1000.0
lock = threading.Lock()
out = open(out_path, "a", buffering=1)
next_card = [0]

def ms(t):
    return int(t * 1000)

def card():
    with lock:
        c = cards[next_card[0] % len(cards)]
        next_card[0] += 1
        return c

def stopped():
    return stop_path is None or os.path.exists(stop_path)

def run(n):
    f = socket.create_connection(("127.0.0.1", int(port))).makefile("rw")
    def cmd(c):
        f.write(c + "\n"); f.flush()
        return f.readline().strip()
    def state():
        return json.loads(cmd("state %d" % n))
    idle = ["                ", "    On-Line     "]
    first = True
    while first or not stopped():
        first = False
        # The terminal back at rest: its standard message, closed, online.
        waited = time.time()
        s = state()
        while (s["display"] != idle or s["releasedSense"] or not s["online"]) and not (stop_path and stopped()):
            if time.time() - waited > 15:
                with lock:
                    out.write("%d stuck %d %s\n" % (n, ms(time.time()), "|".join(s["display"]).replace(" ", "_")))
                waited = time.time()
            time.sleep(0.02)
            s = state()
        if stop_path and stopped():
            break
        time.sleep(interval * random.uniform(0.8, 1.2))
        s = state()
        if s["display"] != idle or s["releasedSense"] or not s["online"]:
            continue
        beeps = s["beeps"]["long"]
        c = card()
        t0 = time.time()
        if cmd("read %d %s" % (n, c)) != "ok":
            continue
        outcome = "unanswered"
        t1 = t0
        while time.time() - t0 < 10:
            s = state()
            if s["display"] != idle or s["releasedSense"] or s["beeps"]["long"] > beeps:
                t1 = time.time()
                # The release follows its message; a refusal's red LED and beep come before
                # its message.
                while (not s["releasedSense"] and s["beeps"]["long"] == beeps and time.time() - t1 < 0.3) or \
                        (s["display"] == idle and not s["releasedSense"] and time.time() - t1 < 1.0):
                    time.sleep(0.01)
                    s = state()
                text = " ".join(" ".join(s["display"]).split())
                if not s["online"]:
                    outcome = "offline"
                elif "LIBERADO" in text or s["releasedSense"]:
                    outcome = "released"
                elif "FALHA NO" in text:
                    outcome = "failure"
                elif s["display"] == idle:
                    outcome = "refused:beep-without-message"
                else:
                    outcome = "refused:" + text.replace(" ", "_")
                break
            time.sleep(0.01)
        with lock:
            out.write("%d %s %d %d %s %s\n" % (n, c, ms(t0), ms(t1), outcome, "|".join(s["display"]).replace(" ", "_")))
        if probe:
            print(outcome, " ".join(" ".join(s["display"]).split()))
    # The last passage shown as over (durable) before the end.
    limit = time.time() + 15
    s = state()
    while (s["display"] != idle or s["releasedSense"]) and time.time() < limit:
        time.sleep(0.02)
        s = state()

threads = [threading.Thread(target=run, args=(n,), daemon=True) for n in terminals]
for t in threads:
    t.start()
for t in threads:
    t.join()
EOF
python3 "$WORK/reads.py" "$CONTROL_PORT" "$READERS" "$CARDS" "$INTERVAL" "$WORK/reads.log" "$WORK/stop" \
  2> "$WORK/reads.err" &
DRIVER_PID=$!
event start

reads_released() { local c; c=$(grep -c ' released ' "$WORK/reads.log" 2>/dev/null || true); echo "${c:-0}"; }
# Normal service first: every terminal released a few times.
limite=$(($(now_ms) + 60000))
until [ "$(reads_released)" -ge $((3 * N)) ]; do
  kill -0 "$DRIVER_PID" 2>/dev/null || { echo "as leituras pararam:"; cat "$WORK/reads.err"; exit 1; }
  [ "$(now_ms)" -lt "$limite" ] || { echo "nenhuma leitura liberada em 60 s"; exit 1; }
  sleep 0.2
done

# One read of the person with a personal message on the script's own terminal: released
# with the message, or not.
probe_message() {
  local answer
  answer=$(python3 "$WORK/reads.py" probe "$CONTROL_PORT" "$PROBE" "$MESSAGE_CARD" "$WORK/reads.log" 2>> "$WORK/reads.err" || true)
  if [[ $answer == released*"BEM VINDO"* ]]; then event "$1-message-shown"; else event "$1-message-missing"; fi
  echo "  leitura com mensagem pessoal ($1): ${answer:-sem resposta}"
}

# Waits until the site has caught up: /health ok, nothing waiting for the database, the
# collector's store empty. Records when.
settle() {
  local collector=$1 phase=$2 limite=$(($(now_ms) + 300000)) h
  while :; do
    h=$(health)
    if [ "$(field status "$h")" = ok ] && [ "$(field historySpool "$h")" = 0 ] &&
       [ "$(field pendingTickets "$h")" = 0 ] && [ "$(stored_on "$collector")" = 0 ]; then
      event "$phase-settled"
      return 0
    fi
    if [ "$(now_ms)" -ge "$limite" ]; then
      event "$phase-not-settled"
      echo "  $phase: o servidor não se recuperou em 300 s: $h"
      return 0
    fi
    sleep 0.2
  done
}

# During an outage: the collector comes once decisions have begun to fail, and its store is
# watched until it empties (the tickets durable in the server's journal).
collect_during() {
  local collector=$1 phase=$2 until_ms=$3 left
  local limite=$(($(now_ms) + 10000))
  until [ "$(field status "$(health)")" = degraded ] || [ "$(now_ms)" -ge "$limite" ]; do sleep 0.1; done
  event "$phase-collector-connect"
  sim "connect $collector"
  while [ "$(now_ms)" -lt "$until_ms" ]; do
    left=$(stored_on "$collector")
    echo "$(now_ms) $phase $left" >> "$WORK/stored.log"
    if [ "$left" = 0 ]; then event "$phase-collector-empty"; break; fi
    sleep 0.2
  done
  while [ "$(now_ms)" -lt "$until_ms" ]; do sleep 0.1; done
}

probe_message before

if [ "$PHASES" != kill ]; then
  echo "fase 1: Firebird parado (SIGSTOP) por $PAUSE s"
  event pause-start
  kill -STOP "$FB_PID"
  collect_during "$COLLECT_PAUSE" pause $(($(now_ms) + PAUSE * 1000))
  kill -CONT "$FB_PID"
  event pause-back
  settle "$COLLECT_PAUSE" pause
  probe_message pause
fi

if [ "$PHASES" != pause ]; then
  echo "fase 2: Firebird morto (SIGKILL), de volta após $KILLED s"
  event kill-start
  kill -KILL "$FB_PID"
  wait "$FB_PID" 2>/dev/null || true
  FB_PID=
  collect_during "$COLLECT_KILL" kill $(($(now_ms) + KILLED * 1000))
  fb_start
  event kill-back
  settle "$COLLECT_KILL" kill
  probe_message kill
fi

# A few seconds of normal service after the last outage, then the reads end.
end_at=$(($(now_ms) + 5000))
while [ "$(now_ms)" -lt "$end_at" ]; do sleep 0.2; done
touch "$WORK/stop"
wait "$DRIVER_PID" || true
DRIVER_PID=
event reads-end
kill "$HEALTH_PID" 2>/dev/null || true
wait "$HEALTH_PID" 2>/dev/null || true
HEALTH_PID=
# The last passages reach the database before the count.
limite=$(($(now_ms) + 60000))
until h=$(health); [ "$(field historySpool "$h")" = 0 ] && [ "$(field pendingTickets "$h")" = 0 ] ||
      [ "$(now_ms)" -ge "$limite" ]; do
  sleep 0.2
done
FINAL_HEALTH=$h

# Nothing left on any terminal.
: > "$WORK/left.txt"
for n in $(cut -d';' -f1 "$WORK/fleet.txt"); do
  echo "$n $(stored_on "$n")" >> "$WORK/left.txt"
done
exec 4>&-
kill -TERM "$SRV_PID"
wait "$SRV_PID" 2>/dev/null || true
SRV_PID=
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# What the database and the monthly file hold.
sql <<< "SET HEADING OFF;
SELECT ORIGEM || ';' || TERMINAL || ';' || CRACHA || ';' || COALESCE(ESTADO, '') || ';' || CAST(DATAHORA AS VARCHAR(30)) || ';' || ACESSO
FROM HISTORICO ORDER BY ACESSO;" | sed -e 's/ *$//' -e '/^$/d' > "$WORK/historico.txt"
cat "$HOME_DIR"/Korvel/*Acessos.txt 2>/dev/null | tr -d '\r' > "$WORK/mensal.txt" || true
ls -la "$HOME_DIR" > "$WORK/home.txt"

cat > "$WORK/report.py" <<'EOF'
import collections, os, sys, time

work, n, tickets, deadline, collect_pause, collect_kill, final_health, load_before, load_after = sys.argv[1:10]
tickets, deadline = int(tickets), int(deadline)
collectors = {int(collect_pause): "pause", int(collect_kill): "kill"}
ev = {}
for line in open(os.path.join(work, "events.log")):
    t, name = line.split()
    ev.setdefault(name, int(t))
reads, stuck = [], []
for line in open(os.path.join(work, "reads.log")):
    f = line.split()
    if f[1] == "stuck":
        stuck.append((int(f[0]), int(f[2]), f[3])); continue
    reads.append(dict(term=int(f[0]), card=f[1], t0=int(f[2]), t1=int(f[3]), out=f[4],
                      text=f[5] if len(f) > 5 else ""))
health = []
for line in open(os.path.join(work, "health.log")):
    f = line.split()
    if len(f) == 4:
        health.append((int(f[0]), f[1], float(f[2]) * 1000, f[3]))

log_lines = []
for line in open(os.path.join(work, "server.log"), encoding="utf-8", errors="replace"):
    if line.startswith("[") and " - " in line:
        try:
            stamp = time.mktime(time.strptime(line[1:22], "%d/%m/%Y - %H:%M:%S"))
        except ValueError:
            continue
        log_lines.append((int(stamp * 1000), line[24:].strip()))

checks = []
def check(name, ok, detail):
    checks.append((name, ok, detail))

rows = []
print()
print("%-44s %s" % ("", "  ".join("%-22s" % p for p in ("pause (SIGSTOP)", "kill (SIGKILL)") )))
table = collections.OrderedDict()
def put(label, phase, value):
    table.setdefault(label, {})[phase] = value

for phase in ("pause", "kill"):
    if phase + "-start" not in ev:
        continue
    a, b = ev[phase + "-start"], ev[phase + "-back"]
    settled = ev.get(phase + "-settled")
    after = ev.get("reads-end")
    put("outage (s)", phase, "%.1f" % ((b - a) / 1000))
    # /health from the outage's start to the site caught up
    hs = [h for h in health if a <= h[0] <= (settled or after)]
    slow = max((h[2] for h in hs), default=0)
    lost = sum(1 for h in hs if h[1] == "000")
    put("/health polls, outage to caught up", phase, len(hs))
    put("/health slowest answer (ms)", phase, "%.1f" % slow)
    put("/health unanswered (1 s)", phase, lost)
    check("%s: /health within 100 ms" % phase, lost == 0 and slow < 100, "slowest %.1f ms, %d unanswered" % (slow, lost))
    first_bad = next((h[0] for h in health if h[0] >= a and h[3] == "degraded"), None)
    put("/health degraded after (s)", phase, "%.1f" % ((first_bad - a) / 1000) if first_bad else "never")
    # Degraded from once decisions failed (the deadline and a read's pace) to the return.
    window = [h for h in health if a + deadline + 2000 <= h[0] <= b]
    not_degraded = [h for h in window if h[3] != "degraded"]
    put("/health not degraded in outage", phase, "%d of %d" % (len(not_degraded), len(window)))
    check("%s: /health degraded during the outage" % phase, first_bad is not None and not not_degraded,
          "%d of %d polls from %.1f s on not degraded" % (len(not_degraded), len(window), (deadline + 2000) / 1000))
    # ok again: the last poll that was not ok, after the return
    later = [h for h in health if h[0] >= b and h[0] <= (settled or after)]
    # Caught up between two polls: the first poll after the return tells.
    if not later:
        later = [h for h in health if h[0] >= b][:1]
    last_bad = max((h[0] for h in later if h[3] != "ok"), default=None)
    ok_again = None
    if later and later[-1][3] == "ok":
        ok_again = ((last_bad or b) - b) / 1000
    put("/health ok again after return (s)", phase, "%.1f" % ok_again if ok_again is not None else "no")
    check("%s: /health ok after the return" % phase, ok_again is not None, "ok %s s after" % ok_again)
    # reads answered during the outage
    rs = [r for r in reads if a <= r["t0"] <= b]
    lat = sorted(r["t1"] - r["t0"] for r in rs if r["out"] != "unanswered")
    put("reads in the outage", phase, len(rs))
    put("  released / failure / other", phase, "%d / %d / %d" % (
        sum(r["out"] == "released" for r in rs), sum(r["out"] == "failure" for r in rs),
        sum(r["out"] not in ("released", "failure", "unanswered") for r in rs)))
    put("  unanswered (10 s)", phase, sum(r["out"] == "unanswered" for r in rs))
    put("  read to answer p50 / max (ms)", phase, "%d / %d" % (lat[len(lat) // 2], lat[-1]) if lat else "-")
    # back to normal: the first release after the return from which no read failed
    # up to the next phase's outage
    nxt = ev.get("kill-start", after) if phase == "pause" else after
    after_back = sorted((r for r in reads if r["t1"] >= b and r["t0"] < nxt), key=lambda r: r["t1"])
    normal = None
    for i, r in enumerate(after_back):
        if r["out"] == "released" and all(x["out"] == "released" for x in after_back[i:] if x["t0"] >= r["t0"]):
            normal = r["t1"] - b
            break
    fails_after = sum(1 for r in after_back if r["out"] != "released")
    put("normal decisions after return (ms)", phase, normal if normal is not None else "never")
    put("  reads not released after return", phase, fails_after)
    check("%s: normal decisions within 2 s of the return" % phase, normal is not None and normal < 2000,
          "%s ms" % normal)
    # the collection
    coll = [c for c, p in collectors.items() if p == phase][0]
    emptied = ev.get(phase + "-collector-empty")
    connected = ev.get(phase + "-collector-connect")
    put("tickets collected in the outage", phase, "%d in %.1f s" % (tickets, (emptied - connected) / 1000) if emptied else "no")
    put("caught up after return (s)", phase, "%.1f" % ((settled - b) / 1000) if settled else "no (300 s)")
    check("%s: caught up (health ok, journal empty, store empty)" % phase, settled is not None, "")
    shown = phase + "-message-shown" in ev
    put("personal message after return", phase, "shown" if shown else "missing")
    check("%s: personal message shown after the return" % phase, shown, "released without it, or not released")
    # The server's own connection: database errors it logs once the database is back and
    # decisions are normal again (the log is stamped to the second).
    end = ev.get("kill-start", after) if phase == "pause" else after
    errors = [t for t, text in log_lines if b + 3000 <= t <= end and "Firebird:" in text]
    put("database errors logged after return", phase, len(errors))
    check("%s: no database errors logged from 3 s after the return" % phase, not errors,
          "%d lines, first: %s" % (len(errors), next((text for t, text in log_lines
                                                     if b + 3000 <= t <= end and "Firebird:" in text), "")[:160]))

check("personal message shown before the outages", "before-message-shown" in ev, "")

# all reads
lat_all = sorted(r["t1"] - r["t0"] for r in reads if r["out"] != "unanswered")
late = [r for r in reads if r["out"] != "unanswered" and r["t1"] - r["t0"] > deadline + 100]
unans = [r for r in reads if r["out"] == "unanswered"]
offline = [r for r in reads if r["out"] == "offline"]
for label, cells in table.items():
    print("%-44s %s" % (label, "  ".join("%-22s" % cells.get(p, "") for p in ("pause", "kill"))))
print()
print("reads in all: %d, released %d, failure %d, other %d, unanswered %d; read to answer p50 %d ms, p99 %d ms, max %d ms" % (
    len(reads), sum(r["out"] == "released" for r in reads), sum(r["out"] == "failure" for r in reads),
    sum(r["out"] not in ("released", "failure", "unanswered") for r in reads), len(unans),
    lat_all[len(lat_all) // 2] if lat_all else 0, lat_all[int(len(lat_all) * 0.99)] if lat_all else 0,
    lat_all[-1] if lat_all else 0))
check("every read answered within %d ms" % (deadline + 100), not late and not unans and not offline,
      "%d late (slowest %s ms), %d unanswered, %d answered offline" % (
          len(late), max((r["t1"] - r["t0"] for r in late), default="-"), len(unans), len(offline)))
check("no terminal stuck (15 s) away from its standard message", not stuck,
      "; ".join("%d at %d: %s" % s for s in stuck[:5]))

# HISTORICO: online rows against the reads, tickets against what was stored
hist = []
for line in open(os.path.join(work, "historico.txt")):
    f = line.strip().split(";")
    if len(f) != 6 or not f[5].isdigit():
        continue
    hist.append(dict(origem=f[0], term=int(f[1]), card=f[2], estado=f[3], when=f[4], acesso=int(f[5])))
online = [h for h in hist if h["origem"] == "T"]
want = collections.Counter()
for r in reads:
    if r["out"] == "released":
        want[(r["term"], r["card"].rjust(16, "0"), "L")] += 1
    elif r["out"] in ("failure",) or r["out"].startswith("refused"):
        want[(r["term"], r["card"].rjust(16, "0"), "B")] += 1
have = collections.Counter((h["term"], h["card"], h["estado"]) for h in online)
missing = want - have
extra = have - want
distinct = len({(h["term"], h["when"], h["card"]) for h in online})
print("HISTORICO online: %d rows (%d distinct terminal, time, badge) for %d reads answered; missing %d, extra %d" % (
    len(online), distinct, sum(want.values()), sum(missing.values()), sum(extra.values())))
check("every online passage and refusal once in HISTORICO", not missing and not extra and distinct == len(online),
      "missing %s, extra %s" % (list(missing.items())[:3], list(extra.items())[:3]))
disorder = 0
by_term = collections.defaultdict(list)
for h in online:
    by_term[h["term"]].append(h["when"])
for t, ws in by_term.items():
    disorder += sum(1 for x, y in zip(ws, ws[1:]) if y < x)
check("online rows of each terminal in order", disorder == 0, "%d out of order" % disorder)

stored_by = {}
import datetime
for coll, phase in collectors.items():
    base = datetime.datetime(2026, 12, 1) if phase == "pause" else datetime.datetime(2026, 12, 10)
    stored_by[coll] = [base + datetime.timedelta(minutes=i) for i in range(tickets)]
ran = {int(collect_pause): "pause-start" in ev, int(collect_kill): "kill-start" in ev}
for coll, phase in collectors.items():
    if not ran[coll]:
        continue
    rows_c = [h for h in hist if h["origem"] == "C" and h["term"] == coll]
    whens = [h["when"][:16] for h in rows_c]
    expected = [d.strftime("%Y-%m-%d %H:%M") for d in stored_by[coll]]
    print("HISTORICO tickets of terminal %d (%s): %d rows, %d distinct, of %d stored" % (
        coll, phase, len(rows_c), len(set(whens)), tickets))
    check("%s: every ticket once in HISTORICO, in order" % phase, whens == expected,
          "%d rows, %d distinct, in order: %s" % (len(whens), len(set(whens)), whens == sorted(whens)))
    lines = []
    for line in open(os.path.join(work, "mensal.txt")):
        f = line.strip().split(";")
        if len(f) >= 5 and f[2] == str(coll):
            lines.append((f[3], f[4]))
    keys = [d.strftime("%d/%m/%Y") for d in stored_by[coll]]
    print("monthly file, terminal %d: %d lines, %d distinct" % (coll, len(lines), len(set(lines))))
    # the file's date and time fields, compared in the order of the tickets
    norm = []
    for d, t in lines:
        norm.append((d, t))
    exp = [(d.strftime("%d/%m/%Y"), d.strftime("%H:%M")) for d in stored_by[coll]]
    check("%s: every ticket once in the monthly file, in order" % phase,
          [(d, t[:5]) for d, t in norm] == exp,
          "%d lines, %d distinct; first %s" % (len(lines), len(set(lines)), lines[:1]))
left = [l.split() for l in open(os.path.join(work, "left.txt"))]
still = [(t, c) for t, c in left if c != "0"]
print("stored tickets left on the terminals: %s" % (", ".join("%s: %s" % s for s in still) or "none"))
check("nothing left on the terminals", not still, str(still))
rejected = [f for f in os.listdir(os.path.join(work, "home")) if f.endswith(".rejeitados")]
check("nothing set aside as refused", not rejected, ", ".join(rejected))
print("final /health: %s" % final_health.strip())
print("load average: before %s, after %s" % (load_before, load_after))
print()
failed = 0
for name, ok, detail in checks:
    print("%-4s %s%s" % ("OK" if ok else "FAIL", name, "" if ok or not detail else " (" + detail + ")"))
    failed += not ok
sys.exit(1 if failed else 0)
EOF
python3 "$WORK/report.py" "$WORK" "$N" "$TICKETS" "$DEADLINE_MS" "$COLLECT_PAUSE" "$COLLECT_KILL" \
  "$FINAL_HEALTH" "$LOAD_BEFORE" "$LOAD_AFTER" || { rc=$?; KEEP=1; exit $rc; }
