#!/usr/bin/env bash
# Template sending benchmark: a real server (embedded database: the demo site plus N
# people with LC templates for the biometric terminal 9) and zelvar-sim with terminal 9
# only, on loopback. Times "12;9" from the order to "manutenção de digitais concluída."
# and checks that every template reached the simulated module and was marked sent.
#   bench/template_send.sh [-n PEOPLE] [-b BUILD_DIR] [-r]
# -r: terminal 9 drops its connection halfway through the job and comes back 2 s later;
#     the job resumes (the time then includes the reconnection pause).
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
N=500
BUILD=$ROOT/build
DROP=
while getopts "n:b:r" o; do
  case $o in
    n) N=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    r) DROP=1 ;;
    *) echo "uso: $0 [-n pessoas] [-b build] [-r]" >&2; exit 2 ;;
  esac
done
. "$ROOT/bench/site_common.sh"

"$BIN/zelvar-db" create "$WORK/DBACESSO.FDB" --demo >/dev/null
point_site_at_work
"$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB" >/dev/null <<SQL
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < $N) DO BEGIN
    INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA)
      VALUES (1000 + :I, 'Bio ' || :I, LPAD(CAST(2000000 + :I AS VARCHAR(16)), 16, '0'));
    INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (9, 1000 + :I);
    INSERT INTO DIGITAIS (CODIGO, CODPEDESTRE, CODDEDO, VEXA1_LC, VEXA2_LC)
      VALUES (0, 1000 + :I, 6, RPAD('', 1004, 'AB'), RPAD('', 1004, 'CD'));
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL
"$BIN/zelvar-db" fleet "$WORK/DBACESSO.FDB" | grep -E '^9;' > "$WORK/fleet.txt"
CMD_PORT=$((PORT + 11))
SIM_CONTROL=$((PORT + 20))

"$BIN/zelvar" --home "$WORK" --headless --start > "$WORK/server.log" 2>&1 &
SRV_PID=$!
until grep -q 'Comunicação iniciada' "$WORK/server.log" 2>/dev/null; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.02
done
"$BIN/zelvar-sim" --site-key-file "$WORK/site.key" --server "127.0.0.1:$PORT" --fleet "$WORK/fleet.txt" \
  --no-stdin --control-port "$SIM_CONTROL" > "$WORK/sim.log" 2>&1 &
SIM_PID=$!
until grep -q 'Vexa 9 em operação' "$WORK/server.log"; do
  kill -0 "$SRV_PID" 2>/dev/null || { echo "o servidor parou:"; tail -20 "$WORK/server.log"; exit 1; }
  sleep 0.02
done
sleep 0.5

sim_control() { exec 3<>"/dev/tcp/127.0.0.1/$SIM_CONTROL"; printf '%s\n' "$1" >&3; head -n1 <&3; exec 3<&-; }
total=$((N + 3))  # the demo's three people with templates
inicio=$(date +%s.%N)
"$BIN/zelvarctl" --port "$CMD_PORT" --wait 120 send "12;9" > "$WORK/status.txt" 2>&1 &
CTL_PID=$!
dropped=
until grep -q 'manutenção de digitais concluída' "$WORK/status.txt" 2>/dev/null; do
  if [ -n "$DROP" ] && [ -z "$dropped" ] && grep -q "digital: $((total / 2))/$total" "$WORK/status.txt"; then
    sim_control "disconnect 9" >/dev/null
    dropped=$(date +%s.%N)
    (sleep 2; sim_control "connect 9" >/dev/null) &
  fi
  kill -0 "$CTL_PID" 2>/dev/null || { echo "sem conclusão em 120 s:"; tail -5 "$WORK/status.txt"; exit 1; }
  sleep 0.01
done
fim=$(date +%s.%N)
kill "$CTL_PID" 2>/dev/null || true
held=$(sim_control "state 9" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["templates"]))')
kill -TERM "$SRV_PID"; wait "$SRV_PID" 2>/dev/null || true; SRV_PID=
sent=$(echo "SELECT COUNT(*) FROM DIGITAIS WHERE ALTERADO = 'N' AND VEXA1_LC IS NOT NULL AND VEXA2_LC IS NOT NULL;" |
  "$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB" | awk 'NF == 1 && $1 ~ /^[0-9]+$/ {print $1}')
lines=$(grep -c 'template cadastrado com sucesso' "$WORK/status.txt" || true)

awk -v a="$inicio" -v b="$fim" -v n="$total" -v held="$held" -v sent="$sent" -v lines="$lines" -v d="$dropped" '
  BEGIN {
    s = b - a
    printf "templates: %d  tempo: %.2f s  (%.1f ms por template)%s\n", n, s, 1000 * s / n,
           d == "" ? "" : "  com queda e volta do terminal no meio"
    printf "no módulo simulado: %d  marcados enviados: %d  linhas de sucesso: %d\n", held, sent, lines
  }'
