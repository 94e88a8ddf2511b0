// sound_measure <module.it> <rendering.wav>: how close the MIDI file's
// rendering (fluidsynth -ni -F out.wav -r 22050 <sound font> file.mid) sounds
// to the module's, as one line of figures.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sound_measure.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sound_measure <module.it> <rendering.wav>\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const kelvano::sound::Figures f =
        kelvano::sound::compare_renderings(kelvano::sound::render_module(bytes), kelvano::sound::read_wav(argv[2]));
    std::printf("chroma=%.3f loudness=%.3f rotation=%d another_key=%s duration=%.3f lag=%.2f frames=%zu\n", f.chroma,
                f.loudness, f.best_rotation, f.another_key ? "yes" : "no", f.duration, f.lag_seconds, f.frames);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sound_measure: %s\n", error.what());
    return 1;
  }
}
