#!/bin/sh
# cpack builds a .deb that holds the binary, the man page and the bash
# completion and carries the package's own control fields; its binary runs
# from the unpacked package, and lintian, where installed, reports no error
# and no warning.
set -u
cpack=$1
build=$2
hardening=${3:-hardened}  # "not-hardened" for a build with flags of its own
fail() { echo "FAIL: $*"; exit 1; }
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is not installed; skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$tmp"/arlimat_4.4.0_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; fail "no arlimat_4.4.0_*.deb"; }

dpkg-deb -c "$deb" >"$tmp/list" || fail "dpkg-deb -c"
for f in ./usr/bin/arlimat ./usr/share/man/man1/arlimat.1.gz \
         ./usr/share/doc/arlimat/changelog.gz ./usr/share/doc/arlimat/copyright \
         ./usr/share/bash-completion/completions/arlimat; do
  grep -q " $f\$" "$tmp/list" || { cat "$tmp/list"; fail "$f not in the package"; }
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = arlimat ] || fail "Package: $(field Package)"
[ "$(field Version)" = 4.4.0 ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
field Maintainer | grep -Eq '^[^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>$' \
  || fail "Maintainer is no Name <user@host.domain>: $(field Maintainer)"
field Maintainer | grep -q 'localhost' && fail "Maintainer at localhost"
field Depends | grep -q 'libc6' || fail "Depends lacks libc6: $(field Depends)"
field Description | grep -q 'squish.cfg' || fail "no description"

dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"
status=0
(cd "$tmp" && env -i "$tmp/root/usr/bin/arlimat" --version) >"$tmp/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "packaged arlimat --version exited with $status"
grep -q '^ARLIMAT v4\.4' "$tmp/out" || fail "packaged binary: $(cat "$tmp/out")"

if command -v lintian >/dev/null 2>&1; then
  # Tags go to standard output; standard error holds lintian's own notes
  # (such as the one about running as root). The hardening tags are only
  # informational, so they are asked for and failed on by name.
  bad='^[EW]:'
  [ "$hardening" = hardened ] && bad='^[EW]:|hardening-'
  status=0
  lintian -I --fail-on error,warning "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err" || status=$?
  if [ "$status" -ne 0 ] || grep -Eq "$bad" "$tmp/lintian"; then
    cat "$tmp/lintian" "$tmp/lintian.err"
    fail "lintian"
  fi
else
  echo "lintian is not installed; the package was not linted"
fi
exit 0
