// vxavi-probe: one line of count, rate and size; the chosen frames as PNG files, read in the order given.
#include "tests/components/vxavi/videos.h"
#include "tests/support/process.h"

#include <QDir>
#include <QTransform>

TEST(Probe, PrintsTheVideoAndWritesTheChosenFrames) {
    const QString path = vxavitest::video(
        "h264_bframes_longgop.mp4", vxavitest::spec(60, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                                         "-g", "250", "-pix_fmt", "yuv420p"}));
    const QString out = testsupport::hermeticRoot() + "/probe";
    QDir().mkpath(out);
    // Frame 5 is asked for after 17, so the probe has to step back as well as forwards within one
    // run.
    const testsupport::ProcessResult p =
        testsupport::runProcess(VXAVI_PROBE, {"--mode", "257", "--frames", "0,17,5,59", "--out", out, path});
    ASSERT_TRUE(p.started);
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    // Fields and a quarter turn: 120 pictures at 50 per second, 48 wide and 64 high.
    EXPECT_EQ(QString::fromUtf8(p.out).trimmed(), "120 50.000000 48 64");
    for (int n : {0, 17, 5, 59}) {
        // The name is padded to six digits: 17 is read from frame_000017.png.
        const QImage img(out + QStringLiteral("/frame_%1.png").arg(n, 6, 10, QLatin1Char('0')));
        ASSERT_EQ(img.size(), QSize(48, 64)) << n;
        // The turn by 270 degrees brings the picture upright again, as the number can only be
        // compared in the source's orientation. Two fields share a frame, hence the halving:
        // pictures 17 and 59 show frames 8 and 29.
        EXPECT_EQ(testsupport::readFrameNumber(img.transformed(QTransform().rotate(270))), n / 2);
    }

    const testsupport::ProcessResult missing = testsupport::runProcess(VXAVI_PROBE, {path + ".missing"});
    ASSERT_TRUE(missing.started);
    EXPECT_NE(missing.exitCode, 0);
}

TEST(Probe, MakesTheOutputFolderOrSaysWhyNot) {
    const QString path = vxavitest::video(
        "probe_mjpeg.avi", vxavitest::spec(10, {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"}));
    // No level of this path is made here, unlike in the test above: the probe must make the
    // parents too.
    const QString out = testsupport::hermeticRoot() + "/probe_new/deeper/frames";
    const testsupport::ProcessResult p =
        testsupport::runProcess(VXAVI_PROBE, {"--frames", "3", "--out", out, path});
    ASSERT_TRUE(p.started);
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    // Without a mode, picture and frame numbers are the same and nothing is turned back.
    EXPECT_EQ(testsupport::readFrameNumber(QImage(out + "/frame_000003.png")), 3);

    // A file where the folder should be: no frames, and the reason.
    const QString file = testsupport::hermeticRoot() + "/probe_file";
    // Opening for writing is enough to create the file; a folder cannot be made beneath it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const testsupport::ProcessResult blocked =
        testsupport::runProcess(VXAVI_PROBE, {"--frames", "3", "--out", file + "/sub", path});
    ASSERT_TRUE(blocked.started);
    EXPECT_NE(blocked.exitCode, 0);
    // The text tells this failure from others that also exit with an error.
    EXPECT_TRUE(blocked.err.contains("cannot make the folder")) << blocked.err.toStdString();
}
