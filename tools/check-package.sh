#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default
# build/release), installs it with dpkg into a scratch root, converts the
# installed example with the installed kelvano, and removes it all again.
set -euo pipefail
build=${1:-build/release}
(cd "$build" && rm -f kelvano_*.deb && cpack -G DEB >/dev/null)
package=$(ls "$build"/kelvano_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$package" "$scratch/root"
dpkg-deb -f "$package" Package Version Depends
for file in usr/bin/kelvano usr/share/man/man1/kelvano.1.gz usr/share/doc/kelvano/kelvano.ini \
            usr/share/doc/kelvano/example.it usr/share/doc/kelvano/README.md; do
  [ -f "$scratch/root/$file" ] || { echo "package lacks /$file"; exit 1; }
done
warnings=$(man --warnings -l "$scratch/root/usr/share/man/man1/kelvano.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "manual page warnings: $warnings"; exit 1; }
mkdir "$scratch/run"
cp "$scratch/root/usr/share/doc/kelvano/"{kelvano.ini,example.it} "$scratch/run/"
(cd "$scratch/run" && "$scratch/root/usr/bin/kelvano" example.it >/dev/null)
/usr/bin/python3 tests/support/check_midi.py "$scratch/run/example.mid"
echo "package: installed, converted the example, removed"
