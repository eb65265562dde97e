#!/bin/sh
# Smoke run of every fuzz target: builds them (build.sh), then runs each on a
# scratch copy of its seed corpus (corpus/<target>/) for its share of time:
# SECONDS for the targets of the ASN.1 toolkit, half of it (at least 1) for
# the others.  Fails on any crash, leak, time-out or sanitizer report; new
# inputs stay in the scratch directory, never in the committed corpus.
#   tests/fuzz/smoke.sh OUT SNMP_DAT [SECONDS]
# Exit status 77 (skip) when clang++ is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1" && out=$(cd "$1" && pwd) || exit 1  # absolute: some targets change directory
dat=$2
seconds=${3:-20}
short=$((seconds / 2))
[ "$short" -ge 1 ] || short=1
"$here/build.sh" "$out"
rc=$?
[ $rc -eq 0 ] || exit $rc
export PARLANE_FUZZ_DAT="$dat"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for entry in ber2tree_message:$seconds ber2tree_message_v2c:$seconds string_to_tree_message:$seconds \
             dnparse_text:$short ptio_frames:$short \
             snmp_setber:$short oidtree_files:$short access_files:$short http_request:$short pref_file:$short; do
  target=${entry%%:*}
  time=${entry#*:}
  scratch="$out/scratch/$target"
  rm -rf "$scratch" && mkdir -p "$scratch"
  echo "== $target: ${time}s"
  # -close_fd_mask=3: the targets' own output (logs of the code under test)
  # is dropped; libFuzzer's lines and sanitizer reports still come through.
  if ! "$out/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/$target-" \
       -close_fd_mask=3 -print_final_stats=1 "$scratch" "$here/corpus/$target" 2>"$out/$target.log"; then
    echo "FAILED: $target (its report follows; the input is saved as $out/$target-*)"
    status=1
  fi
  grep -E "^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|ERROR|SUMMARY|==[0-9]+==)" "$out/$target.log" | head -20
done
exit $status
