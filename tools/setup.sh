#!/usr/bin/env bash
# Installs the Debian packages of .ci/packages.txt that are missing; installs nothing when all are there.
#
# Some packages bring a system service the tests never use: they start their own server on ports of
# their own. Installed as usual on a machine with systemd, such a service would start at once and
# stay enabled for good (nginx: a web server on port 80). When one of them is new to the machine, no
# service starts while the packages install (policy-rc.d, which Debian's maintainer scripts ask
# before they start one), and its service is then left disabled and stopped. A service that was
# there before is left as it was.
# PALOMIR_SETUP_ROOT names another root for policy-rc.d (the tests of this script).
set -euo pipefail
cd "$(dirname "$0")/.."
own_servers=(nginx)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' .ci/packages.txt)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

new_servers=()
for server in "${own_servers[@]}"; do
  for package in "${missing[@]}"; do
    [ "$package" = "$server" ] && new_servers+=("$server")
  done
done

policy="${PALOMIR_SETUP_ROOT:-}/usr/sbin/policy-rc.d"
placed_policy=false
remove_policy() {
  if $placed_policy; then
    $sudo rm -f "$policy"
    placed_policy=false
  fi
}
trap remove_policy EXIT

$sudo apt-get update
# A policy already in place (a build chroot's) is the machine's own and stays as it is.
if [ ${#new_servers[@]} -gt 0 ] && [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Placed by Palomir tools/setup.sh while it installs packages: no service starts.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  placed_policy=true
fi
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
remove_policy

for server in "${new_servers[@]}"; do
  if command -v systemctl >/dev/null 2>&1; then
    # Without a running systemd (a chroot) there is nothing to stop; the links still go.
    $sudo systemctl stop "$server.service" >/dev/null 2>&1 || true
    $sudo systemctl disable "$server.service" >/dev/null 2>&1 || true
  fi
  if command -v update-rc.d >/dev/null 2>&1; then
    $sudo update-rc.d "$server" disable >/dev/null 2>&1 || true
  fi
  echo "setup: $server is installed for the tests, which start it on ports of their own; its system service is left disabled and stopped."
done
