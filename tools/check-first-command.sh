#!/usr/bin/env bash
# Runs the README's two commands as a new user would, pasted one after the
# other into one shell at the root of a checkout, and checks what the first
# promises: it builds what a user runs and nothing else, converts the example,
# leaves the shell where it was and the tree as it was; the second then runs
# from there.
set -euo pipefail
cd "$(dirname "$0")/.."
first=$(sed -n 's/^    \(apt-get .* install -y cmake g++ make && .*\)$/\1/p' README.md)
second=$(sed -n 's/^    \(bash tools\/test.sh\)$/\1/p' README.md)
[ -n "$first" ] || { echo "the README's first command was not found"; exit 1; }
[ -n "$second" ] || { echo "the README's second command was not found"; exit 1; }
before=$(git status --porcelain)
root=$(pwd)
rm -rf build/example
mkdir -p build
# One shell for both, as a reader's: where the first leaves it, the second runs.
if ! bash -c "$first"$'\n'"[ \"\$(pwd)\" = '$root' ] || { echo 'the first command left the shell in '\$(pwd); exit 3; }"$'\n'"$second" \
    >build/first-command.log 2>&1; then
  tail -n 20 build/first-command.log
  exit 1
fi
built=$(cd build/example && find . -maxdepth 1 -type f -perm -u+x ! -name 'libkelvano.so.*' -printf '%f\n' | sort | tr '\n' ' ')
# The programs a user runs: kelvano and its companion, installed beside it,
# and the library they are clients of.
[ "$built" = "kelvano kelvano-instruments " ] ||
  { echo "the first command built other than kelvano and kelvano-instruments: $built"; exit 1; }
[ -e build/example/libkelvano.so.1 ] && [ -e build/example/libkelvano.a ] ||
  { echo "the first command did not build the library"; exit 1; }
[ ! -e build/example/libkelvano_itbuild.a ] && [ ! -e build/example/libkelvano_testsupport.a ] ||
  { echo "the first command built the test libraries"; exit 1; }
/usr/bin/python3 tests/support/check_midi.py build/example/example.mid
[ "$(git status --porcelain)" = "$before" ] || { echo "the commands changed the tree:"; git status --short; exit 1; }
echo "first command: built kelvano, kelvano-instruments and their library alone, converted the example, left the shell and the tree as they were; the second then ran every test"
