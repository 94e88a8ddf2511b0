#!/usr/bin/env bash
# Remakes the table of how each General MIDI program sounds, from Debian's
# FluidR3_GM SoundFont (fluid-soundfont-gm), played by fluidsynth without
# reverb or chorus: bash tools/sound/make-program-sounds.sh <build dir> [out]
# (out: src/instruments/program_sounds.inc, or - for standard output).
set -euo pipefail
build=$1
out=${2:-"$(dirname "$0")/../../src/instruments/program_sounds.inc"}
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/program_sounds" midi "$scratch/programs.mid"
fluidsynth -ni -q -R 0 -C 0 -O float -r 22050 -F "$scratch/programs.wav" "$font" "$scratch/programs.mid" >/dev/null
if [ "$out" = - ]; then
  "$build/program_sounds" table "$scratch/programs.wav"
else
  "$build/program_sounds" table "$scratch/programs.wav" >"$out"
fi
