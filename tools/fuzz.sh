#!/usr/bin/env bash
# Runs each fuzz target for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer, from a seed corpus of the project's fixtures, the
# saved regression inputs and real modules cut down to their patterns; fails
# on any finding. The figures go to build/fuzz/run/figures.md; with
# --write-doc they also replace the table in docs/reliability.md.
#   bash tools/fuzz.sh [seconds per target] [--write-doc]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=120
write_doc=false
for argument in "$@"; do
  case "$argument" in
    --write-doc) write_doc=true ;;
    *) seconds=$argument ;;
  esac
done

missing=()
for package in clang libclang-rt-14-dev cmake ninja-build; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  tools/apt-get.sh update -qq
  tools/apt-get.sh install -y -qq "${missing[@]}" >/dev/null
fi

cmake --preset fuzz -DKELVANO_WERROR=ON >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target fuzz_conversion fuzz_configuration fuzz_instruments fuzz_mod fuzz_s3m \
  fuzz_xm make_fuzz_seeds

work=build/fuzz/run
rm -rf "$work"
targets=(conversion configuration instruments mod s3m xm)
for target in "${targets[@]}"; do mkdir -p "$work/seeds/$target" "$work/corpus/$target"; done
mkdir -p "$work"/artifacts
tools/fetch-corpus.sh build/fuzz/real-modules >/dev/null
build/fuzz/make_fuzz_seeds "$work/seeds/conversion" "$work/seeds/configuration" build/fuzz/real-modules/*.it
cp examples/kelvano.ini "$work/seeds/configuration/"
# The companion reads the same modules.
cp "$work"/seeds/conversion/* "$work/seeds/instruments/"
# The other formats' targets start from the real modules of each, cut to the targets' limit.
tools/fetch-format-corpus.sh build/fuzz/format-modules >/dev/null
for module in build/fuzz/format-modules/*; do
  target=mod
  [ "$(head -c 17 "$module" | tr -d '\0')" = "Extended Module: " ] && target=xm
  [ "$(dd if="$module" bs=1 skip=44 count=4 2>/dev/null | tr -d '\0')" = SCRM ] && target=s3m
  head -c 4096 "$module" >"$work/seeds/$target/$(basename "$module")"
done

# Inputs above the conversion target's own limit would only be skipped.
max_len=$(sed -n 's/.*FUZZ_MAX_MODULE_BYTES = \([0-9]*\);.*/\1/p' tests/fuzz/fuzz_targets.h)
declare -A regressions=([conversion]=convert [configuration]=config [instruments]=instruments [mod]=mod [s3m]=s3m [xm]=xm)
declare -A jobs
# All targets at once: the campaign takes the time of one.
for target in "${targets[@]}"; do
  "build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=60 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$work/corpus/$target" "$work/seeds/$target" \
    "tests/fuzz/regressions/${regressions[$target]}" >"$work/$target.log" 2>&1 &
  jobs[$target]=$!
done
failed=false
rows=""
for target in "${targets[@]}"; do
  log="$work/$target.log"
  if ! wait "${jobs[$target]}"; then
    tail -n 40 "$log"
    echo "fuzz_$target found a fault: see $work/artifacts; save the input in tests/fuzz/regressions/${regressions[$target]}"
    failed=true
    continue
  fi
  seeds=$(ls "$work/seeds/$target" tests/fuzz/regressions/${regressions[$target]} | grep -cv -e '^$' -e ':$' -e README)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  corpus=$(ls "$work/corpus/$target" | wc -l)
  echo "fuzz_$target: $runs executions in ${seconds} s ($rate a second), $edges edges, $corpus inputs in the corpus, no finding"
  rows+="| fuzz_$target | $seconds s | $runs | $rate | $edges | $seeds | $corpus | 0 |"$'\n'
done
$failed && exit 1

{
  echo "Figures of \`tools/fuzz.sh $seconds\` on $(date -u +%Y-%m-%d):"
  echo
  echo "| target | time | executions | per second | edges covered | seed inputs | corpus inputs | findings |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s' "$rows"
} >"$work/figures.md"
echo "figures in $work/figures.md"

if $write_doc; then
  # The table stands between two marker lines; the rest of the page is kept.
  python3 - "$work/figures.md" docs/reliability.md <<'PY'
import re, sys
figures = open(sys.argv[1]).read()
page = open(sys.argv[2]).read()
begin, end = "<!-- fuzz figures: begin -->", "<!-- fuzz figures: end -->"
page = re.sub(re.escape(begin) + ".*?" + re.escape(end), begin + "\n" + figures + end, page, flags=re.S)
open(sys.argv[2], "w").write(page)
PY
  echo "docs/reliability.md written"
fi
