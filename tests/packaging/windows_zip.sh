#!/bin/sh
# The Windows ZIP: made by cpack from this build, it holds arlimat.exe with
# no DLL beside it, the README, the manual as text and the example
# squish.cfg; unpacked, the exe runs under Wine, shows its version and
# resets the example bases as the demo shows.
set -u
cpack=$1
build=$2
make_bases=$3
example_run=$4
fail() { echo "FAIL: $*"; exit 1; }
command -v wine >/dev/null 2>&1 || { echo "wine is missing"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && "$cpack" -G ZIP -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack -G ZIP"; }
zip="$tmp/out/arlimat-4.4.0-win64.zip"
[ -f "$zip" ] || fail "no $zip"
mkdir "$tmp/unpacked"
(cd "$tmp/unpacked" && cmake -E tar xf "$zip") || fail "unpacking"
top="$tmp/unpacked/arlimat-4.4.0-win64"
(cd "$top" && find . -type f | sort) >"$tmp/files"
printf '%s\n' ./README.md ./arlimat.exe ./arlimat.txt ./examples/squish.cfg \
  >"$tmp/expected"
cmp -s "$tmp/files" "$tmp/expected" || {
  diff "$tmp/expected" "$tmp/files"
  fail "files in the ZIP"
}
grep -q "ARLIMAT" "$top/arlimat.txt" || fail "manual text"
if grep -q "$(printf '\033')" "$top/arlimat.txt"; then fail "escapes in the manual"; fi

# Wine sees the Unix environment; the example run scrubs it, so the prefix
# and home go into small wrappers that also drop the console's CRs without
# losing the exit status.
wrap() {
  cat >"$tmp/$1" <<WRAPPER
#!/bin/sh
out=\$(mktemp)
HOME='$HOME' WINEPREFIX='${WINEPREFIX:-$HOME/.wine}' WINEDEBUG=-all SQUISH="\${SQUISH:-}" \\
  wine '$2' "\$@" >"\$out" 2>&1
status=\$?
tr -d '\r' <"\$out"
rm -f "\$out"
exit \$status
WRAPPER
  chmod +x "$tmp/$1"
}
wrap arlimat "$top/arlimat.exe"
wrap make_bases "$make_bases"

version=$("$tmp/arlimat" --version) || fail "--version exited with $?"
case "$version" in
  "ARLIMAT v4.4"*) ;;
  *) fail "--version printed: $version" ;;
esac
sh "$example_run" "$tmp/arlimat" "$tmp/make_bases" "$top/examples" ||
  fail "reset of the bundled examples"
exit 0
