#!/bin/sh
# Installs a node peer (its package.json and lock file, its scripts and the npm packages the lock
# names) into a folder of the build tree. Usage: install-node-peer.sh <source folder> <install folder>
set -eu
source_dir=$1
target=$2
peer=$(basename "$source_dir")
for tool in node curl; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "install-node-peer: '$tool' is not installed; run tools/setup.sh" >&2
        exit 1
    fi
done

# npm itself comes from the registry, pinned by its digest, into the build tree beside the peers:
# Debian's npm package is some 330 packages, a third of what a fresh machine installs.
npm_version=9.2.0
npm_sha512=a32a5575a5861c3b95efd4572efa7e07d821ea00f2026a072ab434fc90584d65b1e43f3ff8003115d642f387d2222c837725b8a9fad2c9818a85e9310ce68c5d
npm_dir=$(dirname "$target")/npm-$npm_version
npm_cli=$npm_dir/package/bin/npm-cli.js

# Unpacked beside, then moved into place: an install cut short leaves no half of npm behind.
fetch_npm() {
    archive=$npm_dir/npm.tgz
    rm -rf "$npm_dir/package" "$npm_dir/unpacking"
    if ! curl -fsS --retry 3 -o "$archive" "https://registry.npmjs.org/npm/-/npm-$npm_version.tgz"; then
        echo "install-node-peer: could not fetch npm $npm_version from the npm registry; the tests of the test peer '$peer' need that registry" >&2
        exit 1
    fi
    if [ "$(sha512sum "$archive" | cut -d' ' -f1)" != "$npm_sha512" ]; then
        rm -f "$archive"
        echo "install-node-peer: the npm $npm_version archive from the registry is not the one expected (its SHA-512 differs); not using it" >&2
        exit 1
    fi
    mkdir "$npm_dir/unpacking"
    tar -xzf "$archive" -C "$npm_dir/unpacking"
    mv "$npm_dir/unpacking/package" "$npm_dir/package"
    rm -rf "$archive" "$npm_dir/unpacking"
}

mkdir -p "$target" "$npm_dir"
# Several suites share one peer folder, and every peer shares npm; their install steps may run at
# once: one at a time.
exec 8>"$npm_dir/.install.lock"
flock 8
[ -f "$npm_cli" ] || fetch_npm
flock -u 8
exec 9>"$target/.install.lock"
flock 9
cp "$source_dir"/package.json "$source_dir"/package-lock.json "$source_dir"/*.js "$target/"
if [ -d "$target/node_modules" ] && cmp -s "$source_dir/package-lock.json" "$target/.installed-package-lock.json"; then
    exit 0
fi
cd "$target"
# The lock file pins every indirect version, so each machine runs the same peer. Install scripts
# are not run: nothing the peers use needs them (atem-connection's optional font renderer is left out).
if ! node "$npm_cli" ci --ignore-scripts --no-audit --no-fund --loglevel=error; then
    echo "install-node-peer: could not install the npm packages of the test peer '$peer' from the npm registry; its tests need that registry (see npm's error above)" >&2
    exit 1
fi
cp package-lock.json .installed-package-lock.json
