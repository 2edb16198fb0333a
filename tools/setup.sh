#!/usr/bin/env bash
# Installs the Debian packages of .ci/packages.txt that are missing, and the package of each command
# in .ci/commands.txt that is not on the PATH; installs nothing when all are there.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' .ci/packages.txt)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
while read -r command package; do
  command -v "$command" >/dev/null 2>&1 || missing+=("$package")
done < <(grep -v -E '^\s*(#|$)' .ci/commands.txt)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
