#!/usr/bin/env bash
# What converting a folder of modules one run at a time costs, as the README's
# batch loop does it: the instructions of every run added up (callgrind, the
# same from run to run) and the wall time of the whole batch, for each kelvano
# given.   bash tools/bench/batch_bench.sh <corpus folder> <kelvano>...
# Prints the figures; it checks nothing.
set -euo pipefail
corpus=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$0")/../../examples/kelvano.ini" "$work/"
for kelvano in "$@"; do
  kelvano=$(realpath "$kelvano")
  total=0
  count=0
  for module in "$corpus"/*.it; do
    n=$(cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kelvano" "$module" out.mid 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p')
    total=$((total + n))
    count=$((count + 1))
  done
  empty=$(cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kelvano" H 2>&1 >/dev/null |
          sed -n 's/.*Collected : //p')
  start=$(date +%s.%N)
  for module in "$corpus"/*.it; do (cd "$work" && "$kelvano" "$module" out.mid >/dev/null 2>&1); done
  end=$(date +%s.%N)
  awk -v k="$kelvano" -v t="$total" -v c="$count" -v e="$empty" -v s="$start" -v f="$end" \
    'BEGIN { printf "%s: %d modules, %.1f million instructions (%.2f million a module; an empty run, kelvano H, %.2f million), batch %.3f s\n", k, c, t / 1e6, t / c / 1e6, e / 1e6, f - s }'
done
