#!/usr/bin/env bash
# Runs each fuzz target for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer, from a seed corpus of the project's fixtures, the
# saved regression inputs and real modules; fails on any finding and writes
# docs/reliability.md with the figures. bash tools/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}

missing=()
for package in clang libclang-rt-14-dev cmake make; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --preset fuzz -DKELVANO_WERROR=ON >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target fuzz_conversion fuzz_configuration make_fuzz_seeds

work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work"/seeds/{conversion,configuration} "$work"/corpus/{conversion,configuration} "$work"/artifacts
build/fuzz/make_fuzz_seeds "$work/seeds/conversion" "$work/seeds/configuration"
tools/fetch-corpus.sh build/fuzz/real-modules >/dev/null
cp build/fuzz/real-modules/*.it "$work/seeds/conversion/"
cp examples/kelvano.ini "$work/seeds/configuration/"

declare -A regressions=([conversion]=convert [configuration]=config)
rows=""
for target in conversion configuration; do
  log="$work/$target.log"
  seeds=$(ls "$work/seeds/$target" tests/fuzz/regressions/${regressions[$target]} | grep -cv -e '^$' -e ':$')
  if ! "build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=60 -max_len=32768 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$target-" "$work/corpus/$target" "$work/seeds/$target" \
      "tests/fuzz/regressions/${regressions[$target]}" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$target found a fault: see $work/artifacts; save the input in tests/fuzz/regressions/${regressions[$target]}"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  corpus=$(ls "$work/corpus/$target" | wc -l)
  echo "fuzz_$target: $runs executions in ${seconds} s, $corpus inputs in the corpus, no finding"
  rows+="| fuzz_$target | $seconds s | $runs | $seeds | $corpus | 0 |"$'\n'
done

faults="(not measured: build/release has no end-to-end tests)"
if [ -x build/release/tests/kelvano_e2e_tests ]; then
  passed=$(build/release/tests/kelvano_e2e_tests --gtest_filter='Output.*' 2>/dev/null | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?.*/\1/p')
  total=$(build/release/tests/kelvano_e2e_tests --gtest_filter='Output.*' --gtest_list_tests | grep -c '^  ')
  faults="$passed of $total"
fi
regression_count=$(find tests/fuzz/regressions -type f ! -name README | wc -l)

cat > docs/reliability.md <<DOC
# Reliability

Written by \`tools/fuzz.sh\` on $(date -u +%Y-%m-%d); run it again to renew the figures.

kelvano reads modules and configuration files from anywhere. What is checked:

- Two libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer: \`fuzz_conversion\`
  (module bytes to a MIDI file in memory) and \`fuzz_configuration\` (any text as kelvano.ini).
  Every MIDI file made is read by the project's strict checker (format 0, track length = file
  size - 22, every event well formed, no data byte of 0x80 or more, one end of track, last).
- Seeds: the project's own fixtures (\`make_fuzz_seeds\`), the real modules of Debian's
  pingus-data, and every saved regression input.
- \`tests/fuzz/regressions/\`: every input that ever failed, replayed by the ordinary test run
  ($regression_count inputs).
- Output safety under faults, in the end-to-end tests (\`Output.*\`): a full disk (/dev/full, and
  a file size limit), a folder the user may not write, an output name that is a folder, the module
  named as the output, an existing file kept when the run fails, no temporary file left after
  an error or a signal.
- The largest module the format allows (255 order entries naming patterns of 65535 packed
  bytes, all 64 channels busy) converts to a file the checker accepts.

| target | time | executions | seed inputs | corpus inputs | findings |
|---|---|---|---|---|---|
$rows
Fault tests survived: $faults.
DOC
echo "docs/reliability.md written"
