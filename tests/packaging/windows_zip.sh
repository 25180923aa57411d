#!/bin/sh
# The Windows ZIP: made by cpack from this build, it holds arlimat.exe with
# no DLL beside it, the README, the manual as text and the examples (a
# squish.cfg with CR LF, the batch file that writes its bases and the program
# it runs); unpacked, the exe runs under Wine, shows its version, the batch
# file's first run shows a report, and the example resets as the demo shows,
# with SQUISH as a Unix path and as a DOS path through drive Z:, which Wine
# maps to /.
set -u
cpack=$1
build=$2
example_run=$3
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
printf '%s\n' ./README.md ./arlimat.exe ./arlimat.txt \
  ./examples/arlimat_example_bases.exe ./examples/make_bases.bat \
  ./examples/squish.cfg >"$tmp/expected"
cmp -s "$tmp/files" "$tmp/expected" || {
  diff "$tmp/expected" "$tmp/files"
  fail "files in the ZIP"
}
grep -q "ARLIMAT" "$top/arlimat.txt" || fail "manual text"
grep -q "^WINDOWS" "$top/arlimat.txt" || fail "manual text without its Windows section"
if grep -q "$(printf '\033')" "$top/arlimat.txt"; then fail "escapes in the manual"; fi
grep -q "^## On Windows" "$top/README.md" || fail "README without its Windows section"
cr=$(printf '\r')
for f in examples/squish.cfg examples/make_bases.bat; do
  [ "$(grep -c "$cr\$" "$top/$f")" -eq "$(wc -l <"$top/$f")" ] ||
    fail "$f has lines without CR LF"
done

# The DOS name of a Unix path: Wine maps drive Z: to /.
dos() { printf 'Z:%s' "$1" | tr / '\\'; }

# Wine sees the Unix environment; the example run scrubs it, so the prefix
# and home go into small wrappers that also drop the console's CRs without
# losing the exit status. The _dos wrapper hands SQUISH on as a DOS path.
wrap() {
  cat >"$tmp/$1" <<WRAPPER
#!/bin/sh
out=\$(mktemp)
squish="\${SQUISH:-}"
[ "$3" = dos ] && [ -n "\$squish" ] && squish=\$(printf 'Z:%s' "\$squish" | tr / '\\\\')
HOME='$HOME' WINEPREFIX='${WINEPREFIX:-$HOME/.wine}' WINEDEBUG=-all SQUISH="\$squish" \\
  wine '$2' "\$@" >"\$out" 2>&1
status=\$?
tr -d '\r' <"\$out"
rm -f "\$out"
exit \$status
WRAPPER
  chmod +x "$tmp/$1"
}
wrap arlimat "$top/arlimat.exe" unix
wrap arlimat_dos "$top/arlimat.exe" dos
wrap make_bases "$top/examples/arlimat_example_bases.exe" unix
wrap cmd cmd unix

version=$("$tmp/arlimat" --version) || fail "--version exited with $?"
case "$version" in
  "ARLIMAT v4.4"*) ;;
  *) fail "--version printed: $version" ;;
esac

# The first run as a sysop makes it: the batch file, started from another
# folder, writes the bases and shows a report of each, not "Area missing".
first=$(cd "$tmp" && "$tmp/cmd" /c "$(dos "$top/examples/make_bases.bat")") ||
  { printf '%s\n' "$first"; fail "make_bases.bat exited with $?"; }
printf '%s\n' "$first" | tail -n +2 >"$tmp/first"
[ "$(grep -c 'Skipmsg = ' "$tmp/first")" -eq 6 ] &&
  ! grep -q "Area missing" "$tmp/first" ||
  { cat "$tmp/first"; fail "the batch file's report"; }

# A reset in the unpacked folder, SQUISH a DOS path: the log goes where the
# example says, beside its squish.cfg, not into the install folder.
(cd "$top/examples" && SQUISH="$top/examples/squish.cfg" "$tmp/arlimat_dos") \
  >"$tmp/reset" || { cat "$tmp/reset"; fail "reset in the unpacked folder"; }
[ -f "$top/examples/arlimat.log" ] || fail "no examples/arlimat.log"
if find "$top" -maxdepth 1 -iname '*.log' | grep -q .; then
  fail "a log in the install folder"
fi

for arlimat in arlimat arlimat_dos; do
  sh "$example_run" "$tmp/$arlimat" "$tmp/make_bases" "$top/examples" ||
    fail "reset of the bundled examples ($arlimat)"
done
exit 0
