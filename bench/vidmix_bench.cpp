// The video mixer's figures for vxavi-bench: blends of two 1080p frames per algorithm beside
// `ffmpeg -filter_complex blend` on the same frames, the background median and the stroboscope.
#include "bench/benchutil.h"
#include "components/vxavi/videoreader.h"
#include "components/vxvidmix/vxvidmix.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using benchutil::Clock;
using benchutil::msSince;
using benchutil::runMs;

// The frame as FFmpeg's planar RGB (its blend filter's native RGB format: no conversion on its side).
bool writeGbrp(const QImage& img, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int w = img.width(), h = img.height();
    // One plane is built at a time and reused for all three; it has no row padding, because
    // rawvideo input expects the rows back to back.
    std::vector<char> plane(size_t(w) * h);
    // QRgb is 0xAARRGGBB, so a pixel 0xFF102030 puts 0x20 in the first plane, 0x30 in the second
    // and 0x10 in the third. Another order would swap the colours on FFmpeg's side.
    for (int shift : {8, 0, 16}) { // green, blue, red
        for (int y = 0; y < h; ++y) {
            // The cast needs 32-bit pixels; benchVidMix converts its frames to Format_RGB32 before
            // they get here.
            const QRgb* p = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                plane[size_t(y) * w + x] = char((p[x] >> shift) & 0xFF);
        }
        if (f.write(plane.data(), qint64(plane.size())) != qint64(plane.size()))
            return false;
    }
    return true;
}

// Calls f(0) to f(frames - 1) in each round and keeps the fastest round, since other load on the
// machine can only slow one down: 200 frames in 500 ms count as 400 fps. The index starts at 0
// again in each round, which the stroboscope below relies on.
template <class F> double bestFps(int frames, int repeat, F&& f) {
    double best = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i)
            f(i);
        best = std::max(best, frames * 1000.0 / msSince(t0));
    }
    return best;
}

} // namespace

void benchVidMix(const QString& video1080p, const QDir& dir, int repeat) {
    vxavi::VideoReader r;
    if (r.open(video1080p) != 0 || r.frameCount() < 60)
        return;
    // Decoded before any timing, so the figures hold mixing alone. Sixty 1080p frames of 4 bytes a
    // pixel take about 500 MB.
    std::vector<QImage> frames;
    for (int i = 0; i < 60; ++i)
        frames.push_back(r.frame(i).convertToFormat(QImage::Format_RGB32));
    r.close();
    // References into the vector: it must not grow or be cleared from here on.
    const QImage& a = frames.front();
    const QImage& b = frames.back();
    const int w = a.width(), h = a.height();
    constexpr int kFrames = 200;

    std::printf("\n== video mixer: %dx%d, %d frames a measurement\n", w, h, kFrames);
    const QString fa = dir.filePath(QStringLiteral("mix_a.gbrp")),
                  fb = dir.filePath(QStringLiteral("mix_b.gbrp"));
    // Both stay 0 when FFmpeg or the writing of its input fails; the ratio is then printed as
    // 0.00.
    double ffFps = 0, ffNetFps = 0;
    if (writeGbrp(a, fa) && writeGbrp(b, fb)) {
        // Each file holds one frame, and -stream_loop counts the repeats after the first pass, so
        // 199 gives the 200 frames of a measurement.
        auto input = [&](const QString& file) {
            return QStringList{"-f",           "rawvideo",
                               "-pix_fmt",     "gbrp",
                               "-s",           QStringLiteral("%1x%2").arg(w).arg(h),
                               "-stream_loop", QString::number(kFrames - 1),
                               "-i",           file};
        };
        const QStringList head = QStringList{"ffmpeg", "-hide_banner", "-nostdin"} + input(fa) + input(fb);
        for (int round = 0; round < repeat; ++round) {
            const double blend =
                runMs(head + QStringList{"-filter_complex", "[0][1]blend=all_mode=normal:all_opacity=0.5[v]",
                                         "-map", "[v]", "-f", "null", "-"});
            // The same reading without the blend, so that the blend's own time shows.
            const double pass = runMs(head + QStringList{"-filter_complex", "[0]null[v];[1]nullsink", "-map",
                                                         "[v]", "-f", "null", "-"});
            if (blend > 0)
                ffFps = std::max(ffFps, kFrames * 1000.0 / blend);
            // With 1000 ms for the blend and 600 ms for the reading, the blend alone made 200
            // frames in 400 ms, 500 fps. A round where noise makes the reading as slow as the
            // blend is left out, as the difference would be zero or negative.
            if (blend > 0 && pass > 0 && blend > pass)
                ffNetFps = std::max(ffNetFps, kFrames * 1000.0 / (blend - pass));
        }
    }
    QFile::remove(fa);
    QFile::remove(fb);

    const struct {
        vxvidmix::BlendAlgorithm alg;
        const char* name;
    } algs[] = {{vxvidmix::BlendAlgorithm::GainMaxIntensity, "gain of maximum intensity"},
                {vxvidmix::BlendAlgorithm::GainMaxIntensitySaturation, "the same keeping saturation"},
                {vxvidmix::BlendAlgorithm::LaplacePyramid, "Laplacian pyramid"}};
    // Every algorithm is set against the same FFmpeg figure, a plain half-and-half blend.
    for (const auto& alg : algs) {
        // The intensity runs through 0.0, 0.1 and so on to 1.0, then starts over. A null picture
        // ends the whole program, so a failed blend cannot pass for a fast one.
        const double fps = bestFps(kFrames, repeat, [&](int i) {
            // The intensity moves, as when the slider is dragged; colour matching at its default.
            const QImage out = vxvidmix::blendPictures(a, b, alg.alg, (i % 11) / 10.0, 0.5);
            if (out.isNull())
                std::abort();
        });
        std::printf(
            "  blend %-28s vxvidmix %7.1f fps   ffmpeg blend %7.1f fps (blend alone %7.1f)   ratio %.2f\n",
            alg.name, fps, ffFps, ffNetFps, ffFps > 0 ? fps / ffFps : 0.0);
    }
    // The three indexes stay in separate thirds of the frames, so no picture is compared with
    // itself: i = 25 takes frames 5, 25 and 45.
    const double medianFps = bestFps(kFrames, repeat, [&](int i) {
        if (vxvidmix::medianPicture(frames[i % 20], frames[20 + i % 20], frames[40 + i % 20]).isNull())
            std::abort();
    });
    std::printf("  background median of three frames      %7.1f pictures/s\n", medianFps);
    // Made once, outside the timing, from the start, middle and end of the frames.
    const QImage background = vxvidmix::medianPicture(frames[0], frames[30], frames[59]);
    for (int fill : {1, 5}) {
        vxvidmix::Stroboscope s;
        const double fps = bestFps(kFrames, repeat, [&](int i) {
            const QImage& f = frames[i % frames.size()];
            // The first call of each round starts the effect anew on the same object, and the
            // later calls feed it one frame each; both kinds are timed.
            if (i == 0 ? !s.start(f, background, 1000, fill, 10) : !s.next(f))
                std::abort();
        });
        std::printf("  stroboscope, every %d%s frame kept      %7.1f fps\n", fill, fill == 1 ? "st" : "th",
                    fps);
    }
}
