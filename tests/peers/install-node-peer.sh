#!/bin/sh
# Installs a node peer (its package.json and lock file, its scripts and the npm packages the lock
# names) into a folder of the build tree. Usage: install-node-peer.sh <source folder> <install folder>
set -eu
source_dir=$1
target=$2
for tool in node npm; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "install-node-peer: '$tool' is not installed; run tools/setup.sh (it installs nodejs and npm)" >&2
        exit 1
    fi
done
mkdir -p "$target"
# Several suites share one peer folder and their install steps may run at once: one at a time.
exec 9>"$target/.install.lock"
flock 9
cp "$source_dir"/package.json "$source_dir"/package-lock.json "$source_dir"/*.js "$target/"
if [ -d "$target/node_modules" ] && cmp -s "$source_dir/package-lock.json" "$target/.installed-package-lock.json"; then
    exit 0
fi
cd "$target"
# The lock file pins every indirect version, so each machine runs the same peer. Install scripts
# are not run: nothing the peers use needs them (atem-connection's optional font renderer is left out).
if ! npm ci --ignore-scripts --no-audit --no-fund --loglevel=error; then
    echo "install-node-peer: could not install the npm packages of the test peer '$(basename "$source_dir")' from the npm registry; its tests need that registry (see npm's error above)" >&2
    exit 1
fi
cp package-lock.json .installed-package-lock.json
