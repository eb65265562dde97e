#!/bin/sh
# Instructions per operation of each case of codec_bench, under
# valgrind --tool=callgrind: the difference between a run of N+1 and a run of
# 1 operation, divided by N, so that loading and warm-up cancel out.
#   bench/codec/callgrind.sh [BUILD_DIR] [N]
set -eu
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
n=${2:-200}
bench=$build/bench/codec/codec_bench
[ -x "$bench" ] || { echo "no $bench: build the target codec_bench first"; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
collected() {  # collected() CASE COUNT -> instructions of the whole run
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bench" count "$1" "$2" 2>"$tmp/err" >/dev/null
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$tmp/err"
}
printf '%-18s %14s\n' case instructions/op
for side in request response; do
  for who in parlane netsnmp; do
    one=$(collected "$side-$who" 1)
    many=$(collected "$side-$who" $((n + 1)))
    printf '%-18s %14d\n' "$side-$who" $(((many - one) / n))
  done
done
