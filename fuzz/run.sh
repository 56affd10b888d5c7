#!/bin/bash
# Runs the libFuzzer targets of a fuzz build, each for a while, from the
# committed seeds in fuzz/seeds/<name>/ (read only) and a working corpus kept
# in the build folder. fuzz/<name>.dict is handed over as the dictionary and
# fuzz/<name>.options adds libFuzzer flags, one a line. Up to FUZZ_JOBS
# targets (default: the number of cores) run at once, one process each.
#
# Each target's line gives its coverage after the seeds and at the end; a
# target whose coverage did not grow is marked, since it explores nothing.
# A finding (crash, sanitizer report, leak, time-out, memory limit) prints
# the target's report and fails the run once every target has had its turn;
# the input that caused it stays under <build>/fuzz-findings/.
#
# usage: fuzz/run.sh BUILD_DIR SECONDS [name...]   (name: dbc, zve, ...)
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [name...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FUZZ_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "FUZZ_JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/*_fuzz; do
    [ -x "$bin" ] && names+=("$(basename "$bin" _fuzz)")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 2
fi

mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings" "$build/fuzz-logs"

# One target, in the background: its output goes to its log only.
start_target() {
  local name=$1
  local bin="$build/fuzz/${name}_fuzz"
  local corpus="$build/fuzz-corpus/$name"
  local log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-25}" -print_final_stats=1
              -artifact_prefix="$build/fuzz-findings/$name-")
  [ -f "$here/$name.dict" ] && args+=(-dict="$here/$name.dict")
  if [ -f "$here/$name.options" ]; then
    local opt
    while read -r opt; do
      [ -n "$opt" ] && [ "${opt:0:1}" != "#" ] && args+=("$opt")
    done <"$here/$name.options"
  fi
  local dirs=("$corpus")
  [ -d "$here/seeds/$name" ] && dirs+=("$here/seeds/$name")
  UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" "$bin" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 &
  pid_name[$!]=$name
}

# The report line of a finished target.
report_target() {
  local name=$1 rc=$2
  local log="$build/fuzz-logs/$name.log"
  local start last start_cov last_cov
  start=$(grep -m1 -E 'INITED cov:' "$log" | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/^#([0-9]+)[^c]*(cov: [0-9]+ ft: [0-9]+).*exec\/s: ([0-9]+).*/\2, \1 runs, \3 runs\/s/')
  start_cov=$(sed -nE 's/^cov: ([0-9]+).*/\1/p' <<<"$start")
  last_cov=$(sed -nE 's/^cov: ([0-9]+).*/\1/p' <<<"$last")
  if [ "$rc" -eq 0 ]; then
    local mark=""
    if [ -z "$start_cov" ] || [ -z "$last_cov" ] || [ "$last_cov" -le "$start_cov" ]; then
      mark="   (no new coverage)"
    fi
    printf 'ok   %-17s seeds: %s -> %s%s\n' "$name" "${start:-?}" "${last:-?}" "$mark"
  else
    echo "FAIL $name (exit $rc), report from $log:"
    # From the first report line on; the run's own progress lines before it
    # say nothing about the finding.
    awk '/ERROR: |runtime error|==ERROR|deadly signal|Test unit written|SUMMARY/ {on=1} on' "$log" | head -n 120
    failed+=("$name")
  fi
}

declare -A pid_name=()
# Stopped from outside: the targets started here stop too.
trap 'kill "${!pid_name[@]}" 2>/dev/null; exit 130' INT TERM
failed=()
running=0
# Waits for one target to end and reports it.
reap_one() {
  local done_pid rc
  wait -n -p done_pid
  rc=$?
  report_target "${pid_name[$done_pid]}" "$rc"
  unset "pid_name[$done_pid]"
  running=$((running - 1))
}

for name in "${names[@]}"; do
  if [ ! -x "$build/fuzz/${name}_fuzz" ]; then
    echo "FAIL $name: no program $build/fuzz/${name}_fuzz"
    failed+=("$name")
    continue
  fi
  [ "$running" -ge "$jobs" ] && reap_one
  start_target "$name"
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do reap_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/fuzz-findings/)"
  exit 1
fi
