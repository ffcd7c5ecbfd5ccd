// The split screen's figure for vxavi-bench: four 1080p sources drawn at half size into the cells of
// one 1080p picture, as the view controller draws them through the replay control, beside
// `ffmpeg -filter_complex xstack` doing the same (nearest-neighbour halving, 2 x 2 grid) on the same
// frames.
#include "bench/benchutil.h"
#include "components/vxavi/pictures.h"
#include "components/vxavi/videoreader.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using benchutil::Clock;
using benchutil::msSince;
using benchutil::runMs;

// RGB32 is FFmpeg's bgra in memory: neither side converts.
bool writeBgra(const QImage& img, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int y = 0; y < img.height(); ++y)
        if (f.write(reinterpret_cast<const char*>(img.constScanLine(y)), qint64(img.width()) * 4) !=
            qint64(img.width()) * 4)
            return false;
    return true;
}

} // namespace

void benchSplit(const QString& video1080p, const QDir& dir, int repeat) {
    vxavi::VideoReader r;
    if (r.open(video1080p) != 0 || r.frameCount() < 40)
        return;
    std::vector<QImage> frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(r.frame(i).convertToFormat(QImage::Format_RGB32));
    r.close();
    const int w = frames[0].width(), h = frames[0].height();
    constexpr int kFrames = 200;
    std::printf("\n== split screen: four %dx%d sources into one %dx%d picture, %d frames a measurement\n", w,
                h, w, h, kFrames);

    // Our side: what each render does per source, DrawFramePart at the cell's zoom.
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(Qt::black);
    double fps = 0;
    for (int round = 0; round < repeat; ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            QPainter p(&out);
            for (int s = 0; s < 4; ++s)
                vxavi::drawFramePart(p, frames[(i + 10 * s) % frames.size()], 50, 0, 0, w, h,
                                     (s % 2) * (w / 2), (s / 2) * (h / 2));
        }
        fps = std::max(fps, kFrames * 1000.0 / msSince(t0));
    }

    QStringList head{"ffmpeg", "-hide_banner", "-nostdin"};
    QStringList files;
    for (int s = 0; s < 4; ++s) {
        files << dir.filePath(QStringLiteral("split_%1.bgra").arg(s));
        if (!writeBgra(frames[size_t(10 * s)], files.back()))
            return;
        head << QStringList{"-f",           "rawvideo",
                            "-pix_fmt",     "bgra",
                            "-s",           QStringLiteral("%1x%2").arg(w).arg(h),
                            "-stream_loop", QString::number(kFrames - 1),
                            "-i",           files.back()};
    }
    const QString half = QStringLiteral("scale=%1:%2:flags=neighbor").arg(w / 2).arg(h / 2);
    const QString stack = QStringLiteral("[0]%1[a];[1]%1[b];[2]%1[c];[3]%1[d];"
                                         "[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[v]")
                              .arg(half);
    double ffFps = 0, ffNetFps = 0;
    for (int round = 0; round < repeat; ++round) {
        const double split =
            runMs(head + QStringList{"-filter_complex", stack, "-map", "[v]", "-f", "null", "-"});
        // Reading the four inputs alone, so that the split's own time shows.
        const double pass =
            runMs(head + QStringList{"-filter_complex", "[0]null[v];[1]nullsink;[2]nullsink;[3]nullsink",
                                     "-map", "[v]", "-f", "null", "-"});
        if (split > 0)
            ffFps = std::max(ffFps, kFrames * 1000.0 / split);
        if (split > 0 && pass > 0 && split > pass)
            ffNetFps = std::max(ffNetFps, kFrames * 1000.0 / (split - pass));
    }
    for (const QString& f : files)
        QFile::remove(f);
    std::printf(
        "  split of four                          vxavi    %7.1f fps   ffmpeg xstack %7.1f fps (split "
        "alone %7.1f)   ratio %.2f\n",
        fps, ffFps, ffNetFps, ffFps > 0 ? fps / ffFps : 0.0);
}
