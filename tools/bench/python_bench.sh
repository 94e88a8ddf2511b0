#!/usr/bin/env bash
# The Python folder converter against the README's shell loop, side by side,
# on the corpus and on 100 copies of it: the time of each, modules a second,
# and the largest resident set of a worker (which must not grow with the
# number of modules).   bash tools/bench/python_bench.sh [build folder] [corpus]
# Prints the figures; it checks nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/release}")
corpus=$(realpath "${2:-$build/corpus}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/kelvano.ini" "$work/"
cores=$(nproc)
export PYTHONPATH="$root/python" PYTHONDONTWRITEBYTECODE=1 KELVANO_LIBRARY="$build/libkelvano.so"
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }

count=$(ls "$corpus"/*.it | wc -l)
# The README's loop, in a folder of the modules and a kelvano.ini.
mkdir "$work/loop"
cp "$corpus"/*.it "$work/kelvano.ini" "$work/loop/"
start=$(date +%s.%N)
(cd "$work/loop" && for module in *.it; do "$build/kelvano" "$module" "${module%.*}.mid" >/dev/null; done)
end=$(date +%s.%N)
loop=$(seconds "$start" "$end")
start=$(date +%s.%N)
/usr/bin/python3 -m kelvano convert "$corpus" --out "$work/python" --config "$work/kelvano.ini" >/dev/null
end=$(date +%s.%N)
python=$(seconds "$start" "$end")
awk -v n="$count" -v l="$loop" -v p="$python" -v c="$cores" 'BEGIN {
  printf "corpus, %d modules: shell loop %.3f s; python3 -m kelvano %.3f s on %d cores (goal: at most %.3f s, the loop over the cores) - %s\n",
         n, l, p, c, l / c, p <= l / c ? "met" : "missed" }'

mkdir "$work/copies"
for i in $(seq 1 100); do mkdir "$work/copies/$i" && cp "$corpus"/*.it "$work/copies/$i/"; done
for copies in 1 100; do
  source="$work/copies"
  [ "$copies" = 1 ] && source="$work/copies/1"
  rm -rf "$work/out"
  figures=$(/usr/bin/python3 - "$source" "$work/out" "$work/kelvano.ini" <<'PYTHON'
import resource, sys, time
from kelvano import __main__ as command
start = time.monotonic()
import contextlib, io
with contextlib.redirect_stdout(io.StringIO()):
    command.main(["convert", sys.argv[1], "--out", sys.argv[2], "--config", sys.argv[3]])
took = time.monotonic() - start
print("%.3f %d" % (took, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PYTHON
)
  read -r took worker <<<"$figures"
  awk -v n="$((copies * count))" -v t="$took" -v w="$worker" 'BEGIN {
    printf "%6d modules: %.3f s, %.0f modules a second, a worker at most %d KiB\n", n, t, n / t, w }'
done
