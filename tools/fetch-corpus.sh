#!/usr/bin/env bash
# Fetches real Impulse Tracker modules that no one here wrote (Debian's
# pingus-data) into the folder given (default build/corpus). Never committed.
set -euo pipefail
dest=${1:-build/corpus}
if compgen -G "$dest/*.it" >/dev/null; then exit 0; fi
mkdir -p "$dest"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
download() { (cd "$scratch" && chmod 777 . && apt-get download pingus-data >/dev/null 2>&1); }
# Without package lists (a fresh machine) the download needs an update first.
download || { "$(dirname "$0")/apt-get.sh" update -qq && download; }
dpkg-deb -x "$scratch"/pingus-data_*.deb "$scratch/x"
find "$scratch/x" -name '*.it' -exec cp {} "$dest/" \;
echo "corpus: $(ls "$dest"/*.it | wc -l) modules in $dest"
