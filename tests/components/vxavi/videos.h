#pragma once
// Test videos of the replay engine's tests, made once per test run in the hermetic folder.
#include "components/vxavi/mergecut.h"
#include "tests/support/hermetic.h"
#include "tests/support/process.h"
#include "tests/support/videofixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace vxavitest {

// Starts `m` on `runs` and waits for its end: the start's error, its result, or none when it did not end
// within two minutes.
inline std::optional<int32_t> mergeAndWait(vxavi::MergeCut& m, const std::vector<vxavi::MergeRun>& runs,
                                           const QString& target) {
    std::optional<int32_t> result;
    QObject::connect(&m, &vxavi::MergeCut::finished, &m, [&result](int32_t rc) { result = rc; });
    if (const int32_t rc = m.start(runs, target); rc != vxavi::kWriteOk)
        return rc;
    QDeadlineTimer deadline(120000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return result;
}

// Makes `name` in the hermetic folder once; returns its path, or an empty string after a failure.
inline QString video(const QString& name, const testsupport::VideoSpec& spec) {
    static QMap<QString, QString> made;
    if (made.contains(name))
        return made.value(name);
    const QString path = testsupport::hermeticRoot() + "/" + name;
    const QString err = testsupport::makeVideo(path, spec);
    if (!err.isEmpty()) {
        ADD_FAILURE() << "cannot make " << name.toStdString() << ": " << err.toStdString();
        return {};
    }
    made.insert(name, path);
    return path;
}

inline testsupport::VideoSpec spec(int frames, QStringList args, QSize size = {64, 48}, QString rate = "25") {
    testsupport::VideoSpec s;
    s.frames = frames;
    s.size = size;
    s.rate = rate;
    s.outputArgs = std::move(args);
    return s;
}

// Every picture FFmpeg's command line decodes from `path`, in the order it shows them, converted as
// `-vf format=bgra` converts (`size`: the pictures' size). `decodeThreads`: the decoder's threads (0:
// FFmpeg's choice); a damaged picture's concealment depends on them. Empty after a failure.
inline std::vector<QImage> ffmpegPictures(const QString& path, QSize size, int decodeThreads = 0) {
    const testsupport::ProcessResult r = testsupport::runProcess(
        testsupport::ffmpegProgram(),
        {"-hide_banner", "-loglevel", "error", "-threads", QString::number(decodeThreads), "-i", path, "-map",
         "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (r.exitCode != 0 || bytes <= 0 || r.out.size() % bytes != 0) {
        ADD_FAILURE() << "ffmpeg cannot decode " << path.toStdString() << " (exit " << r.exitCode << ", "
                      << r.out.size() << " bytes): " << r.err.toStdString();
        return {};
    }
    std::vector<QImage> out;
    for (qint64 at = 0; at < r.out.size(); at += bytes)
        out.push_back(QImage(reinterpret_cast<const uchar*>(r.out.constData() + at), size.width(),
                             size.height(), size.width() * 4, QImage::Format_RGB32)
                          .copy());
    return out;
}

// The largest difference of a colour component between two pictures of one size (alpha has no
// meaning in a replayed frame); 256 when their sizes differ or one is null.
inline int pictureDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            if (i % 4 != 3)
                worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

} // namespace vxavitest
