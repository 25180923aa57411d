#!/bin/sh
# The bundled example does what the demo shows: its bases start with other
# limits than squish.cfg gives, a reset writes the configured ones, and -P
# leaves the passthrough area out.
set -u
arlimat=$1
make_bases=$2
examples=$3
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cp -R "$examples/." "$tmp" || fail "copy of examples/"
"$make_bases" "$tmp" || fail "arlimat_example_bases"
cd "$tmp" || fail "cd"

# Runs arlimat with a scrubbed environment and keeps its console output
# without the banner line.
run() {
  status=0
  env -i SQUISH="$tmp/squish.cfg" "$arlimat" "$@" >"$tmp/out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/out"; fail "arlimat $* exited with $status"; }
  tail -n +2 "$tmp/out" >"$tmp/console"
}

expect() {
  cat >"$tmp/expected"
  cmp -s "$tmp/console" "$tmp/expected" || {
    diff "$tmp/expected" "$tmp/console"
    fail "$1"
  }
}

run -R
expect "report before the reset" <<'TEXT'
   BASES\NETMAIL
      Skipmsg = 0, maxmsg = 0, days = 0
   BASES\BAD
      Skipmsg = 0, maxmsg = 1000, days = 90
   BASES\DUPES
      Skipmsg = 0, maxmsg = 20, days = 365
   BASES\SYSOP
      Skipmsg = 2, maxmsg = 250, days = 0
   BASES\FIDOCHAT
      Skipmsg = 0, maxmsg = 5000, days = 0
   BASES\TRANSIT
      Skipmsg = 0, maxmsg = 100, days = 5
TEXT

run
run -R
expect "report after the reset" <<'TEXT'
   BASES\NETMAIL
      Skipmsg = 0, maxmsg = 200, days = 60
   BASES\BAD
      Skipmsg = 0, maxmsg = 100, days = 14
   BASES\DUPES
      Skipmsg = 0, maxmsg = 50, days = 7
   BASES\SYSOP
      Skipmsg = 10, maxmsg = 500, days = 30
   BASES\FIDOCHAT
      Skipmsg = 5, maxmsg = 1000, days = 21
   BASES\TRANSIT
      Skipmsg = 0, maxmsg = 300, days = 10
TEXT

run -P
expect "reset under -P" <<'TEXT'
   BASES\NETMAIL
   BASES\BAD
   BASES\DUPES
   BASES\SYSOP
   BASES\FIDOCHAT
TEXT
exit 0
