#!/usr/bin/env bash
# tools/setup.sh against a stand-in Debian: dpkg-query, apt-get, systemctl and update-rc.d are
# scripts that keep a log, and apt-get plays nginx's maintainer script (enable the unit, then start it
# unless policy-rc.d forbids). Nothing of the real system is read or changed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# stand_in <missing package...>: a fresh machine where those packages are not installed.
stand_in() {
  rm -rf "$work/bin" "$work/root" "$work/log"
  mkdir -p "$work/bin" "$work/root/usr/sbin"
  : >"$work/log"
  printf '%s\n' "$@" >"$work/missing"
  # Asked once for every package listed: sh starts fastest.
  cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for package; do :; done
while read -r missing; do
  [ "$missing" = "$package" ] && exit 1
done <"$STAND_IN/missing"
printf 'install ok installed'
STUB
  cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STAND_IN/log"
[ "$1" = install ] || exit 0
for package in "$@"; do
  [ "$package" = nginx ] || continue
  echo "nginx enabled" >>"$STAND_IN/log"
  policy="$STAND_IN/root/usr/sbin/policy-rc.d"
  if [ -x "$policy" ] && { "$policy" nginx start; [ $? -eq 101 ]; }; then
    echo "nginx start refused" >>"$STAND_IN/log"
  else
    echo "nginx started" >>"$STAND_IN/log"
  fi
done
STUB
  for tool in systemctl update-rc.d; do
    printf '#!/usr/bin/env bash\necho "%s $*" >>"$STAND_IN/log"\n' "$tool" >"$work/bin/$tool"
  done
  printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
  chmod +x "$work/bin/"*
}

run_setup() {
  STAND_IN=$work PALOMIR_SETUP_ROOT=$work/root PATH="$work/bin:$PATH" "$repo/tools/setup.sh" >"$work/out" 2>&1 ||
    fail "setup.sh ended with $?: $(cat "$work/out")"
}

expect_log() {
  grep -qxF "$1" "$work/log" || fail "$2: no '$1' in the log: $(cat "$work/log")"
}

refuse_log() {
  ! grep -qxF "$1" "$work/log" || fail "$2: '$1' in the log: $(cat "$work/log")"
}

# A machine without nginx: it never starts, ends disabled and stopped, the operator is told, and the
# temporary policy is gone.
stand_in nginx libnginx-mod-rtmp
run_setup
expect_log "nginx start refused" "new nginx"
refuse_log "nginx started" "new nginx"
expect_log "systemctl disable nginx.service" "new nginx"
expect_log "systemctl stop nginx.service" "new nginx"
grep -q "its system service is left disabled and stopped" "$work/out" || fail "new nginx: not said: $(cat "$work/out")"
[ ! -e "$work/root/usr/sbin/policy-rc.d" ] || fail "new nginx: policy-rc.d left behind"

# The machine's own nginx, there before: its service is left as it was.
stand_in curl
run_setup
refuse_log "systemctl disable nginx.service" "nginx there before"
refuse_log "update-rc.d nginx disable" "nginx there before"
! grep -q "left disabled" "$work/out" || fail "nginx there before: told it was disabled"

# A policy the machine already has stays, whatever happens.
stand_in nginx
printf '#!/bin/sh\nexit 101\n' >"$work/root/usr/sbin/policy-rc.d"
chmod +x "$work/root/usr/sbin/policy-rc.d"
run_setup
[ -x "$work/root/usr/sbin/policy-rc.d" ] || fail "own policy: removed"
expect_log "systemctl disable nginx.service" "own policy"

# Nothing missing: nothing is installed or changed.
stand_in
run_setup
[ ! -s "$work/log" ] || fail "nothing missing: $(cat "$work/log")"

[ $failures -eq 0 ] && echo "setup.sh: all cases passed"
exit $((failures > 0))
