#!/usr/bin/env bash
# Builds kelvano and runs every test, installing what the build and the tests
# need first (as root on Debian): bash tools/test.sh [release|sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}

packages=(cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev libopenmpt-dev python3 python3-mido python3-pytest fluidsynth
          timgm6mb-soundfont fluid-soundfont-gm groff-base man-db)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  tools/apt-get.sh update -qq
  tools/apt-get.sh install -y -qq "${missing[@]}" >/dev/null
fi
# MuseScore 3 imports a file of tracks as a notation program reads it; its
# recommends (fonts, sounds) add nothing to that.
if ! dpkg -s musescore3 >/dev/null 2>&1; then
  tools/apt-get.sh update -qq
  tools/apt-get.sh install -y -qq --no-install-recommends musescore3 >/dev/null
fi

tools/fetch-corpus.sh "build/$preset/corpus"
tools/fetch-format-corpus.sh "build/$preset/corpus-formats"
cmake --preset "$preset" -DKELVANO_WERROR=ON >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
