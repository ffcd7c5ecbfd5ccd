#pragma once
// Small media files made by the tests themselves.
#include <QString>
#include <vector>

namespace fixtures {

// A 16-bit PCM WAV file; channel c holds sin(2 pi freq[c] t) * amp[c].
bool writeSineWav(const QString& path, int rate, int frames, const std::vector<double>& freq,
                  const std::vector<double>& amp);
// The value the file holds for channel c at sample i, as a float in -1..1.
float sineSample(int rate, int i, double freq, double amp);
// A tiny YUV4MPEG2 video without any audio.
bool writeY4m(const QString& path, int width, int height, int frames);

} // namespace fixtures
