#!/usr/bin/env bash
# The instructions a cell of one song written as IT, MOD, S3M and XM
# (make_format_bench), each converted by the kelvano given, the empty run's
# (kelvano H) taken off; and each format's against IT's.
#   bash tools/bench/format_bench.sh <build folder>
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_format_bench" "$work"
printf '[channels]\n[input]\nformats=mod,s3m,xm\n' >"$work/kelvano.ini"
instructions() {
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
empty=$(instructions "$build/kelvano" H)
cells=$(/usr/bin/python3 - "$work/format.it" <<'PY'
import sys
sys.path.insert(0, "tests/support")
import check_real_modules
print(check_real_modules.cell_counts(open(sys.argv[1], "rb").read())[0])
PY
)
it=0
for format in it mod s3m xm; do
  total=$(instructions "$build/kelvano" "format.$format" "format-$format.mid")
  per=$(python3 -c "print(f'{($total - $empty) / $cells:.1f}')")
  [ "$format" = it ] && it=$per
  echo "$format: $total instructions, $per a cell ($cells cells), $(python3 -c "print(f'{$per / $it:.2f}')") times IT's"
done
