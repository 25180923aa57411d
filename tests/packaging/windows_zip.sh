#!/bin/sh
# The Windows ZIP: made by cpack from this build, it holds at its top
# arlimat.exe with no DLL beside it and with its version resource, the
# README, the quick start and the licence with CR LF, the manual as text and
# the examples (a squish.cfg, the batch file that writes its bases and the
# program it runs, the nightly batch file and its scheduled task, all with
# CR LF). Unpacked into C:\Arlimat of Wine's drive C:, the exe runs and shows
# its version; the README's first commands work as it writes them; the
# batch file's first run shows a report, and waits for a key only when
# started as Explorer starts it; the example resets as the demo shows, with
# SQUISH as a Unix path and as a DOS path through drive Z:, which Wine maps
# to /; and the nightly batch file appends standard error and the exit
# status of a failed run to its error file.
set -u
cpack=$1
build=$2
example_run=$3
windres=$4
fail() { echo "FAIL: $*"; exit 1; }
command -v wine >/dev/null 2>&1 || { echo "wine is missing"; exit 77; }
prefix=${WINEPREFIX:-$HOME/.wine}
tmp=$(mktemp -d)
# C:\Arlimat is this test's own while it runs: a marker says so, and only a
# folder with the marker is removed.
top="$prefix/drive_c/Arlimat"
mine="$top/.made-by-arlimat-zip-test"
trap 'rm -rf "$tmp"; [ -f "$mine" ] && rm -rf "$top"' EXIT

(cd "$build" && "$cpack" -G ZIP -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack -G ZIP"; }
zip="$tmp/out/arlimat-4.4.0-win64.zip"
[ -f "$zip" ] || fail "no $zip"
mkdir "$tmp/unpacked"
(cd "$tmp/unpacked" && cmake -E tar xf "$zip") || fail "unpacking"
(cd "$tmp/unpacked" && find . -type f | sort) >"$tmp/files"
printf '%s\n' ./LICENSE.txt ./QUICKSTART.txt ./README.md ./arlimat.exe ./arlimat.txt \
  ./examples/arlimat-nightly.bat ./examples/arlimat-task.xml \
  ./examples/arlimat_example_bases.exe ./examples/make_bases.bat \
  ./examples/squish.cfg >"$tmp/expected"
cmp -s "$tmp/files" "$tmp/expected" || {
  diff "$tmp/expected" "$tmp/files"
  fail "files in the ZIP, at its top"
}

# The version resource, read back from the packed (stripped) exe: what
# Explorer's Details show.
"$windres" -i "$tmp/unpacked/arlimat.exe" -O rc >"$tmp/resources.rc" 2>&1 ||
  { cat "$tmp/resources.rc"; fail "windres cannot read the exe's resources"; }
for line in 'FILEVERSION 4, 4, 0, 0' 'PRODUCTVERSION 4, 4, 0, 0' \
  'VALUE "FileVersion", "4.4.0"' 'VALUE "ProductVersion", "4.4.0"' \
  'VALUE "ProductName", "Arlimat"' 'VALUE "CompanyName", "Arlimat developers"' \
  'VALUE "FileDescription", "Arlimat - Squish area limits"' \
  'VALUE "OriginalFilename", "arlimat.exe"' \
  'VALUE "LegalCopyright", "Copyright 2026 The Arlimat developers. MIT License."' \
  'VALUE "Translation", 0x409, 1200'; do
  grep -qF "$line" "$tmp/resources.rc" || { cat "$tmp/resources.rc"; fail "no $line"; }
done
grep -q 'MIT' "$tmp/unpacked/LICENSE.txt" || fail "LICENSE.txt"
if grep -q '^ \.' "$tmp/unpacked/LICENSE.txt"; then fail "LICENSE.txt keeps Debian's dots"; fi

# Wine makes its prefix, drive C: with it, at its first run.
wine_version=$(HOME=$HOME WINEPREFIX=$prefix WINEDEBUG=-all wine --version 2>&1) ||
  fail "wine --version: $wine_version"
HOME=$HOME WINEPREFIX=$prefix WINEDEBUG=-all wine cmd /c exit 0 >/dev/null 2>&1
[ -d "$prefix/drive_c" ] || fail "no drive C: in $prefix"
if [ -e "$top" ] && [ ! -f "$mine" ]; then
  echo "C:\\Arlimat exists in $prefix and is not this test's; skipped"
  exit 77
fi
rm -rf "$top"
mkdir "$top" && : >"$mine" && cp -R "$tmp/unpacked/." "$top" || fail "unpacking into C:\\Arlimat"
grep -q "ARLIMAT" "$top/arlimat.txt" || fail "manual text"
grep -q "^WINDOWS" "$top/arlimat.txt" || fail "manual text without its Windows section"
if grep -q "$(printf '\033')" "$top/arlimat.txt"; then fail "escapes in the manual"; fi
grep -q "^## On Windows" "$top/README.md" || fail "README without its Windows section"
cr=$(printf '\r')
for f in QUICKSTART.txt LICENSE.txt examples/squish.cfg examples/make_bases.bat \
  examples/arlimat-nightly.bat examples/arlimat-task.xml; do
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
if grep -q "any key" "$tmp/first"; then fail "make_bases.bat paused in a script"; fi

# The README's first commands, as the ZIP's README writes them, in a batch
# file of their own: a dry run, the reset and a report of what it wrote.
sed -n '/^### The ZIP and a first run/,/^### /p' "$top/README.md" |
  sed -n '/^```bat$/,/^```$/p' | sed -e '1d' -e '$d' | sed 's/$/\r/' >"$tmp/readme.bat"
[ -s "$tmp/readme.bat" ] || fail "no commands in the README's first-run section"
readme=$("$tmp/cmd" /c "$(dos "$tmp/readme.bat")") ||
  { printf '%s\n' "$readme"; fail "the README's first commands exited with $?"; }
[ "$(printf '%s\n' "$readme" | grep -c '^      Would be written$')" -eq 6 ] &&
  printf '%s\n' "$readme" | grep -q '^      Skipmsg = 10, maxmsg = 500, days = 30$' &&
  [ -f "$top/examples/arlimat.log" ] ||
  { printf '%s\n' "$readme"; fail "the README's first commands"; }

# Started as Explorer starts a double-clicked batch file (the command line
# that cmd shows as %cmdcmdline%), make_bases.bat waits for a key.
held=$(printf '\r\n' | cmdcmdline='C:\windows\system32\cmd.exe /c ""C:\Arlimat\examples\make_bases.bat" "' \
  "$tmp/cmd" /c 'C:\Arlimat\examples\make_bases.bat') ||
  { printf '%s\n' "$held"; fail "make_bases.bat, double-clicked, exited with $?"; }
printf '%s\n' "$held" | grep -q "any key" ||
  { printf '%s\n' "$held"; fail "make_bases.bat, double-clicked, did not wait"; }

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

# The nightly batch file: a night that needs nothing adds nothing to its
# error file; one that needs attention (a limit flag misread) ends with 6
# under --strict, one that stops at a missing index (before the misread
# line) with 3, and each appends arlimat's lines that name the cause (and
# the area the run stopped at) and its exit status below the last night's.
nightly='C:\Arlimat\examples\arlimat-nightly.bat'
errors="$top/examples/arlimat-errors.log"
night() {
  status=0
  "$tmp/cmd" /c "$nightly" >"$tmp/nightly" || status=$?
  [ "$status" -eq "$1" ] || { cat "$tmp/nightly" "$errors"; fail "a night exited with $status, not $1"; }
  tr -d '\r' <"$errors" >"$tmp/errors"
}
night 0
[ -f "$errors" ] && [ ! -s "$errors" ] || fail "a clean night's error file: $(cat "$errors")"
printf 'ECHOAREA EXTRA BASES\\NETMAIL -$ -$M5OO\r\n' >>"$top/examples/squish.cfg"
night 6
misread='^arlimat: .*squish\.cfg:[0-9]*: -\$M5OO is read as 5$'
[ "$(grep -c "$misread" "$tmp/errors")" -eq 1 ] &&
  [ "$(grep -c ' arlimat ended with exit status 6$' "$tmp/errors")" -eq 1 ] &&
  [ "$(wc -l <"$tmp/errors")" -eq 2 ] || { cat "$tmp/errors"; fail "the error file after a night of 6"; }
sqi=$(find "$top/examples" -iname 'sysop.sqi')
[ -n "$sqi" ] && rm "$sqi" || fail "no sysop.sqi"
cp "$tmp/errors" "$tmp/errors.6"
night 3
head -n 2 "$tmp/errors" | cmp -s - "$tmp/errors.6" &&
  [ "$(sed -n 3p "$tmp/errors" | grep -c '^arlimat: BASES\\SYSOP\.sqi: ')" -eq 1 ] &&
  [ "$(sed -n 4p "$tmp/errors" | grep -c ': the run stopped at this area; the areas after it were not treated$')" -eq 1 ] &&
  [ "$(tail -n 1 "$tmp/errors" | grep -c ' arlimat ended with exit status 3$')" -eq 1 ] &&
  [ "$(grep -c ' arlimat ended with exit status' "$tmp/errors")" -eq 2 ] ||
  { cat "$tmp/errors"; fail "the error file after a night of 3"; }
exit 0
