#!/bin/sh
# A staged install puts the binary, the compressed man page, the changelog,
# the copyright file and the bash completion under the prefix, and the installed binary answers --help
# with the usage text on its own.
set -u
cmake=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$tmp/root" "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 \
  || { cat "$tmp/install.log"; fail "cmake --install"; }
bin="$tmp/root/usr/bin/arlimat"
man="$tmp/root/usr/share/man/man1/arlimat.1.gz"
doc="$tmp/root/usr/share/doc/arlimat"
[ -x "$bin" ] || fail "usr/bin/arlimat not installed"
[ -f "$man" ] || fail "usr/share/man/man1/arlimat.1.gz not installed"
gzip -dc "$man" >"$tmp/arlimat.1" || fail "man page is not gzip"
cmp -s "$tmp/arlimat.1" "$(dirname "$0")/../../docs/arlimat.1" || fail "installed man page differs"
[ -f "$doc/copyright" ] || fail "no copyright file"
cmp -s "$tmp/root/usr/share/bash-completion/completions/arlimat" \
  "$(dirname "$0")/../../packaging/bash-completion/arlimat" ||
  fail "usr/share/bash-completion/completions/arlimat not installed as it is"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q '^arlimat (4\.4\.0) ' \
  || fail "changelog.gz does not begin with this version"

# A scrubbed environment: the usage text must not depend on SQUISH or PATH.
status=0
(cd "$tmp" && env -i "$bin" --help) >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 0 ] || fail "--help exited with $status"
[ -s "$tmp/err" ] && fail "--help wrote to stderr: $(cat "$tmp/err")"
head -n 1 "$tmp/out" | grep -q '^ARLIMAT v4\.4' || fail "no banner: $(head -n 1 "$tmp/out")"
tail -n +2 "$tmp/out" >"$tmp/rest"
cat >"$tmp/expected" <<'TEXT'

A utility to set Squish message area settings
according to those specified in Squish.cfg

Syntax: Arlimat [-P] [-R]
        -P will skip passthrough areas
        -R will report the current settings only
        --dry-run shows what a reset would write, and writes nothing
        -Q, --quiet shows only what needs attention
        --strict ends with status 6 when anything needed attention
        --keep-going goes on past an area that cannot be opened
        --json writes one JSON object per area for programs
        --area PATTERN treats only the areas whose tag matches (* and ?)
        --config FILE reads FILE as squish.cfg instead of SQUISH
        --no-read-ahead treats the areas one at a time, reading nothing ahead
        --version shows the version
-P combines with every option; -R with every option but --dry-run and --quiet; --json not with --quiet.
SQUISH names squish.cfg or its folder. Exit status 0 to 6, 64 and 128 + N: see the manual.
TEXT
cmp -s "$tmp/rest" "$tmp/expected" || {
  diff "$tmp/expected" "$tmp/rest"
  fail "usage text differs"
}
exit 0
