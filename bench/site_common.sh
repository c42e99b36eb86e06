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
