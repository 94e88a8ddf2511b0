#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default
# build/release), installs it with dpkg into a scratch root, converts the
# installed example with the installed kelvano, and removes it all again.
# lintian checks the package itself.
set -euo pipefail
build=${1:-build/release}
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
package=$(ls "$build"/kelvano_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$package" "$scratch/root"
dpkg-deb -f "$package" Package Version Depends
# Debian's package checker: an error fails the check, warnings are shown.
command -v lintian >/dev/null ||
  { "$(dirname "$0")/apt-get.sh" update -qq && "$(dirname "$0")/apt-get.sh" install -y -qq lintian >/dev/null; }
lintian --fail-on error "$package"
for file in usr/bin/kelvano usr/bin/kelvano-instruments usr/share/man/man1/kelvano.1.gz \
            usr/share/man/man1/kelvano-instruments.1.gz usr/share/doc/kelvano/kelvano.ini \
            usr/share/doc/kelvano/example.it usr/share/doc/kelvano/README.md usr/share/doc/kelvano/copyright; do
  [ -f "$scratch/root/$file" ] || { echo "package lacks /$file"; exit 1; }
done
for page in kelvano kelvano-instruments; do
  warnings=$(man --warnings -l "$scratch/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "manual page $page warnings: $warnings"; exit 1; }
done
# The page names the doc folder of the package it came with, and no placeholder is left.
! zcat "$scratch/root/usr/share/man/man1/kelvano.1.gz" | grep -q '@[A-Z_]*@' ||
  { echo "the installed manual page holds a placeholder"; exit 1; }
zcat "$scratch/root/usr/share/man/man1/kelvano.1.gz" | grep -q '^cp /usr/share/doc/kelvano/kelvano.ini \.$' ||
  { echo "the manual page does not name /usr/share/doc/kelvano"; exit 1; }
# Installed elsewhere, the page names that install's doc folder.
cmake --install "$build" --prefix "$scratch/local" >/dev/null
zcat "$scratch/local/share/man/man1/kelvano.1.gz" | grep -qF "cp $scratch/local/share/doc/kelvano/kelvano.ini ." ||
  { echo "the manual page of an install under $scratch/local does not name its doc folder"; exit 1; }
# Without kelvano.ini, the installed program names the example its package holds.
mkdir "$scratch/empty"
# (The run itself fails with error 200; only its words are checked.)
hint=$(cd "$scratch/empty" && "$scratch/root/usr/bin/kelvano" H 2>&1 >/dev/null || true)
printf '%s\n' "$hint" |
  grep -qF "an example to copy here is $scratch/root/usr/share/doc/kelvano/kelvano.ini" ||
  { echo "the installed kelvano does not name its example configuration"; exit 1; }
mkdir "$scratch/run"
cp "$scratch/root/usr/share/doc/kelvano/"{kelvano.ini,example.it} "$scratch/run/"
(cd "$scratch/run" && "$scratch/root/usr/bin/kelvano" example.it >/dev/null)
"$scratch/root/usr/bin/kelvano-instruments" "$scratch/run/example.it" | grep -q '^\[instruments\]$' ||
  { echo "the installed kelvano-instruments printed no section"; exit 1; }
/usr/bin/python3 tests/support/check_midi.py "$scratch/run/example.mid"
# The library's packages: a C program built against them with pkg-config
# converts the example to the same file as the program.
for package in libkelvano1 libkelvano-dev; do
  dpkg -x "$build/${package}_"*.deb "$scratch/root"
  lintian --fail-on error "$build/${package}_"*.deb
done
for file in usr/lib/libkelvano.so.1 usr/lib/libkelvano.so usr/lib/libkelvano.a usr/include/kelvano.h \
            usr/lib/pkgconfig/kelvano.pc usr/lib/cmake/kelvano/kelvanoConfig.cmake; do
  [ -f "$scratch/root/$file" ] || { echo "the library's packages lack /$file"; exit 1; }
done
export PKG_CONFIG_PATH="$scratch/root/usr/lib/pkgconfig"
# shellcheck disable=SC2046
cc -o "$scratch/convert_file" tests/api/convert_file.c $(pkg-config --cflags --libs kelvano)
LD_LIBRARY_PATH="$scratch/root/usr/lib" "$scratch/convert_file" "$scratch/run/example.it" "$scratch/run/library.mid" \
  "$scratch/run/kelvano.ini" >/dev/null
cmp "$scratch/run/example.mid" "$scratch/run/library.mid" ||
  { echo "the library converts the example otherwise than the program"; exit 1; }
# And statically, with the C++ runtime that pkg-config names for it.
# shellcheck disable=SC2046
cc -o "$scratch/convert_static" tests/api/convert_file.c "$scratch/root/usr/lib/libkelvano.a" \
  $(pkg-config --cflags --libs-only-other --static kelvano) -lstdc++ -lm
"$scratch/convert_static" "$scratch/run/example.it" "$scratch/run/static.mid" "$scratch/run/kelvano.ini" >/dev/null
cmp "$scratch/run/example.mid" "$scratch/run/static.mid"
# The Python package finds the library installed beside it and converts the example the same way.
dpkg -x "$build/python3-kelvano_"*.deb "$scratch/root"
lintian --fail-on error "$build/python3-kelvano_"*.deb
(cd "$scratch/run" && PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$scratch/root/usr/lib/python3/dist-packages" \
  /usr/bin/python3 -m kelvano convert example.it --out "$scratch/python" --config kelvano.ini >/dev/null)
cmp "$scratch/run/example.mid" "$scratch/python/example.mid" ||
  { echo "the Python package converts the example otherwise than the program"; exit 1; }
echo "package: installed, converted the example, suggested its instruments, built a C program against the library, converted the example in Python, removed"
