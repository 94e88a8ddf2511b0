#!/usr/bin/env bash
# Times how long kelvano takes to read two large configuration files (every
# run reads kelvano.ini, help pages included): bash tools/bench/ini_bench.sh
# [path to kelvano]. Prints the figures; it checks nothing.
set -euo pipefail
kelvano=$(realpath "${1:-build/release/kelvano}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/headers" "$work/warnings"
# 100,000 other headers, then [channels] with 100,000 entries.
awk 'BEGIN { for (i = 0; i < 100000; i++) print "[a]"; print "[channels]";
             for (i = 0; i < 100000; i++) printf "channel=%d,%d\n", 1 + i % 64, 1 + i % 16 }' \
  >"$work/headers/kelvano.ini"
# 100,000 channel lines out of range, each with its warning.
awk 'BEGIN { print "[channels]"; for (i = 0; i < 100000; i++) print "channel=0,1" }' >"$work/warnings/kelvano.ini"

for case in headers warnings; do
  start=$(date +%s.%N)
  (cd "$work/$case" && "$kelvano" H >/dev/null 2>&1)
  end=$(date +%s.%N)
  awk -v case="$case" -v s="$start" -v e="$end" 'BEGIN { printf "%-9s %6.3f s\n", case, e - s }'
done
