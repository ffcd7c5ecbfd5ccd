// The control through IDispatch: every member by name and dispid, reading, pictures and drawing.
#include "components/vxavi/pictures.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <QPainter>

using namespace vxavi;
using namespace vxavitest;
using com::Variant;

namespace {

// A frame whose every pixel tells where it is: red = 8x, green = 8y, blue = 20 x frame.
QImage coordinateFrame(int n) {
    // The largest values are red 120 and green 88, and blue stays within a byte up to frame 12, so
    // a wrong column, row or frame each shows up in a channel of its own.
    QImage img(16, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            img.setPixel(x, y, qRgb(x * 8, y * 8, n * 20));
    return img;
}

// Four frames, 0 to 3, stored as PNG. That codec is lossless, so the tests can compare pixels for
// equality instead of allowing for coding errors.
QString coordinateVideo() {
    testsupport::VideoSpec s = spec(4, {"-c:v", "png"}, {16, 12});
    s.frame = coordinateFrame;
    return video("coordinates.avi", s);
}

// The class is registered first, since creation looks it up by its ProgID. The checks are EXPECT
// because ASSERT can't be used in a function that returns a value; on failure the caller may get a
// null pointer.
com::Ptr<com::IDispatch> createControl() {
    EXPECT_EQ(registerVxAVICtrl(), com::S_OK);
    // Starts as a failure, so a creation that doesn't set it is not taken for a success.
    com::HRESULT hr = com::E_FAIL;
    com::Ptr<com::IDispatch> d = com::createByProgId<com::IDispatch>(kVxAVIProgId, &hr);
    EXPECT_EQ(hr, com::S_OK);
    return d;
}

// Calls a method as a late-bound script does: the name is turned into a dispid, then the dispid is
// invoked. A failure is recorded under the method's name but doesn't end the test, and the result
// may then be an empty Variant.
Variant call(com::IDispatch* d, const QString& name, std::initializer_list<Variant> args) {
    com::DispId id = -1;
    EXPECT_EQ(com::idOfName(d, name, id), com::S_OK) << name.toStdString();
    Variant result;
    EXPECT_EQ(com::callMethod(d, id, args, &result), com::S_OK) << name.toStdString();
    return result;
}

// Reads a property; `args` are the parameters of an indexed one such as PicturePart. The span only
// points into the caller's list, which lives until the call is over.
Variant get(com::IDispatch* d, const QString& name, std::initializer_list<Variant> args = {}) {
    Variant result;
    EXPECT_EQ(com::getPropertyByName(d, name, result, std::span<const Variant>(args.begin(), args.size())),
              com::S_OK)
        << name.toStdString();
    return result;
}

// Unwraps the picture object in a result. The tests take a null image to mean that the control
// gave no picture.
QImage pictureOf(const Variant& v) {
    return com::pictureImage(v.get<com::Ptr<com::IUnknown>>().get());
}

} // namespace

// The numbers are checked as well as the names, because clients bound early call by dispid and
// would reach the wrong member if one changed.
TEST(Control, EveryMemberIsReachableByNameAndDispid) {
    com::Ptr<com::IDispatch> d = createControl();
    ASSERT_TRUE(d);
    const std::pair<const char*, com::DispId> members[] = {
        {"BackColor", -501},
        {"NumberOfFrames", 1},
        {"FrameRate", 2},
        {"FrameWidth", 3},
        {"FrameHeight", 4},
        {"FileName", 5},
        {"IsOpen", 6},
        {"AVIMode", 7},
        {"ForcedFrameRate", 10},
        {"AVIReadOpen", 16},
        {"AVIReadClose", 17},
        {"DrawFrame", 21},
        {"DrawFramePart", 23},
        {"CreatePicture", 24},
        {"BuildBackground", 25},
        {"MixPicture", 26},
        {"AVIWriteOpen", 27},
        {"AVIWriteClose", 28},
        {"AVIWriteAppendFrame", 29},
        {"AVIWriteCodec", 32},
        {"SavePicture", 38},
        {"PicturePart", 48},
        {"AVIMergeCut", 55},
        {"AVIPixelAspect", 60},
        {"AVIWriteError", 61},
    };
    for (const auto& [name, id] : members) {
        com::DispId got = 0;
        // Asked for in lower case, since names in IDispatch are looked up without regard to case
        // by languages such as Basic.
        EXPECT_EQ(com::idOfName(d.get(), QString::fromLatin1(name).toLower(), got), com::S_OK) << name;
        EXPECT_EQ(got, id) << name;
    }
    // Nothing open: counts are 0, drawing and pictures give nothing, closing a write is harmless.
    EXPECT_EQ(get(d.get(), "NumberOfFrames").toInt32(), 0);
    EXPECT_FALSE(get(d.get(), "IsOpen").toBool());
    EXPECT_EQ(call(d.get(), "AVIWriteClose", {}).toInt32(), 0);
    EXPECT_FALSE(get(d.get(), "PicturePart", {0, 100, 0, 0, 0, 0}).get<com::Ptr<com::IUnknown>>());
}

TEST(Control, OpensAndReportsTheVideo) {
    com::Ptr<com::IDispatch> d = createControl();
    const QString path = coordinateVideo();
    // The 16x12 video is turned by 90 degrees, so width and height are expected swapped below, as
    // 12 and 16. The hosted flag goes in with the rotation, but AVIMode is expected to give back
    // the rotation alone.
    EXPECT_EQ(call(d.get(), "AVIReadOpen", {path, int32_t(VXAVIMODE_ROTATE_90 | VXAVIMODE_HOSTED)}).toInt32(),
              0);
    EXPECT_TRUE(get(d.get(), "IsOpen").toBool());
    EXPECT_EQ(get(d.get(), "NumberOfFrames").toInt32(), 4);
    EXPECT_FLOAT_EQ(float(get(d.get(), "FrameRate").toDouble()), 25.f);
    // The variant's type is part of the contract too: the rate is a single, the pixel aspect below
    // a double.
    EXPECT_EQ(get(d.get(), "FrameRate").vt(), com::VT_R4);
    EXPECT_EQ(get(d.get(), "FrameWidth").toInt32(), 12);
    EXPECT_EQ(get(d.get(), "FrameHeight").toInt32(), 16);
    EXPECT_EQ(get(d.get(), "FileName").toString(), path);
    EXPECT_EQ(get(d.get(), "AVIMode").toInt32(), VXAVIMODE_ROTATE_90);
    EXPECT_EQ(get(d.get(), "AVIPixelAspect").vt(), com::VT_R8);
    EXPECT_DOUBLE_EQ(get(d.get(), "AVIPixelAspect").toDouble(), 1.0);
    // The forced rate replaces the file's 25 in what FrameRate reports, with the video still open.
    EXPECT_EQ(com::putPropertyByName(d.get(), "ForcedFrameRate", Variant(12.5f)), com::S_OK);
    EXPECT_FLOAT_EQ(float(get(d.get(), "FrameRate").toDouble()), 12.5f);
    // A 16:9 PAL frame: its pixels are wider than high, turned they are higher than wide.
    const QString wide =
        video("control_64_45.mkv", spec(2, {"-c:v", "ffv1", "-vf", "setsar=64/45"}, {720, 576}));
    // Opened over the video that is still open, without a close between. 720 pixels of 64:45 are
    // as wide as 1024 square ones, and 1024:576 is 16:9.
    ASSERT_EQ(call(d.get(), "AVIReadOpen", {wide, int32_t(VXAVIMODE_FIELDS)}).toInt32(), 0);
    EXPECT_DOUBLE_EQ(get(d.get(), "AVIPixelAspect").toDouble(), 64.0 / 45);
    // A quarter turn swaps the sides of each pixel, so the aspect becomes its reciprocal.
    ASSERT_EQ(call(d.get(), "AVIReadOpen", {wide, int32_t(VXAVIMODE_ROTATE_270)}).toInt32(), 0);
    EXPECT_DOUBLE_EQ(get(d.get(), "AVIPixelAspect").toDouble(), 45.0 / 64);
    call(d.get(), "AVIReadClose", {});
    EXPECT_FALSE(get(d.get(), "IsOpen").toBool());
    EXPECT_EQ(get(d.get(), "FileName").toString(), QString());
    // A failed open leaves nothing open and says why with a negative code.
    EXPECT_EQ(call(d.get(), "AVIReadOpen", {path + ".missing", 0}).toInt32(), VXAVI_E_NOTFOUND);
    EXPECT_FALSE(get(d.get(), "IsOpen").toBool());
}

// DrawFrame as the view control calls it: offsets h, v in window pixels at zoom z become the source
// pixel (ox, oy) and a sub-pixel shift (dx, dy) drawn at (-dx, -dy).
TEST(Control, DrawFramePlacesTheZoomedFrameExactly) {
    com::Ptr<com::IDispatch> d = createControl();
    ASSERT_EQ(call(d.get(), "AVIReadOpen", {coordinateVideo(), 0}).toInt32(), 0);
    struct Row {
        int z, h, v;
    };
    for (const Row& row : {Row{100, 4, 0}, Row{200, 3, 5}, Row{300, 4, 2}, Row{400, 0, 0}}) {
        // At zoom 200 with h = 3 the window starts 1.5 source pixels in: ox = 1 and dx = 1. Window
        // pixel 0 then shows the second half of source pixel 1, and window pixels 1 and 2 show
        // source pixel 2.
        const double sx = row.h * 100.0 / row.z, sy = row.v * 100.0 / row.z;
        const int ox = int(sx), oy = int(sy);
        const int dx = int(row.z * (sx - ox) / 100), dy = int(row.z * (sy - oy) / 100);
        QImage window(40, 30, QImage::Format_RGB32);
        // Red 1 is no multiple of 8, so this colour can't be mistaken for a pixel of the frame.
        window.fill(qRgb(1, 2, 3));
        {
            // The block releases the device context and then ends the painter before the window's
            // pixels are read.
            QPainter p(&window);
            com::Ptr<IDeviceContext> dc = makeDeviceContext(p);
            // The size is always the full 16x12, even when the source starts further in, so the
            // part may reach past the frame's edge.
            EXPECT_EQ(call(d.get(), "DrawFrame", {Variant(dc), 2, row.z, ox, oy, 16, 12, -dx, -dy}).toInt32(),
                      0);
        }
        for (int Y = 0; Y < window.height(); ++Y)
            for (int X = 0; X < window.width(); ++X) {
                // Window pixel X shows frame pixel ox + (X + dx) / s.
                const int fx = ox + (X + dx) * 100 / row.z, fy = oy + (Y + dy) * 100 / row.z;
                // Past the frame's edge the window keeps what it had: at zoom 100 with ox = 4 the
                // frame ends after window column 11. PicturePart, in contrast, fills such places
                // with the background colour.
                const QRgb want = fx < 16 && fy < 12 ? coordinateFrame(2).pixel(fx, fy) : qRgb(1, 2, 3);
                ASSERT_EQ(window.pixel(X, Y), want) << "zoom " << row.z << " at " << X << "," << Y;
            }
    }
    // Frames outside the video draw nothing.
    QImage window(8, 8, QImage::Format_RGB32);
    window.fill(Qt::black);
    {
        QPainter p(&window);
        com::Ptr<IDeviceContext> dc = makeDeviceContext(p);
        // -1 and 4 lie just outside the valid frames 0 to 3.
        for (int f : {-1, 4, 1000})
            EXPECT_EQ(call(d.get(), "DrawFrame", {Variant(dc), f, 100, 0, 0, 16, 12, 0, 0}).toInt32(),
                      VXAVI_E_FRAME);
    }
    EXPECT_EQ(window.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(Control, PicturesOfFramesAndPartsAtAnyZoom) {
    com::Ptr<com::IDispatch> d = createControl();
    // OLE colours keep red in the lowest byte and blue in the third, the reverse of QRgb, so this
    // value is expected as qRgb(0, 0, 255) below.
    ASSERT_EQ(com::putPropertyByName(d.get(), "BackColor", Variant(int32_t(0x00ff0000))), com::S_OK); // blue
    EXPECT_EQ(get(d.get(), "BackColor").toInt32(), 0x00ff0000);
    ASSERT_EQ(call(d.get(), "AVIReadOpen", {coordinateVideo(), 0}).toInt32(), 0);
    // The arguments are frame, zoom, left, top, width and height in source pixels. A width and
    // height of 0 ask for the whole frame.
    const QImage whole = pictureOf(get(d.get(), "PicturePart", {1, 100, 0, 0, 0, 0}));
    EXPECT_EQ(whole, coordinateFrame(1));
    // 4x5 source pixels at zoom 200 give 8x10. The last one, (7, 9), comes from column 3 + 7/2 = 6
    // and row 2 + 9/2 = 6 in whole numbers.
    const QImage zoomed = pictureOf(get(d.get(), "PicturePart", {1, 200, 3, 2, 4, 5}));
    ASSERT_EQ(zoomed.size(), QSize(8, 10));
    EXPECT_EQ(zoomed.pixel(0, 0), coordinateFrame(1).pixel(3, 2));
    EXPECT_EQ(zoomed.pixel(7, 9), coordinateFrame(1).pixel(6, 6));
    // A part reaching beyond the frame shows the background colour there.
    const QImage beyond = pictureOf(get(d.get(), "PicturePart", {1, 100, 14, 10, 4, 4}));
    ASSERT_EQ(beyond.size(), QSize(4, 4));
    // The part starts at (14, 10), so (1, 1) is the frame's last pixel (15, 11), while (3, 3)
    // would be (17, 13), outside it.
    EXPECT_EQ(beyond.pixel(1, 1), coordinateFrame(1).pixel(15, 11));
    EXPECT_EQ(beyond.pixel(3, 3), qRgb(0, 0, 255));
    // Frame 4 is one past the last.
    EXPECT_TRUE(pictureOf(get(d.get(), "PicturePart", {4, 100, 0, 0, 0, 0})).isNull());

    // DrawFramePart into a picture made by CreatePicture.
    Variant box = call(d.get(), "CreatePicture", {20, 20, int32_t(0x0000ff00), 24});
    ASSERT_EQ(pictureOf(box).pixel(0, 0), qRgb(0, 255, 0));
    // 3x2 source pixels from (2, 1) at zoom 300 cover 9x6 pixels of the box, columns 5 to 13 and
    // rows 6 to 11. The checks below take both corners of that area and a pixel just outside each.
    EXPECT_EQ(call(d.get(), "DrawFramePart", {box, 3, 300, 2, 1, 3, 2, 5, 6}).toInt32(), 0);
    // Fetched again from the same variant: the call draws into the picture it was handed and
    // returns just a status.
    const QImage drawn = pictureOf(box);
    EXPECT_EQ(drawn.pixel(5, 6), coordinateFrame(3).pixel(2, 1));
    EXPECT_EQ(drawn.pixel(13, 11), coordinateFrame(3).pixel(4, 2));
    EXPECT_EQ(drawn.pixel(14, 12), qRgb(0, 255, 0));
    EXPECT_EQ(drawn.pixel(4, 6), qRgb(0, 255, 0));
}

TEST(Control, BackgroundIsTheMedianAndMixLaysMovingPixelsOver) {
    com::Ptr<com::IDispatch> d = createControl();
    // A picture of one colour, two pixels wide so that the mix below can have a still pixel next
    // to a moving one.
    auto pic = [&](QRgb c) { return Variant(com::createPicture(createPicture(2, 1, oleFromRgb(c)))); };
    // The median is taken for each channel by itself: red 10, 20, 30 gives 20, green 200, 100, 150
    // gives 150, blue 30, 90, 60 gives 60. The result equals none of the three pictures, so
    // picking a whole picture or averaging would fail.
    const Variant a = pic(qRgb(10, 200, 30)), b = pic(qRgb(20, 100, 90)), c = pic(qRgb(30, 150, 60));
    const QImage bg = pictureOf(call(d.get(), "BuildBackground", {a, b, c, 0, 10.f}));
    ASSERT_EQ(bg.size(), QSize(2, 1));
    EXPECT_EQ(bg.pixel(0, 0), qRgb(20, 150, 60));

    QImage second(2, 1, QImage::Format_RGB32);
    second.setPixel(0, 0, qRgb(25, 150, 60));  // within the threshold of the background
    second.setPixel(1, 0, qRgb(200, 150, 60)); // moving
    // The order matters: the first picture is the base, and moving pixels of the second are laid
    // over it. Pixel 0 of the second is 5 from the background in red, under the threshold of 10,
    // so the base shows; pixel 1 is 180 away and replaces it.
    com::SafeArray pair(com::VT_VARIANT);
    pair.append(a);
    pair.append(Variant(com::createPicture(second)));
    const Variant bgPic(com::createPicture(bg));
    const QImage mixed =
        pictureOf(call(d.get(), "MixPicture", {bgPic, Variant(pair), Variant(), 0, 10.f, 0}));
    EXPECT_EQ(mixed.pixel(0, 0), qRgb(10, 200, 30));
    EXPECT_EQ(mixed.pixel(1, 0), qRgb(200, 150, 60));
    // In this mode a moving pixel gets the given colour instead of its own. 0x0000ff is an OLE
    // colour, hence red.
    const QImage marked = pictureOf(
        call(d.get(), "MixPicture", {bgPic, Variant(pair), Variant(), kMixMarkColor, 10.f, 0x0000ff}));
    EXPECT_EQ(marked.pixel(1, 0), qRgb(255, 0, 0));
    // Pictures of different sizes give nothing.
    EXPECT_TRUE(pictureOf(call(d.get(), "BuildBackground", {a, b, pic(qRgb(0, 0, 0)), 0, 10.f})).isNull() ==
                false);
    // The call before had three pictures of one size and gave a result, so it is the 3x3 size that
    // is refused here.
    const Variant big(com::createPicture(createPicture(3, 3, 0)));
    EXPECT_TRUE(pictureOf(call(d.get(), "BuildBackground", {a, b, big, 0, 10.f})).isNull());
}

TEST(Control, SavePictureByExtensionPngByDefault) {
    com::Ptr<com::IDispatch> d = createControl();
    const Variant p(com::createPicture(testsupport::numberedFrame(7, {64, 48})));
    const QString dir = testsupport::hermeticRoot();
    struct Row {
        const char* name;
        // The first bytes of the file, which show the format really written whatever the name
        // says. P is no hex digit, so the escape in "\x89PNG" ends after 89.
        QByteArray magic;
    };
    // A name without an extension and one with an unknown extension are both expected to hold PNG
    // data.
    for (const Row& row : {Row{"a.png", "\x89PNG"}, Row{"b.jpg", "\xff\xd8\xff"}, Row{"c.bmp", "BM"},
                           Row{"d", "\x89PNG"}, Row{"e.xyz", "\x89PNG"}}) {
        const QString path = dir + "/" + row.name;
        EXPECT_EQ(call(d.get(), "SavePicture", {path, p}).toInt32(), 0) << row.name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << row.name;
        EXPECT_TRUE(f.read(4).startsWith(row.magic)) << row.name;
    }
    // Reads back the number drawn into the picture, so a file with the right first bytes but the
    // wrong content fails.
    EXPECT_EQ(testsupport::readFrameNumber(QImage(dir + "/a.png")), 7);
    // An unwritable place: an error, and nothing left behind.
    EXPECT_LT(call(d.get(), "SavePicture", {dir + "/no/such/folder/x.png", p}).toInt32(), 0);
    // A null object in place of the picture has to give an error, and before any file is created,
    // as the check below shows.
    EXPECT_LT(call(d.get(), "SavePicture", {dir + "/x.png", Variant(com::Ptr<com::IDispatch>())}).toInt32(),
              0);
    EXPECT_FALSE(QFile::exists(dir + "/x.png"));
}

// The control has to tell the two arguments apart by what they hold, not by their position.
TEST(Control, SavePictureTakesTheFileAndThePictureInEitherOrder) {
    com::Ptr<com::IDispatch> d = createControl();
    const Variant p(com::createPicture(testsupport::numberedFrame(9, {64, 48})));
    const QString dir = testsupport::hermeticRoot();
    EXPECT_EQ(call(d.get(), "SavePicture", {dir + "/first.png", p}).toInt32(), 0);
    EXPECT_EQ(call(d.get(), "SavePicture", {p, dir + "/second.png"}).toInt32(), 0);
    EXPECT_EQ(testsupport::readFrameNumber(QImage(dir + "/first.png")), 9);
    EXPECT_EQ(testsupport::readFrameNumber(QImage(dir + "/second.png")), 9);
    // Two pictures or two texts name no file and no picture.
    EXPECT_LT(call(d.get(), "SavePicture", {p, p}).toInt32(), 0);
    EXPECT_LT(call(d.get(), "SavePicture", {dir + "/text1.png", dir + "/text2.png"}).toInt32(), 0);
    // The first text stands where the file name usually does, so this is the file a wrong guess
    // would create.
    EXPECT_FALSE(QFile::exists(dir + "/text1.png"));
}

// Connects a sink as a host would and fires the event directly, so no files have to be merged.
TEST(Control, MergeCutDoneReachesConnectedSinks) {
    com::Ptr<com::IDispatch> d = createControl();
    // Declared before the sink, whose lambda holds a reference to it, so that it is destroyed
    // after the sink.
    std::vector<int32_t> results;
    com::Ptr<com::IDispatch> sink = com::makeEventSink([&](com::DispId id, std::span<const Variant> args) {
        EXPECT_EQ(id, DISPID_VXAVI_EVENT_AVIMERGECUTDONE);
        // An event without arguments is recorded as 0, which fails the comparison below instead of
        // reading past the end.
        results.push_back(args.empty() ? 0 : args[0].toInt32());
    });
    uint32_t cookie = 0;
    ASSERT_EQ(com::connectEvents(d.get(), sink.get(), &cookie), com::S_OK);
    // The cast relies on createControl() having made a VxAVICtrl; the method belongs to the class
    // and isn't part of IDispatch.
    static_cast<VxAVICtrl*>(d.get())->fireMergeCutDone(-3);
    // Compared right after firing, without an event loop, so the event must arrive during the
    // call, and exactly once.
    EXPECT_EQ(results, std::vector<int32_t>{-3});
    EXPECT_EQ(com::disconnectEvents(d.get(), cookie), com::S_OK);
}
