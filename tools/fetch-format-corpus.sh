#!/usr/bin/env bash
# Fetches real modules of the other tracker formats that no one here wrote
# (Debian's tecnoballz-data: MOD; pachi-data: S3M; bomberclone-data: XM and
# MOD) into the folder given (default build/corpus-formats). Never committed.
set -euo pipefail
dest=${1:-build/corpus-formats}
if compgen -G "$dest/*.mod" >/dev/null; then exit 0; fi
mkdir -p "$dest"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
packages=(tecnoballz-data pachi-data bomberclone-data)
download() { (cd "$scratch" && chmod 777 . && apt-get download "${packages[@]}" >/dev/null 2>&1); }
# Without package lists (a fresh machine) the download needs an update first.
download || { "$(dirname "$0")/apt-get.sh" update -qq && download; }
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/x"; done
# The modules keep their names: some are stored under another format's.
find "$scratch/x" \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.stm' -o -iname '*.xm' \) -exec cp {} "$dest/" \;
echo "format corpus: $(ls "$dest" | wc -l) modules in $dest"
