#!/bin/sh
# Smoke run of every fuzz target: builds them (build.sh), then runs each for
# SECONDS on a scratch copy of its seed corpus.  Fails on any crash, leak or
# sanitizer report; new inputs stay in the scratch directory, never in the
# committed corpus.
#   tests/fuzz/smoke.sh OUT SNMP_DAT [SECONDS]
# Exit status 77 (skip) when clang++ is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$1
dat=$2
seconds=${3:-20}
"$here/build.sh" "$out"
rc=$?
[ $rc -eq 0 ] || exit $rc
export PARLANE_FUZZ_DAT="$dat"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in ber2tree_message string_to_tree_message; do
  scratch="$out/scratch/$target"
  rm -rf "$scratch" && mkdir -p "$scratch"
  echo "== $target: ${seconds}s"
  if ! "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/$target-" \
       -print_final_stats=1 "$scratch" "$here/corpus/$target" 2>"$out/$target.log"; then
    echo "FAILED: $target (its report follows; the input is saved as $out/$target-*)"
    status=1
  fi
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|ERROR|SUMMARY|==[0-9]+==)" "$out/$target.log" | head -20
done
exit $status
