// Pictures of every width come out whole, in any order of access. FFmpeg's converters write in
// blocks: into a picture whose lines end unaligned they wrote past the last line (the heap of a
// program stepping back and forth through a portrait phone clip was corrupted), garbled the first
// pixels of a slice's first line, or left the last pixels of every line unwritten.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <algorithm>
#include <random>

using namespace vxavi;
using namespace vxavitest;

namespace {

struct Width {
    const char* name;
    QSize size;
    QStringList args;
};

const QStringList kH264 = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};

// The widths seen to fail, one each side of a multiple of 16 and of 32, and widths whose lines lost
// their last pixels; in the codecs users have them in.
const Width kWidths[] = {
    {"portrait_1080x1920.mp4", {1080, 1920}, kH264},
    {"h264_426x240.mp4", {426, 240}, kH264},
    {"h264_602x64.mp4", {602, 64}, kH264},
    {"h264_854x64.mp4", {854, 64}, kH264},
    {"h264_1022x64.mp4", {1022, 64}, kH264},
    {"h264_1026x64.mp4", {1026, 64}, kH264},
    {"h264_1070x64.mp4", {1070, 64}, kH264},
    {"h264_1074x64.mp4", {1074, 64}, kH264},
    {"h264_1366x64.mp4", {1366, 64}, kH264},
    {"mjpeg_600x450.avi", {600, 450}, {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}},
    {"mpeg2_600x96.mpg", {600, 96}, {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "2"}},
    {"mpeg4_602x96.avi", {602, 96}, {"-c:v", "mpeg4", "-q:v", "3", "-bf", "1"}},
};

constexpr int kFrames = 25;

// gtest names a case by its file.
void PrintTo(const Width& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class LineWidths : public ::testing::TestWithParam<Width> {};

TEST_P(LineWidths, EveryPictureIsFfmpegsInTheOrderAUserSteps) {
    const Width& w = GetParam();
    const QString path = testsupport::hermeticRoot() + "/" + w.name;
    ASSERT_EQ(testsupport::runFfmpeg(
                  QStringList{
                      "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(w.size.width()).arg(w.size.height()),
                      "-frames:v", QString::number(kFrames)} +
                  w.args + QStringList{path}),
              QString());
    const std::vector<QImage> ref = ffmpegPictures(path, w.size);
    ASSERT_EQ(int(ref.size()), kFrames);
    // Back from the end, one forward, back again (how the heap was corrupted), then at random.
    std::vector<int> order{24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                           11, 10, 9,  8,  7,  6,  5,  3,  4,  0,  1,  2};
    std::vector<int> shuffled(kFrames);
    for (int i = 0; i < kFrames; ++i)
        shuffled[size_t(i)] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    VideoReader r;
    ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
    ASSERT_EQ(r.frameCount(), kFrames);
    for (int n : order) {
        const QImage img = r.frame(n);
        // Equal, or within the rounding of the JPEG range's conversion.
        ASSERT_LE(pictureDifference(img, ref[size_t(n)]), 1) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, LineWidths, ::testing::ValuesIn(kWidths), [](const auto& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
});
