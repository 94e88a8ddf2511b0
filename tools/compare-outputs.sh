#!/usr/bin/env bash
# Checks that the working tree's kelvano writes what the program of a git
# revision writes, byte for byte, on every module at hand: the real modules,
# the benchmark modules, the example, the fuzz regressions and the fuzz corpus
# and seeds that tools/fuzz.sh left in build/fuzz/run (when it has run) and
# a corpus copied to build/compare/fuzz-corpus.
#   bash tools/compare-outputs.sh [revision, default HEAD]
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-HEAD}
work=build/compare
reference="$work/reference"
rm -rf "$reference"
mkdir -p "$work"
git worktree remove --force "$work/tree" 2>/dev/null || true
git worktree add --detach "$work/tree" "$revision" >/dev/null
cmake -S "$work/tree" -B "$reference" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANO_TESTS=OFF >/dev/null
cmake --build "$reference" --target kelvano kelvano-instruments >/dev/null
git worktree remove --force "$work/tree"

cmake --preset release >/dev/null
cmake --build --preset release --target kelvano kelvano-instruments make_bench_modules >/dev/null
tools/fetch-corpus.sh build/release/corpus >/dev/null
mkdir -p "$work/bench"
build/release/make_bench_modules "$work/bench"

inputs=(build/release/corpus "$work/bench" examples/example.it tests/fuzz/regressions/convert)
# A corpus kept from an earlier fuzzing run (tools/fuzz.sh clears its own folder).
for folder in build/fuzz/run/corpus/conversion build/fuzz/run/seeds/conversion build/compare/fuzz-corpus; do
  [ -d "$folder" ] && inputs+=("$folder")
done
/usr/bin/python3 tools/compare_outputs.py "$reference" build/release "${inputs[@]}"
