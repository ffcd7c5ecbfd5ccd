#pragma once
// Reading a written file back frame by frame, straight through FFmpeg, independent of the reader.
#include <QImage>
#include <QString>
#include <vector>

namespace writefixture {

struct ReadBack {
    bool ok = false;
    QString codec;           // FFmpeg decoder name
    int scale = 0, rate = 0; // the stream's frame period, reduced
    std::vector<QImage> frames;
};
// Decodes every frame in presentation order.
ReadBack readBack(const QString& file);

// The numbers (tests/support's numbered frames) shown by the frames of `file`.
std::vector<int> frameNumbers(const QString& file);

} // namespace writefixture
