#!/usr/bin/env bash
# ./zv deps while another install holds the package manager's lock: it waits and goes on once the lock
# is free, gives up after its limit, and stops at once on any other failure. A stand-in apt-get on the
# PATH plays the package manager; nothing is installed.
set -uo pipefail
ZV="$1"
# As any other user apt-get runs through sudo, which keeps no stand-in on the PATH.
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"

# Every package reads as missing, so deps calls apt-get; npm has nothing to do.
printf '#!/bin/sh\nexit 1\n' > "$tmp/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/npm"
# Fails as a held lock while $tmp/locked holds a number above 0, counting it down; "other" fails otherwise.
cat > "$tmp/bin/apt-get" <<'SH'
#!/bin/sh
echo "$*" >> "$ZV_TEST_TMP/calls"
n="$(cat "$ZV_TEST_TMP/locked")"
if [ "$n" = other ]; then echo "E: Unable to locate package nothing-such" >&2; exit 100; fi
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) > "$ZV_TEST_TMP/locked"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
exit 0
SH
chmod +x "$tmp/bin/"*
export ZV_TEST_TMP="$tmp" PATH="$tmp/bin:$PATH"
failed=0
check() { # what, condition...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# Held for two tries: waits, says so, and installs.
echo 2 > "$tmp/locked"; : > "$tmp/calls"
rc=0; "$ZV" deps > "$tmp/out" 2>&1 || rc=$?
cat "$tmp/out"
check "a lock held for a while is waited for" test "$rc" = 0
check "the wait is said on the deps line" grep -q "^zv: deps: waiting for the package manager's lock" "$tmp/out"
check "update and install both ran once the lock was free" test "$(grep -c . "$tmp/calls")" = 4
check "install ran last" bash -c "tail -n 1 '$tmp/calls' | grep -q '^install '"

# Held longer than the limit: gives up with a line of its own and apt-get's words.
echo 1000 > "$tmp/locked"; : > "$tmp/calls"
rc=0; ZV_APT_LOCK_WAIT=4 "$ZV" deps > "$tmp/out" 2>&1 || rc=$?
cat "$tmp/out"
check "a lock held past the limit fails" test "$rc" = 100
check "giving up is said" grep -q "stayed locked for 4 s" "$tmp/out"
check "apt-get's own words are shown" grep -q "Could not get lock" "$tmp/out"

# Any other failure stops at once, without waiting.
echo other > "$tmp/locked"; : > "$tmp/calls"
rc=0; "$ZV" deps > "$tmp/out" 2>&1 || rc=$?
cat "$tmp/out"
check "another failure fails" test "$rc" = 100
check "another failure is not waited on" test "$(grep -c . "$tmp/calls")" = 1
check "another failure is shown" grep -q "Unable to locate package" "$tmp/out"
check "another failure says nothing of a lock" bash -c "! grep -q waiting '$tmp/out'"

if [ "$failed" = 0 ]; then echo "3 passed, 0 failed"; else echo "some checks failed"; fi
exit "$failed"
