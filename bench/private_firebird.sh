# A private Firebird 3 server for the whole-stack benchmarks: its own root folder
# (configuration, lock files, security database with a random SYSDBA password) under
# $WORK/firebird and a loopback port nobody else uses. Sourced after WORK is set and
# now_ms, free_port and port_open are defined; OTHERS_PIN (an array, may be empty) pins
# the server process. fb_prepare once, then fb_start (again after a kill: same root, same
# port); FB_PID is the server's own PID, FB_PORT and FB_PASSWORD what clients need.
FB_PROGRAM=/usr/sbin/firebird
fb_prepare() {
  [ -x "$FB_PROGRAM" ] || { echo "servidor Firebird 3 não instalado (pacote firebird3.0-server)" >&2; exit 1; }
  local d
  FB_INSTALLED=
  for d in /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird; do
    [ -f "$d/intl/fbintl.conf" ] && { FB_INSTALLED=$d; break; }
  done
  [ -n "$FB_INSTALLED" ] || { echo "pasta do Firebird instalado (intl/fbintl.conf) não encontrada" >&2; exit 1; }
  isql=$(command -v isql-fb || echo /usr/bin/isql-fb)
  FBROOT=$WORK/firebird
  FB_PORT=$(free_port)
  FB_PASSWORD=$(head -c 15 /dev/urandom | od -An -tx1 | tr -d ' \n')
  mkdir -p "$FBROOT/lock" "$FBROOT/db" "$FBROOT/intl"
  local security=$FBROOT/security3.fdb
  printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nServerMode = Super\nSecurityDatabase = %s\n' \
    "$FB_PORT" "$security" > "$FBROOT/firebird.conf"
  printf 'security.db = %s\n' "$security" > "$FBROOT/databases.conf"
  : > "$FBROOT/plugins.conf"
  # Copies, not links: the engine does not load a character-set module through a link.
  cp "$FB_INSTALLED/intl/libfbintl.so" "$FB_INSTALLED/intl/fbintl.conf" "$FBROOT/intl/"
  cp "$FB_INSTALLED/firebird.msg" "$FBROOT/"
  # The security database and its SYSDBA, through the embedded engine, before the server runs.
  echo "CREATE DATABASE '$security';" |
    env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$FBROOT" FIREBIRD_LOCK="$FBROOT/lock" FIREBIRD_TMP="$FBROOT" \
      "$isql" -q -b >/dev/null
  echo "CREATE OR ALTER USER SYSDBA PASSWORD '$FB_PASSWORD' USING PLUGIN Srp; COMMIT;" |
    env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$FBROOT" FIREBIRD_LOCK="$FBROOT/lock" FIREBIRD_TMP="$FBROOT" \
      "$isql" -q -b -user SYSDBA "$security" >/dev/null
}

# exec: the PID is the server's own, for the signals a benchmark sends it.
fb_start() {
  (exec env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$FBROOT" FIREBIRD_LOCK="$FBROOT/lock" FIREBIRD_TMP="$FBROOT" \
    "${OTHERS_PIN[@]}" "$FB_PROGRAM") >> "$WORK/firebird.log" 2>&1 &
  FB_PID=$!
  local limite=$(($(now_ms) + 30000))
  until port_open "$FB_PORT"; do
    kill -0 "$FB_PID" 2>/dev/null || { echo "o Firebird parou:"; tail -20 "$WORK/firebird.log"; exit 1; }
    [ "$(now_ms)" -lt "$limite" ] || { echo "o Firebird não abriu a porta $FB_PORT"; exit 1; }
    sleep 0.05
  done
  [ "$(cat "/proc/$FB_PID/comm" 2>/dev/null)" = firebird ] || { echo "PID $FB_PID não é o Firebird"; exit 1; }
}
