#!/usr/bin/env bash
# Runs the README's first command as a new user would (from the root of a
# checkout) and checks what it promises: it builds what a user runs and
# nothing else, converts the example, and leaves the tree as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
command=$(sed -n 's/^    \(apt-get update && apt-get install -y cmake g++ make && .*\)$/\1/p' README.md)
[ -n "$command" ] || { echo "the README's first command was not found"; exit 1; }
before=$(git status --porcelain)
rm -rf build/example
(eval "$command") >build/first-command.log 2>&1 || { tail -n 20 build/first-command.log; exit 1; }
built=$(cd build/example && find . -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort | tr '\n' ' ')
# The programs a user runs: kelvano and its companion, installed beside it.
[ "$built" = "kelvano kelvano-instruments " ] ||
  { echo "the first command built other than kelvano and kelvano-instruments: $built"; exit 1; }
[ ! -e build/example/libkelvano_itbuild.a ] && [ ! -e build/example/libkelvano_testsupport.a ] ||
  { echo "the first command built the test libraries"; exit 1; }
/usr/bin/python3 tests/support/check_midi.py build/example/example.mid
[ "$(git status --porcelain)" = "$before" ] || { echo "the first command changed the tree:"; git status --short; exit 1; }
echo "first command: built kelvano and kelvano-instruments alone, converted the example, left the tree as it was"
