#!/bin/sh
# Turns the --json output of an arlimat run into node_exporter's textfile
# collector format, so that Prometheus (or anything that reads that format)
# sees how the night went. Needs jq (Debian package jq).
#
#   arlimat-textfile.sh [FILE.prom] <RUN.json
#
# Reads the run's JSON Lines on standard input and writes the metrics to
# FILE.prom, through a new file renamed over it so that the collector never
# reads half of one, or to standard output without FILE.prom. A line that is
# not JSON (a run cut short in the middle of one) is passed over; a run that
# never wrote its closing object shows as arlimat_run_complete 0.
#
# In a cron line, with the collector's folder of Debian's
# prometheus-node-exporter:
#   cd /home/fido && arlimat --strict --json >/var/lib/arlimat/last.json;
#   sh arlimat-textfile.sh /var/lib/prometheus/node-exporter/arlimat.prom \
#     </var/lib/arlimat/last.json
# node_exporter adds node_textfile_mtime_seconds{file="...arlimat.prom"}, the
# time of the last conversion, to alert on a night that did not run.
set -eu
if ! command -v jq >/dev/null 2>&1; then
  echo "arlimat-textfile.sh: jq is needed (apt install jq)" >&2
  exit 1
fi

metrics() {
  jq -Rnr '
    # A label value as the format writes it: \, " and newlines escaped.
    def escaped: gsub("\\\\"; "\\\\") | gsub("\""; "\\\"") | gsub("\n"; "\\n");
    [inputs | fromjson? | objects] as $lines
    | ($lines | map(select(.end == true)) | last) as $run
    | ($lines | map(select(has("area")))) as $areas
    # Over its limit: more messages than squish.cfg lets the area keep,
    # where it sets a limit (not 0, no limit, nor -1, the stored one kept).
    | ($areas | map(select(.configured != null and (.configured.max // 0) > 0
                           and .messages != null
                           and .messages > .configured.max))) as $over
    | "# HELP arlimat_run_complete 1 when the run wrote its closing object, 0 when it was cut short.",
      "# TYPE arlimat_run_complete gauge",
      "arlimat_run_complete \(if $run then 1 else 0 end)",
      (if $run then
         "# HELP arlimat_exit_status The exit status of the run: 0 all well, 6 (with --strict) something needs attention, 1 to 5 a fatal exit, 128 + N a signal.",
         "# TYPE arlimat_exit_status gauge",
         "arlimat_exit_status{mode=\"\($run.mode)\"} \($run.exit)",
         "# HELP arlimat_areas The areas the run treated, by the state of each.",
         "# TYPE arlimat_areas gauge",
         ($run.counts | to_entries[] | "arlimat_areas{state=\"\(.key | escaped)\"} \(.value)")
       else empty end),
      "# HELP arlimat_areas_over_limit The areas that hold more messages than squish.cfg lets them keep.",
      "# TYPE arlimat_areas_over_limit gauge",
      "arlimat_areas_over_limit \($over | length)",
      "# HELP arlimat_area_messages The messages of each area over its limit, the limit as a label.",
      "# TYPE arlimat_area_messages gauge",
      ($over[] | "arlimat_area_messages{area=\"\(.area | escaped)\",max=\"\(.configured.max)\"} \(.messages)")
  '
}

if [ $# -eq 0 ]; then
  metrics
  exit 0
fi
new="$1.$$"
trap 'rm -f "$new"' EXIT
metrics >"$new"
mv "$new" "$1"
