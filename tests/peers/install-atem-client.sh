#!/bin/sh
# Installs the ATEM client library that plays a hardware panel in the emulator tests into a folder
# of the build tree. Usage: install-atem-client.sh <source folder> <install folder>
set -eu
source_dir=$1
target=$2
mkdir -p "$target"
cp "$source_dir/package.json" "$source_dir/client.js" "$target/"
if [ -f "$target/node_modules/atem-connection/package.json" ] &&
   cmp -s "$source_dir/package.json" "$target/.installed-package.json"; then
    exit 0
fi
cd "$target"
# Install scripts are not run: the library's optional font renderer is not needed here.
npm install --ignore-scripts --no-audit --no-fund --loglevel=error
cp package.json .installed-package.json
