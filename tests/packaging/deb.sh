#!/bin/sh
# cpack builds a .deb that holds the binary and the man page and carries the
# package's own control fields.
set -u
cpack=$1
build=$2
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
for f in ./usr/bin/arlimat ./usr/share/man/man1/arlimat.1; do
  grep -q " $f\$" "$tmp/list" || { cat "$tmp/list"; fail "$f not in the package"; }
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = arlimat ] || fail "Package: $(field Package)"
[ "$(field Version)" = 4.4.0 ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "Arlimat developers <arlimat@localhost>" ] \
  || fail "Maintainer: $(field Maintainer)"
field Depends | grep -q 'libc6' || fail "Depends lacks libc6: $(field Depends)"
field Description | grep -q 'squish.cfg' || fail "no description"
exit 0
