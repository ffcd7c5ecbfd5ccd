// Colours: every pixel format gives the picture FFmpeg's own conversion gives for the same frame.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <cstdlib>

using namespace vxavi;

namespace {

// One row of the table: the test encodes a clip with `args`, then has FFmpeg and the reader each
// turn the same frame of it into BGRA bytes and compares them. A new pixel format needs a new row
// and no new code.
struct Format {
    // Its extension picks the container FFmpeg writes, so it has to be one that can hold the codec
    // in `args`.
    const char* file;
    QStringList args; // codec and pixel format
};

// Sources with colour edges in every bit depth and chroma layout FFmpeg decodes.
const Format kFormats[] = {
    {"x264_420.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}},
    {"x264_420_bt709.mkv",
     {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-colorspace", "bt709"}},
    {"x264_420_full.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuvj420p"}},
    {"x264_422.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv422p"}},
    {"x264_444.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv444p"}},
    {"x264_420_10.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p10le"}},
    {"x264_422_10.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv422p10le"}},
    {"x264_444_10.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv444p10le"}},
    {"x265_420_10.mkv",
     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt",
      "yuv420p10le"}},
    {"x265_444.mkv",
     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv444p"}},
    {"ffv1_444.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuv444p"}},
    {"ffv1_420_10.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuv420p10le"}},
    {"ffv1_yuva444.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuva444p"}},
    {"ffv1_bgr0.mkv", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}},
    {"ffv1_gbrp10.mkv", {"-c:v", "ffv1", "-pix_fmt", "gbrp10le"}},
    {"ffv1_gray.mkv", {"-c:v", "ffv1", "-pix_fmt", "gray"}},
    {"ffv1_gray10.mkv", {"-c:v", "ffv1", "-pix_fmt", "gray10le"}},
    {"mjpeg_420.avi", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"}},
    {"mjpeg_422.avi", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj422p"}},
    {"mjpeg_444.avi", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj444p"}},
    {"prores_422.mov", {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}},
    {"prores_4444.mov", {"-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuv444p10le"}},
    {"rawvideo_bgr24.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
};

// Counted from 0. The clips last 0.4 s at 25 frames/s, so they hold frames 0 to 9 and 7 is there;
// a shorter clip needs a smaller number.
constexpr int kFrame = 7;

} // namespace

TEST(Colour, EveryPixelFormatMatchesFfmpegsConversion) {
    const QString dir = testsupport::hermeticRoot();
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.file);
        const QString path = dir + "/colour_" + f.file;
        // The row's options stand between the input and the output path, because FFmpeg applies
        // options to the file that follows them.
        const QString made = testsupport::runFfmpeg(
            QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.4"} + f.args +
            QStringList{path});
        // Has to come before the check for empty output, which a missing encoder would fail.
        // `continue` keeps the other formats running.
        if (made.contains("Unknown encoder")) {
            std::printf("  %s: encoder not available here\n", f.file);
            continue;
        }
        ASSERT_EQ(made, QString());
        const QString raw = path + ".bgra";
        // The comma inside eq() is escaped, or the filter parser would take it as the end of the
        // select filter.
        ASSERT_EQ(testsupport::runFfmpeg({"-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(kFrame),
                                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", raw}),
                  QString());
        QFile rf(raw);
        ASSERT_TRUE(rf.open(QIODevice::ReadOnly));
        const QByteArray ref = rf.readAll();
        // 307200 bytes: one frame without header or row padding, which the pointer arithmetic
        // below relies on.
        ASSERT_EQ(ref.size(), 320 * 240 * 4);

        VideoReader r;
        ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
        const QImage img = r.frame(kFrame);
        ASSERT_EQ(img.size(), QSize(320, 240));
        qint64 sum = 0;
        int far = 0, maxDiff = 0;
        for (int y = 0; y < 240; ++y) {
            // Rows of a QImage may be padded, so ours are fetched line by line, while FFmpeg's
            // follow each other every 1280 bytes.
            const uchar* ours = img.constScanLine(y);
            const uchar* theirs = reinterpret_cast<const uchar*>(ref.constData()) + y * 320 * 4;
            for (int x = 0; x < 320; ++x) {
                // The largest channel difference of this pixel, so that `far` counts pixels and
                // not channels: differences of 10, 45 and 3 add 58 to `sum` but 1 to `far`.
                int worst = 0;
                for (int c = 0; c < 3; ++c) { // B, G, R; alpha has no meaning in a replayed frame
                    const int d = std::abs(int(ours[4 * x + c]) - int(theirs[4 * x + c]));
                    sum += d;
                    worst = std::max(worst, d);
                }
                maxDiff = std::max(maxDiff, worst);
                far += worst > 40 ? 1 : 0;
            }
        }
        const double mean = double(sum) / (320 * 240 * 3);
        std::printf("  %-20s mean %.3f max %d\n", f.file, mean, maxDiff);
        // The two limits catch different errors. A whole picture off by one level has a mean of
        // 1.0 and no far pixel; a single channel off by 41 moves the mean by about 0.0002 but
        // makes its pixel far.
        EXPECT_LT(mean, 0.25);
        EXPECT_EQ(far, 0);
    }
}
