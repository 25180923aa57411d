#!/bin/sh
# The monitoring example turns a real run's --json output into node_exporter's
# textfile format: the run's exit status and its counts, and the areas over
# their message limit (not those without a limit, with -1 or with no base),
# their tags escaped as label values; a run cut short shows as not complete.
set -u
arlimat=$1
make_bases=$2
script=$3
fail() { echo "FAIL: $*"; exit 1; }
command -v jq >/dev/null 2>&1 || { echo "jq is not installed; skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$make_bases" "$tmp" >/dev/null || fail "arlimat_example_bases"
cd "$tmp" || fail "cd"

# Sets a base's message count (and, as a valid header has them, its highest
# message and next identifier) to N, a number below 256.
messages() {
  byte=$(printf '\\%03o' "$2")
  next=$(printf '\\%03o' $(($2 + 1)))
  for at in 4:"$byte" 8:"$byte" 20:"$next"; do
    printf "${at#*:}\\000\\000\\000" |
      dd of="bases/$1.sqd" bs=1 seek="${at%%:*}" conv=notrunc 2>/dev/null ||
      fail "dd"
  done
}
messages netmail 150  # over its 100
messages bad 100      # at its limit
messages dupes 200    # no limit
messages sysop 250    # keeps the stored limit, 250
messages fidochat 101 # over its 100, with a tag to escape
printf '%s\r\n' 'ECHOAREA NETMAIL BASES\NETMAIL -$ -$M100' \
  'ECHOAREA BAD BASES\BAD -$ -$M100' \
  'ECHOAREA DUPES BASES\DUPES -$ -$M0' \
  'ECHOAREA SYSOP BASES\SYSOP -$ -$M-1' \
  'ECHOAREA Q"B\S BASES\FIDOCHAT -$ -$M100' \
  'ECHOAREA GONE BASES\GONE -$ -$M1' >squish.cfg

status=0
SQUISH="$tmp/squish.cfg" "$arlimat" -R --json >run.json 2>err || status=$?
[ "$status" -eq 0 ] || { cat run.json err; fail "arlimat -R --json exited with $status"; }
sh "$script" "$tmp/arlimat.prom" <run.json || fail "the script exited with $?"
cat >expected <<'TEXT'
# HELP arlimat_run_complete 1 when the run wrote its closing object, 0 when it was cut short.
# TYPE arlimat_run_complete gauge
arlimat_run_complete 1
# HELP arlimat_exit_status The exit status of the run: 0 all well, 6 (with --strict) something needs attention, 1 to 5 a fatal exit, 128 + N a signal.
# TYPE arlimat_exit_status gauge
arlimat_exit_status{mode="report"} 0
# HELP arlimat_areas The areas the run treated, by the state of each.
# TYPE arlimat_areas gauge
arlimat_areas{state="read"} 5
arlimat_areas{state="missing"} 1
arlimat_areas{state="cannot be read"} 0
arlimat_areas{state="would be written"} 0
arlimat_areas{state="holds"} 0
arlimat_areas{state="written"} 0
arlimat_areas{state="not written"} 0
arlimat_areas{state="not closed"} 0
arlimat_areas{state="cannot be opened"} 0
# HELP arlimat_areas_over_limit The areas that hold more messages than squish.cfg lets them keep.
# TYPE arlimat_areas_over_limit gauge
arlimat_areas_over_limit 2
# HELP arlimat_area_messages The messages of each area over its limit, the limit as a label.
# TYPE arlimat_area_messages gauge
arlimat_area_messages{area="NETMAIL",max="100"} 150
arlimat_area_messages{area="Q\"B\\S",max="100"} 101
TEXT
cmp -s arlimat.prom expected || { diff expected arlimat.prom; fail "the metrics of a whole run"; }
[ "$(ls)" = "$(printf '%s\n' arlimat.prom bases err expected run.json squish.cfg)" ] ||
  fail "files left beside the metrics: $(ls)"

# Cut short in the middle of a line: what was read, and not complete.
{ head -n 1 run.json; sed -n 2p run.json | cut -c 1-40; } | sh "$script" >cut.prom ||
  fail "the script exited with $? on a cut run"
grep -qx 'arlimat_run_complete 0' cut.prom && grep -qx 'arlimat_areas_over_limit 1' cut.prom &&
  ! grep -q '^arlimat_exit_status' cut.prom || { cat cut.prom; fail "the metrics of a cut run"; }
exit 0
