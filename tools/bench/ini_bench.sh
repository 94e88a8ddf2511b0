#!/usr/bin/env bash
# Times how long kelvano takes to read large configuration files (every run
# reads kelvano.ini, help pages included), and the most memory it takes for
# them: bash tools/bench/ini_bench.sh [path to kelvano]. Prints the figures; it
# checks nothing. Both must grow in step with the file, no faster.
set -euo pipefail
kelvano=$(realpath "${1:-build/release/kelvano}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/headers" "$work/warnings" "$work/slips" "$work/blank"
# 100,000 other headers, then [channels] with 100,000 entries.
awk 'BEGIN { for (i = 0; i < 100000; i++) print "[a]"; print "[channels]";
             for (i = 0; i < 100000; i++) printf "channel=%d,%d\n", 1 + i % 64, 1 + i % 16 }' \
  >"$work/headers/kelvano.ini"
# 100,000 channel lines out of range, each with its warning.
awk 'BEGIN { print "[channels]"; for (i = 0; i < 100000; i++) print "channel=0,1" }' >"$work/warnings/kelvano.ini"
# 40,000 entry lines with a section header inside, each with its warning.
awk 'BEGIN { print "[channels]"; for (i = 0; i < 40000; i++) print "channel=1,1[sound]" }' >"$work/slips/kelvano.ini"
# 20 MB of blank lines after the section.
awk 'BEGIN { print "[channels]"; for (i = 0; i < 20000000; i++) print "" }' >"$work/blank/kelvano.ini"

for case in headers warnings slips blank; do
  size=$(stat -c %s "$work/$case/kelvano.ini")
  start=$(date +%s.%N)
  peak=$(cd "$work/$case" && /usr/bin/time -f %M "$kelvano" H 2>&1 >/dev/null | tail -n 1)
  end=$(date +%s.%N)
  awk -v case="$case" -v s="$start" -v e="$end" -v size="$size" -v peak="$peak" \
    'BEGIN { printf "%-9s %9d bytes %7.3f s %8d KiB at most\n", case, size, e - s, peak }'
done
