#!/usr/bin/env bash
# Runs the demo site from the folder run/ of the repository: creates the demo database
# there when it is missing, writes Portix.ini, starts simulated terminals for the demo
# fleet in the background and the server in the foreground. Ctrl-C stops both.
#   scripts/run-demo.sh [BUILD_DIR]
# ZELVAR_RUN_DIR chooses another run folder; ZELVAR_TERMINAL_PORT must match the general
# setting ORBITA_PORTA of the database (3570 in the demo). ZELVAR_DB_FILE names the database
# file (DBACESSO.FDB; DBQUIMBEL.FDB makes it a membership database, with fee warnings). The
# stand-in Orvalo service listens on 3572 (ORVANE_PORTA of the demo), controlled on 3573.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
BUILD_DIR=${1:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
BIN=$BUILD_DIR/bin
RUN_DIR=${ZELVAR_RUN_DIR:-$ROOT/run}
PORT=${ZELVAR_TERMINAL_PORT:-3570}
# The embedded engine takes the user from here; the demo needs no password.
export ISC_USER=${ISC_USER:-SYSDBA}

mkdir -p "$RUN_DIR"
DB=$RUN_DIR/${ZELVAR_DB_FILE:-DBACESSO.FDB}
if [ ! -f "$DB" ]; then
  echo "Criando o banco de demonstração em $DB"
  "$BIN/zelvar-db" create "$DB" --demo
else
  # A demo database of an earlier release is brought up to date, keeping its rows (the
  # demo rows added since come with a new one: remove the file to get it).
  status=0
  "$BIN/zelvar-db" check "$DB" >/dev/null || status=$?
  if [ "$status" -eq 2 ]; then
    echo "Atualizando o esquema do banco de demonstração $DB"
    "$BIN/zelvar-db" upgrade "$DB"
    echo "Os dados de demonstração acrescentados depois dele (digitais do terminal 9, leitor" \
      "biométrico do PC no terminal 8) vêm num banco novo: apague $DB para recriá-lo."
  fi
fi
printf '[Config_BD]\r\nStringConexao=%s\r\n' "$DB" > "$RUN_DIR/Portix.ini"

# The site key: `zelvar-db create` wrote one beside the database; a run folder made
# before site keys gets one here. The server reads it from there (its home) and the
# simulated terminals prove it, so nobody else can claim to be a demo terminal.
KEY=$RUN_DIR/site.key
if [ ! -f "$KEY" ]; then
  (umask 077 && od -An -N32 -tx1 /dev/urandom | tr -d ' \n' > "$KEY" && echo >> "$KEY")
fi

# An embedded database is opened by one process at a time: the fleet is read before the
# server opens it.
"$BIN/zelvar-db" fleet "$DB" > "$RUN_DIR/fleet.txt"

SIM_PID=
ORVALO_PID=
stop_sim() {
  for pid in $SIM_PID $ORVALO_PID; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_sim EXIT

ORVALO_CONTROL_PORT=${ZELVAR_ORVALO_CONTROL_PORT:-3573}
"$BIN/zelvar-orvalo" --port 3572 --control-port "$ORVALO_CONTROL_PORT" --no-stdin \
  > "$RUN_DIR/orvalo.log" 2>&1 &
ORVALO_PID=$!

CONTROL_PORT=${ZELVAR_SIM_CONTROL_PORT:-3571}
"$BIN/zelvar-sim" --server "127.0.0.1:$PORT" --fleet "$RUN_DIR/fleet.txt" --no-stdin \
  --site-key-file "$KEY" --control-port "$CONTROL_PORT" > "$RUN_DIR/sim.log" 2>&1 &
SIM_PID=$!

# Terminal 2 stored two passages while the server was away: the server collects them into
# the history as it configures the terminal. The simulator needs a moment to listen; the
# refused attempts meanwhile are expected, so bash's own complaint about them is silenced
# (the redirection on the group covers the failing exec too).
sim_control=
for _ in $(seq 50); do
  if { exec 3<>"/dev/tcp/127.0.0.1/$CONTROL_PORT"; } 2>/dev/null; then
    printf 'offline-ticket 2 10 1001\noffline-ticket 2 11 1001\n' >&3
    head -n 2 <&3 >/dev/null || true
    exec 3<&-
    sim_control=yes
    break
  fi
  kill -0 "$SIM_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$sim_control" ]; then
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    echo "O simulador terminou ao iniciar; veja $RUN_DIR/sim.log." >&2
    exit 1
  fi
  echo "O simulador não respondeu na porta de controle 127.0.0.1:$CONTROL_PORT;" \
    "a demonstração segue sem as passagens guardadas do terminal 2." >&2
fi

echo "Terminais simulados em execução (pid $SIM_PID, log em $RUN_DIR/sim.log);"
echo "comandos do simulador (state 1, list, help) na porta 127.0.0.1:$CONTROL_PORT."
echo "Serviço Orvalo substituto (pid $ORVALO_PID, log em $RUN_DIR/orvalo.log);" \
  "comandos (answer refuse, help) na porta 127.0.0.1:$ORVALO_CONTROL_PORT."
# Terminal 8 is paired with the fingerprint reader of this PC: libfprint's virtual reader,
# listening on a socket of the run folder (zelvar-finger lays fingers on it).
export FP_VIRTUAL_IMAGE=${FP_VIRTUAL_IMAGE:-$RUN_DIR/leitor-pc.sock}
rm -f "$FP_VIRTUAL_IMAGE"
echo "Leitor biométrico do PC (terminal 8): leitor virtual em $FP_VIRTUAL_IMAGE;" \
  "zelvar-finger lay PESSOA pousa o dedo de uma pessoa nele."
echo "Servidor em primeiro plano; Ctrl-C encerra o servidor e os terminais simulados."
# The window opens when there is a display; without one the server runs headless.
"$BIN/zelvar" --home "$RUN_DIR" --start "${@:2}" || true
