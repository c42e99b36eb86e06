# Shared by the whole-server benchmarks: a temporary home with its own free ports and the
# clean-up of the server and simulator they start. Sourced after BUILD is set; the caller
# creates the database with `zelvar-db create "$WORK/DBACESSO.FDB" ...` and then calls
# point_site_at_work.
BIN=$BUILD/bin
WORK=$(mktemp -d)
PORT=$((20000 + RANDOM % 20000))
export ISC_USER=SYSDBA
isql=$(command -v isql-fb || echo /usr/bin/isql-fb)
SIM_PID= SRV_PID=
cleanup() {
  [ -n "$SRV_PID" ] && kill "$SRV_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ -n "${CLI_PID:-}" ] && kill "$CLI_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# Portix.ini for the server, and the database's terminal and command ports moved to this
# run's free ones (a generated site listens on the default port).
point_site_at_work() {
  printf '[Config_BD]\r\nStringConexao=%s\r\n' "$WORK/DBACESSO.FDB" > "$WORK/Portix.ini"
  echo "UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '$PORT', PORTACONTROLADOR = '$((PORT + 10))'; COMMIT;" |
    "$isql" -q -user SYSDBA "$WORK/DBACESSO.FDB" >/dev/null
}

# On a machine of more than two cores the server runs pinned to two of them
# (ZELVAR_BENCH_SERVER_CPUS, default 0,1) and the simulator on the others, so figures
# compare with a two-core machine; ZELVAR_BENCH_SERVER_CPUS=none turns it off. A caller
# calls pin_server_and_sim, then starts the server with "${SERVER_PIN[@]}" and the
# simulator with "${SIM_PIN[@]}".
SERVER_PIN=()
SIM_PIN=()
pin_server_and_sim() {
  local cpus
  cpus=$(nproc)
  if [ "${ZELVAR_BENCH_SERVER_CPUS:-}" != none ] && [ "$cpus" -gt 2 ] && command -v taskset >/dev/null; then
    SERVER_PIN=(taskset -c "${ZELVAR_BENCH_SERVER_CPUS:-0,1}")
    SIM_PIN=(taskset -c "2-$((cpus - 1))")
    echo "servidor fixado nas CPUs ${ZELVAR_BENCH_SERVER_CPUS:-0,1}, simulador em 2-$((cpus - 1)) (de $cpus)"
  fi
}
