#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zelvar need.
# Quiet and quick when everything is there; refreshes the package lists only when
# something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  qt6-base-dev libqt6sql6-ibase qt6-httpserver-dev qt6-websockets-dev libsystemd-dev
  firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2
  firebird3.0-server
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-stacktrace-dev
  libfprint-2-dev libglib2.0-dev
  qt6-translations-l10n
  xvfb
  clang libclang-rt-dev
  # Reads the link captures with the dissector in packaging/wireshark in the capture test.
  tshark
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# firebird3.0-server brings the server program that the tests start privately (own port,
# own folder). Its package would also start the system service, which fails without an
# init system and is not wanted: a policy that denies every service start, for the time
# of the installation only, keeps it stopped. An existing policy is left as it is.
policy=/usr/sbin/policy-rc.d
if [[ " ${missing[*]} " == *" firebird3.0-server "* && ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# Nor should it start at the next boot: the tests run their own server, and a site that
# wants a system Firebird server enables it by its own choice.
if [[ " ${missing[*]} " == *" firebird3.0-server "* && -d /run/systemd/system ]]; then
  $sudo systemctl disable firebird3.0.service >/dev/null 2>&1 || true
fi
