#pragma once
// Frames that show their own number, and reading a written file back frame by frame.
#include <QImage>
#include <QString>
#include <vector>

namespace writefixture {

// A small picture whose number (0..255) is drawn as eight black or white bars, readable after lossy
// compression; the rest holds a colour gradient that lossless codecs must keep exactly.
QImage numberedFrame(int n, int width = 64, int height = 48);
// The number numberedFrame() drew, or -1.
int frameNumber(const QImage& image);

struct ReadBack {
    bool ok = false;
    QString codec;           // FFmpeg decoder name
    int scale = 0, rate = 0; // the stream's frame period, reduced
    std::vector<QImage> frames;
};
// Decodes every frame in presentation order.
ReadBack readBack(const QString& file);

// The numbers shown by the frames of `file`.
std::vector<int> frameNumbers(const QString& file);

// Runs the ffmpeg command with `args`; false when it is missing or fails.
bool runFfmpeg(const QStringList& args);

} // namespace writefixture
