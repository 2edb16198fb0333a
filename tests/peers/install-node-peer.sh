#!/bin/sh
# Installs a node peer (its package.json, its scripts and the npm packages they need) into a folder
# of the build tree. Usage: install-node-peer.sh <source folder> <install folder>
set -eu
source_dir=$1
target=$2
mkdir -p "$target"
cp "$source_dir"/package.json "$source_dir"/*.js "$target/"
if [ -d "$target/node_modules" ] && cmp -s "$source_dir/package.json" "$target/.installed-package.json"; then
    exit 0
fi
cd "$target"
# Install scripts are not run: nothing the peers use needs them (atem-connection's optional font
# renderer is left out).
npm install --ignore-scripts --no-audit --no-fund --loglevel=error
cp package.json .installed-package.json
