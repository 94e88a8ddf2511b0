#!/usr/bin/env bash
# Fetches real Impulse Tracker modules that no one here wrote (Debian's
# pingus-data) into the folder given (default build/corpus). Never committed.
set -euo pipefail
dest=${1:-build/corpus}
if compgen -G "$dest/*.it" >/dev/null; then exit 0; fi
mkdir -p "$dest"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && chmod 777 . && apt-get download pingus-data >/dev/null)
dpkg-deb -x "$scratch"/pingus-data_*.deb "$scratch/x"
find "$scratch/x" -name '*.it' -exec cp {} "$dest/" \;
echo "corpus: $(ls "$dest"/*.it | wc -l) modules in $dest"
