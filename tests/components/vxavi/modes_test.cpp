// The video modes: fields, tilings, rotations and the flip.
#include "components/vxavi/videomodes.h"
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QPainter>
#include <QTransform>

using namespace vxavi;
using namespace vxavitest;
using testsupport::numberedFrame;
using testsupport::readFrameNumber;

namespace {

const QStringList kLossless{"-c:v", "ffv1"};

// Frame k weaves the pictures 2k (even lines) and 2k+1 (odd lines).
testsupport::VideoSpec interlacedSpec(int frames, QSize size = {64, 48}) {
    testsupport::VideoSpec s = spec(frames, kLossless, size);
    s.frame = [size](int k) {
        return testsupport::interlaceFields(numberedFrame(2 * k, size), numberedFrame(2 * k + 1, size));
    };
    return s;
}

} // namespace

TEST(Modes, FieldsAreTwiceThePicturesAtTwiceTheRateTopFieldFirst) {
    const QString path = video("interlaced.mkv", interlacedSpec(6));
    VideoReader r;
    ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS), 0);
    EXPECT_FALSE(r.fieldsBottomFirst());
    EXPECT_EQ(r.frameCount(), 12);
    EXPECT_DOUBLE_EQ(r.frameRate(), 50.0);
    EXPECT_EQ(r.width(), 64);
    EXPECT_EQ(r.height(), 48); // a field is shown at full height
    for (int n : {0, 1, 2, 3, 11, 10, 5, 4})
        EXPECT_EQ(readFrameNumber(r.frame(n)), n) << n;
}

TEST(Modes, AFieldIsLineDoubledTheBottomFieldOneLineLower) {
    QImage frame(4, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        frame.setPixel(0, y, qRgb(y * 40, 0, 0)); // the source line number, readable per row
    auto rows = [](const QImage& pic) {
        std::vector<int> v;
        for (int y = 0; y < pic.height(); ++y)
            v.push_back(qRed(pic.pixel(0, y)) / 40);
        return v;
    };
    EXPECT_EQ(rows(picture(frame, VXAVIMODE_FIELDS, 0, false)), (std::vector<int>{0, 0, 2, 2, 4, 4}));
    EXPECT_EQ(rows(picture(frame, VXAVIMODE_FIELDS, 1, false)), (std::vector<int>{1, 1, 1, 3, 3, 5}));
    // Bottom field first: picture 0 of a frame is its bottom field.
    EXPECT_EQ(rows(picture(frame, VXAVIMODE_FIELDS, 0, true)), (std::vector<int>{1, 1, 1, 3, 3, 5}));
}

TEST(Modes, ABottomFieldFirstStreamStartsWithTheBottomField) {
    // Said by the container, by the coded stream itself, and by the frames alone (DV in AVI).
    struct File {
        const char* name;
        QStringList args;
        QSize size;
    };
    const File files[] = {
        {"interlaced_bff.mkv", {"-c:v", "ffv1", "-field_order", "bb"}, {64, 48}},
        {"interlaced_bff.avi",
         {"-c:v", "libx264", "-qp", "0", "-x264-params", "interlaced=1:bff=1", "-pix_fmt", "yuv420p"},
         {64, 48}},
        {"interlaced_dv.avi", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, {720, 576}},
    };
    for (const auto& [name, args, size] : files) {
        testsupport::VideoSpec s = interlacedSpec(4, size);
        s.outputArgs = args;
        const QString path = video(name, s);
        VideoReader r;
        ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS), 0);
        EXPECT_TRUE(r.fieldsBottomFirst()) << name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(readFrameNumber(r.frame(2 * k)), 2 * k + 1) << name;
            EXPECT_EQ(readFrameNumber(r.frame(2 * k + 1)), 2 * k) << name;
        }
    }
}

TEST(Modes, RotationsAndFlipTransformEachPicture) {
    const QString path = video("plain.mkv", spec(5, kLossless));
    struct Row {
        int32_t mode;
        QSize size;
        QTransform undo; // maps the shown picture back to the frame
        bool mirrored;
    };
    const Row rows[] = {
        {VXAVIMODE_ROTATE_90, {48, 64}, QTransform().rotate(270), false},
        {VXAVIMODE_ROTATE_180, {64, 48}, QTransform().rotate(180), false},
        {VXAVIMODE_ROTATE_270, {48, 64}, QTransform().rotate(90), false},
        {VXAVIMODE_HORIZONTAL_FLIP, {64, 48}, QTransform(), true},
        {VXAVIMODE_ROTATE_90 | VXAVIMODE_HORIZONTAL_FLIP, {48, 64}, QTransform().rotate(270), true},
        {VXAVIMODE_ROTATE_90 | VXAVIMODE_ROTATE_180, {48, 64}, QTransform().rotate(270), false}, // 90 wins
    };
    for (const Row& row : rows) {
        VideoReader r;
        ASSERT_EQ(r.open(path, row.mode | VXAVIMODE_HOSTED), 0);
        EXPECT_EQ(r.mode(), row.mode);
        EXPECT_EQ(QSize(r.width(), r.height()), row.size) << row.mode;
        EXPECT_EQ(r.frameCount(), 5);
        for (int n : {3, 0, 4}) {
            QImage pic = r.frame(n);
            ASSERT_EQ(pic.size(), row.size);
            if (row.mirrored)
                pic = pic.mirrored(true, false);
            EXPECT_EQ(readFrameNumber(pic.transformed(row.undo)), n) << "mode " << row.mode;
        }
    }
    // 90 degrees turn clockwise: the top-left corner goes to the top right.
    QImage corner(4, 2, QImage::Format_RGB32);
    corner.fill(Qt::black);
    corner.setPixel(0, 0, qRgb(255, 255, 255));
    const QImage turned = picture(corner, VXAVIMODE_ROTATE_90, 0, false);
    EXPECT_EQ(turned.size(), QSize(2, 4));
    EXPECT_EQ(turned.pixel(1, 0), qRgb(255, 255, 255));
}

TEST(Modes, TilingsAreTimeSuccessivePicturesRowMajor) {
    struct Row {
        int32_t mode;
        int cols, rows;
    };
    const Row rows[] = {{VXAVIMODE_TRIVO100, 4, 1},
                        {VXAVIMODE_JVC9X00, 2, 2},
                        {VXAVIMODE_JVC9X00_VERT, 1, 4},
                        {VXAVIMODE_JVC9X00_200, 4, 2}};
    const QSize size(128, 96);
    for (const Row& row : rows) {
        const int tiles = row.cols * row.rows, frames = 3;
        const QSize tile(size.width() / row.cols, size.height() / row.rows);
        testsupport::VideoSpec s = spec(frames, kLossless, size);
        s.frame = [=](int k) {
            QImage img(size, QImage::Format_RGB32);
            QPainter p(&img);
            for (int i = 0; i < tiles; ++i)
                testsupport::paintFrameNumber(
                    p, QRect(QPoint((i % row.cols) * tile.width(), (i / row.cols) * tile.height()), tile),
                    k * tiles + i);
            return img;
        };
        const QString path = video(QStringLiteral("tiles%1.mkv").arg(row.mode), s);
        VideoReader r;
        ASSERT_EQ(r.open(path, row.mode), 0);
        EXPECT_EQ(r.frameCount(), frames * tiles);
        EXPECT_DOUBLE_EQ(r.frameRate(), 25.0 * tiles);
        EXPECT_EQ(QSize(r.width(), r.height()), tile);
        for (int n = r.frameCount() - 1; n >= 0; --n)
            EXPECT_EQ(readFrameNumber(r.frame(n)), n) << "mode " << row.mode << " picture " << n;
        // With a rotation the tile turns too.
        ASSERT_EQ(r.open(path, row.mode | VXAVIMODE_ROTATE_270), 0);
        EXPECT_EQ(QSize(r.width(), r.height()), tile.transposed());
        EXPECT_EQ(readFrameNumber(r.frame(5).transformed(QTransform().rotate(90))), 5);
    }
}

TEST(Modes, AnUnknownModeIsRefused) {
    const QString path = video("plain.mkv", spec(5, kLossless));
    VideoReader r;
    EXPECT_EQ(r.open(path, 6), VXAVI_E_MODE);
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(r.frameCount(), 0);
}

// The pixel aspect a picture is shown with: the file's sample aspect, turned with the picture.
TEST(Modes, PixelAspectIsTheFilesSampleAspectTurnedWithThePicture) {
    struct File {
        const char* name;
        QStringList args;
        QSize size;
        double aspect; // of the file's pixels
    };
    const File files[] = {
        {"aspect_none.mkv", kLossless, {640, 480}, 1.0}, // no word from the file: square
        {"aspect_1_1.mp4", {"-c:v", "libx264", "-qp", "0", "-vf", "setsar=1/1"}, {640, 480}, 1.0},
        {"aspect_16_15.mkv", {"-c:v", "ffv1", "-vf", "setsar=16/15"}, {720, 576}, 16.0 / 15},
        {"aspect_64_45.mp4", {"-c:v", "libx264", "-qp", "0", "-vf", "setsar=64/45"}, {720, 576}, 64.0 / 45},
        {"aspect_64_45.avi", {"-c:v", "mpeg4", "-q:v", "2", "-aspect", "16:9"}, {720, 576}, 64.0 / 45},
    };
    struct Mode {
        int32_t word;
        bool turned;
    };
    const Mode modes[] = {
        {VXAVIMODE_NORMAL, false},   {VXAVIMODE_FIELDS, false},
        {VXAVIMODE_JVC9X00, false},  {VXAVIMODE_ROTATE_180 | VXAVIMODE_HORIZONTAL_FLIP, false},
        {VXAVIMODE_ROTATE_90, true}, {VXAVIMODE_FIELDS | VXAVIMODE_ROTATE_270 | VXAVIMODE_HOSTED, true}};
    for (const File& f : files) {
        const QString path = video(f.name, spec(2, f.args, f.size));
        for (const Mode& m : modes) {
            VideoReader r;
            ASSERT_EQ(r.open(path, m.word), 0) << f.name;
            EXPECT_NEAR(r.pixelAspect(), m.turned ? 1 / f.aspect : f.aspect, 1e-12)
                << f.name << " mode " << m.word;
        }
    }
    VideoReader closed;
    EXPECT_EQ(closed.pixelAspect(), 1.0);
}

// Opened with the flag, a file is split into fields only when FFmpeg reports it interlaced: by the
// container's field order, by the coded stream, or by the frames alone.
TEST(Modes, FieldsIfInterlacedFollowsTheFile) {
    struct File {
        const char* name;
        QStringList args;
        QSize size;
        bool woven; // the frames weave two pictures
        bool interlaced;
    };
    const File files[] = {
        {"progressive.mp4", {"-c:v", "libx264", "-preset", "veryfast"}, {64, 48}, false, false},
        {"progressive_said.mkv", {"-c:v", "ffv1", "-field_order", "progressive"}, {64, 48}, false, false},
        {"progressive.avi", {"-c:v", "mjpeg", "-q:v", "2"}, {64, 48}, false, false},
        {"interlaced.mkv", {"-c:v", "ffv1", "-field_order", "tt"}, {64, 48}, true, true},
        {"interlaced_x264.avi",
         {"-c:v", "libx264", "-qp", "0", "-x264-params", "interlaced=1:tff=1", "-pix_fmt", "yuv420p"},
         {64, 48},
         true,
         true},
        {"interlaced_dv.avi", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, {720, 576}, true, true},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        testsupport::VideoSpec s = f.woven ? interlacedSpec(4, f.size) : spec(4, {}, f.size);
        s.outputArgs = f.args;
        const QString path = video(QStringLiteral("auto_") + f.name, s);
        VideoReader r;
        ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS_IF_INTERLACED | VXAVIMODE_HOSTED), 0);
        EXPECT_EQ(r.interlaced(), f.interlaced);
        EXPECT_EQ(r.mode(), f.interlaced ? VXAVIMODE_FIELDS : VXAVIMODE_NORMAL);
        EXPECT_EQ(r.frameCount(), f.interlaced ? 8 : 4);
        EXPECT_DOUBLE_EQ(r.frameRate(), f.interlaced ? 50.0 : 25.0);
        // The last picture: the later field of the last frame (the top one when the bottom leads).
        const int last = r.frameCount() - 1;
        EXPECT_EQ(readFrameNumber(r.frame(last)), f.woven && r.fieldsBottomFirst() ? last - 1 : last);
        // The flag keeps the transforms, and another frame mode as it is.
        ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS_IF_INTERLACED | VXAVIMODE_ROTATE_90), 0);
        EXPECT_EQ(r.mode(), (f.interlaced ? VXAVIMODE_FIELDS : VXAVIMODE_NORMAL) | VXAVIMODE_ROTATE_90);
        ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS_IF_INTERLACED | VXAVIMODE_JVC9X00), 0);
        EXPECT_EQ(r.mode(), VXAVIMODE_JVC9X00);
    }
}

// Every mode that takes pictures from fields converts each field on its own: a frame whose top field
// is red and bottom field blue gives a red and a blue picture, each exactly FFmpeg's conversion of
// that field alone, for 4:2:0 and 4:2:2 chroma, and from the first frame on where only the decoded
// frames say they are interlaced (DV in AVI, bottom field first).
TEST(Modes, EachFieldHasTheColoursOfItsOwnLines) {
    const QString dir = testsupport::hermeticRoot();
    auto rawField = [](const QString& file, const char* which, QSize size) {
        const QString raw = file + "." + which + ".bgra";
        EXPECT_EQ(
            testsupport::runFfmpeg({"-i", file, "-vf", QStringLiteral("field=%1,format=bgra").arg(which),
                                    "-frames:v", "1", "-f", "rawvideo", raw}),
            QString());
        QFile f(raw);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes.size(), size.width() * (size.height() / 2) * 4);
        return bytes;
    };
    struct File {
        const char* name;
        const char* format;
        QSize size;
        QStringList codec;
    };
    const File files[] = {
        {"redblue_420.mkv", "yuv420p", {64, 48}, {"-c:v", "ffv1", "-field_order", "tt"}},
        {"redblue_422.mkv", "yuv422p", {64, 48}, {"-c:v", "ffv1", "-field_order", "tt"}},
        {"redblue_dv.avi", "yuv420p", {720, 576}, {"-c:v", "dvvideo"}},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = dir + "/" + f.name;
        const QString size = QStringLiteral("%1x%2").arg(f.size.width()).arg(f.size.height());
        ASSERT_EQ(testsupport::runFfmpeg(
                      QStringList{"-f", "lavfi", "-i",
                                  QStringLiteral("color=c=red:s=%1:r=25,format=%2[a];color=c=blue:s=%1:r=25,"
                                                 "format=%2[b];[a][b]interleave,setpts=N/50/TB,"
                                                 "tinterlace=mode=interleave_top")
                                      .arg(size, f.format),
                                  "-t", "0.2", "-pix_fmt", f.format} +
                      f.codec + QStringList{path}),
                  QString());
        VideoReader r;
        ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS_IF_INTERLACED), 0);
        ASSERT_EQ(r.mode(), VXAVIMODE_FIELDS);
        const bool bottomFirst = r.fieldsBottomFirst();
        const QImage red = r.frame(bottomFirst ? 1 : 0), blue = r.frame(bottomFirst ? 0 : 1);
        ASSERT_EQ(red.size(), f.size);
        EXPECT_GT(qRed(red.pixel(10, 11)), 240);
        EXPECT_LT(qBlue(red.pixel(10, 11)), 10);
        EXPECT_GT(qBlue(blue.pixel(10, 10)), 240);
        EXPECT_LT(qRed(blue.pixel(10, 10)), 10);
        // Line y of a field picture is line y / 2 of the field, the bottom field one line lower.
        const QByteArray top = rawField(path, "top", f.size), bottom = rawField(path, "bottom", f.size);
        const int w = f.size.width();
        int differ = 0;
        for (int y = 0; y < f.size.height(); ++y) {
            const int t = y / 2, b = std::max(0, (y - 1) / 2);
            for (int x = 0; x < w; ++x) {
                const QRgb ft = reinterpret_cast<const QRgb*>(top.constData())[t * w + x];
                const QRgb fb = reinterpret_cast<const QRgb*>(bottom.constData())[b * w + x];
                differ += (red.pixel(x, y) & 0xffffff) != (ft & 0xffffff);
                differ += (blue.pixel(x, y) & 0xffffff) != (fb & 0xffffff);
            }
        }
        EXPECT_EQ(differ, 0);
        // The JVC tilings are cut from the frame converted field by field: red and blue lines, no
        // purple.
        for (int32_t mode : {VXAVIMODE_JVC9X00, VXAVIMODE_JVC9X00_VERT, VXAVIMODE_JVC9X00_200}) {
            ASSERT_EQ(r.open(path, mode), 0);
            const QImage tile = r.frame(r.frameCount() - 1);
            for (int y = 0; y < tile.height(); ++y) {
                const QRgb c = tile.pixel(1, y);
                const int strong = y % 2 ? qBlue(c) : qRed(c), weak = y % 2 ? qRed(c) : qBlue(c);
                EXPECT_TRUE(strong > 180 && weak < 60) << "mode " << mode << " line " << y;
            }
        }
    }
}
