#!/usr/bin/env bash
# The PC fingerprint reader over time, on the real stack: the server (headless) on the demo
# site made as scripts/run-demo.sh makes it (embedded database, in a temporary home with
# free ports of its own), zelvar-sim with terminal 8, and libfprint's virtual reader. A
# finger is laid every INTERVAL seconds, Ana's (enrolled with command 8) and a stranger's
# in turn, each a different touch; every finger is followed on the simulator's terminal 8
# until it is released (her message "BOM DIA" / "ANA", then `pass 8`) or refused ("DIGITAL" /
# "NAO CADASTRADA"). Between fingers the terminal is watched for a release nobody asked
# for. At the end the reader is unplugged (its socket removed): the time until the server
# has it again, and one more of Ana's fingers after it.
#   bench/pc_reader_soak.sh [-m MINUTES] [-i INTERVAL] [-b BUILD_DIR]
# Prints one line per finger and a summary; KEEP=1 keeps the temporary home (server.log).
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
MINUTES=30
INTERVAL=20
BUILD=$ROOT/build
while getopts "m:i:b:" o; do
  case $o in
    m) MINUTES=$OPTARG ;;
    i) INTERVAL=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    *) echo "uso: $0 [-m minutos] [-i intervalo] [-b build]" >&2; exit 2 ;;
  esac
done
. "$ROOT/bench/site_common.sh"

"$BIN/zelvar-db" create "$WORK/DBACESSO.FDB" --demo >/dev/null
point_site_at_work
"$BIN/zelvar-db" fleet "$WORK/DBACESSO.FDB" | grep -E '^8;' > "$WORK/fleet.txt"
CMD_PORT=$((PORT + 11))
SIM_CONTROL=$((PORT + 20))
export FP_VIRTUAL_IMAGE=$WORK/leitor-pc.sock

"$BIN/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
SRV_PID=$!
until grep -q 'Comunicação iniciada' "$WORK/server.log" 2>/dev/null; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.05
done
"$BIN/zelvar-sim" --site-key-file "$WORK/site.key" --server "127.0.0.1:$PORT" --fleet "$WORK/fleet.txt" \
  --no-stdin --control-port "$SIM_CONTROL" > "$WORK/sim.log" 2>&1 &
SIM_PID=$!
until grep -q 'Vexa 8 em operação' "$WORK/server.log"; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  kill -0 "$SIM_PID" 2>/dev/null || { echo "o simulador parou:"; tail -20 "$WORK/sim.log"; exit 1; }
  sleep 0.05
done
# Ana enrolled on the PC as the main application does it (command 8).
"$BIN/zelvarctl" --port "$CMD_PORT" --wait 1 send "8;$("$BIN/zelvar-finger" enrol 1);1" >/dev/null

python3 - "$BIN" "$SIM_CONTROL" "$FP_VIRTUAL_IMAGE" "$MINUTES" "$INTERVAL" "$WORK/server.log" <<'PY'
import json, os, socket, subprocess, sys, time
bin_, control, sock, minutes, interval, server_log = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4]), float(sys.argv[5]), sys.argv[6]
f = socket.create_connection(("127.0.0.1", control)).makefile("rw")
def ask(line):
    f.write(line + "\n"); f.flush(); return f.readline()
def state():
    return json.loads(ask("state 8"))
def shows(s, a, b):
    return s["display"][0].strip() == a and s["display"][1].strip() == b
import struct, tempfile
def lay(person, touch):
    """Lays the finger as zelvar-finger lay does (the image made first, by zelvar-finger
    image); returns the moment it was written to the reader."""
    with tempfile.NamedTemporaryFile(suffix=".pgm") as t:
        subprocess.run([bin_ + "/zelvar-finger", "image", str(person), str(touch), t.name], check=True)
        data = open(t.name, "rb").read()
    parts = data.split(b"\n", 3)  # P5, "W H", 255, pixels
    w, h = map(int, parts[1].split())
    u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    u.connect(sock)
    laid = time.monotonic()
    u.sendall(struct.pack("=ii", w, h) + parts[3][: w * h])
    u.close()
    return laid
def follow(t0, limit=5.0):
    """Until released or refused (or the limit): (what, seconds since laid at t0)."""
    while time.monotonic() - t0 < limit:
        s = state()
        if s["releasedSense"]:  # Ana's personal message, "BOM DIA" / "ANA", and released
            return "released", time.monotonic() - t0
        if shows(s, "DIGITAL", "NAO CADASTRADA"):
            return "refused", time.monotonic() - t0
        time.sleep(0.02)
    return "nothing", time.monotonic() - t0
released, refused, wrong, lat_rel, lat_ref, unasked = 0, 0, 0, [], [], 0
start = time.monotonic()
i = 0
def watch(until):
    """Between fingers: the terminal must not be released; returns releases seen."""
    seen = 0
    while time.monotonic() < until:
        s = state()
        if s["releasedSense"]:
            seen += 1
            ask("pass 8")
        time.sleep(0.25)
    return seen
next_at = start + 5
while next_at - start < minutes * 60:
    unasked += watch(next_at)
    person = 1 if i % 2 == 0 else 7
    touch = 100 + i
    what, secs = follow(lay(person, touch))
    ok = (person == 1 and what == "released" and secs <= 2.0) or (person == 7 and what == "refused")
    if not ok: wrong += 1
    if what == "released":
        released += 1; lat_rel.append(secs); ask("pass 8")
    elif what == "refused":
        refused += 1; lat_ref.append(secs)
    print("%6.0f s  finger %d (%s): %s after %.2f s%s" % (time.monotonic() - start, i + 1,
          "Ana" if person == 1 else "stranger", what, secs, "" if ok else "  <-- WRONG"), flush=True)
    i += 1
    next_at += interval
unasked += watch(time.monotonic() + 3)
# Unplugged: the socket removed; found again when the server says so and the socket is back.
def log_count(text):
    with open(server_log, encoding="utf-8", errors="replace") as l:
        return sum(text in line for line in l)
before = log_count("Tatu USB conectado de novo")
os.remove(sock)
t0 = time.monotonic()
while not (log_count("Tatu USB conectado de novo") > before and os.path.exists(sock)):
    if time.monotonic() - t0 > 30: break
    time.sleep(0.02)
refound = time.monotonic() - t0
time.sleep(2)
what, secs = follow(lay(1, 999))
if what == "released": ask("pass 8")
print("unplugged: found again after %.2f s; Ana's finger after it: %s after %.2f s" % (refound, what, secs))
def pct(v, p):
    v = sorted(v); return v[min(len(v) - 1, int(p * len(v)))] if v else float("nan")
print("fingers %d in %.1f min: Ana released %d (within 2 s: %d; median %.2f s, max %.2f s), "
      "strangers refused %d (median %.2f s), wrong %d, releases nobody asked for %d" % (
      i, (time.monotonic() - start) / 60, released, sum(x <= 2.0 for x in lat_rel), pct(lat_rel, 0.5),
      max(lat_rel or [float("nan")]), refused, pct(lat_ref, 0.5), wrong, unasked))
PY
echo "linhas do log sobre o leitor (servidor inteiro, da partida ao fim):"
grep -iE 'biométric|Tatu|Digitais|leitor' "$WORK/server.log" | grep -v 'Vexa 8:' | tee "$WORK/reader-lines.txt" | sed 's/^/  /'
echo "total: $(wc -l < "$WORK/reader-lines.txt") linhas"
