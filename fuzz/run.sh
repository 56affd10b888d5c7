#!/bin/bash
# Runs the libFuzzer targets of a fuzz build, each for a while, from the
# committed seeds in fuzz/seeds/<name>/ (read only) and a working corpus kept
# in the build folder. fuzz/<name>.dict is handed over as the dictionary and
# fuzz/<name>.options adds libFuzzer flags, one a line.
#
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
failed=()
for name in "${names[@]}"; do
  bin="$build/fuzz/${name}_fuzz"
  if [ ! -x "$bin" ]; then
    echo "FAIL $name: no program $bin"
    failed+=("$name")
    continue
  fi
  corpus="$build/fuzz-corpus/$name"
  log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-25}" -print_final_stats=1
        -artifact_prefix="$build/fuzz-findings/$name-")
  [ -f "$here/$name.dict" ] && args+=(-dict="$here/$name.dict")
  if [ -f "$here/$name.options" ]; then
    while read -r opt; do
      [ -n "$opt" ] && [ "${opt:0:1}" != "#" ] && args+=("$opt")
    done <"$here/$name.options"
  fi
  dirs=("$corpus")
  [ -d "$here/seeds/$name" ] && dirs+=("$here/seeds/$name")

  UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" "$bin" "${args[@]}" "${dirs[@]}" >"$log" 2>&1
  rc=$?
  start=$(grep -m1 -E 'INITED cov:' "$log" | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/^#([0-9]+)[^c]*(cov: [0-9]+ ft: [0-9]+).*exec\/s: ([0-9]+).*/\2, \1 runs, \3 runs\/s/')
  if [ $rc -eq 0 ]; then
    printf 'ok   %-15s seeds: %s -> %s\n' "$name" "${start:-?}" "${last:-?}"
  else
    echo "FAIL $name (exit $rc), report from $log:"
    # From the first report line on; the run's own progress lines before it
    # say nothing about the finding.
    awk '/ERROR: |runtime error|==ERROR|deadly signal|Test unit written|SUMMARY/ {on=1} on' "$log" | head -n 120
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/fuzz-findings/)"
  exit 1
fi
