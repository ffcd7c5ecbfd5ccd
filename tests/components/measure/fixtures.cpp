/*
 * Builds small WAV and YUV4MPEG2 files in memory and writes each in one go, with pcm() giving both
 * the stored samples and, through sineSample, the values a test expects back.
 */
#include "tests/components/measure/fixtures.h"

#include <QFile>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace fixtures {

namespace {
// Appends the lowest byte first, so 0x0102 in two bytes becomes 02 01.
void le(QByteArray& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
// Scaling by 32767 keeps an amplitude of 1 within int16_t, where 32768 would overflow.
int16_t pcm(int rate, int i, double freq, double amp) {
    return int16_t(std::lround(std::sin(2 * std::numbers::pi * freq * i / rate) * amp * 32767.0));
}
} // namespace

float sineSample(int rate, int i, double freq, double amp) {
    return float(pcm(rate, i, freq, amp)) / 32768.0f;
}

bool writeSineWav(const QString& path, int rate, int frames, const std::vector<double>& freq,
                  const std::vector<double>& amp) {
    const auto channels = uint32_t(freq.size());
    const uint32_t dataBytes = uint32_t(frames) * channels * 2;
    QByteArray b("RIFF");
    // The size counts what follows this field: 36 header bytes and the samples.
    le(b, 36 + dataBytes, 4);
    b.append("WAVEfmt ");
    le(b, 16, 4);
    le(b, 1, 2); // PCM
    le(b, channels, 2);
    le(b, uint32_t(rate), 4);
    le(b, uint32_t(rate) * channels * 2, 4);
    le(b, channels * 2, 2);
    le(b, 16, 2);
    b.append("data");
    le(b, dataBytes, 4);
    for (int i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            le(b, uint16_t(pcm(rate, i, freq[c], amp[c])), 2);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

bool writeY4m(const QString& path, int width, int height, int frames) {
    QByteArray b =
        QStringLiteral("YUV4MPEG2 W%1 H%2 F5:1 Ip A1:1 C420jpeg\n").arg(width).arg(height).toLatin1();
    const int luma = width * height;
    // Halves are rounded up, so an odd width of 5 has 3 chroma columns.
    const int chroma = ((width + 1) / 2) * ((height + 1) / 2);
    for (int n = 0; n < frames; ++n) {
        b.append("FRAME\n");
        b.append(QByteArray(luma, char(16 + n * 20)));
        b.append(QByteArray(2 * chroma, char(128)));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace fixtures
