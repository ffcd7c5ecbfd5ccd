// The composition: frames exact to the pixel at every zoom and scroll position, figures over them,
// and the same picture through Picture, Draw and the clipboard.
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "tests/viewctl/host.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace vxvview;
using com::Ptr;
using vvtest::patternPixel;

// Checks the drawn picture by comparing single pixels with values worked out from the frame number
// and position. The test video's pattern gives a known colour for a given pixel and frame, and
// framePixel() tells which frame pixel a window pixel must show, so no reference images are
// needed. Most tests start from Fixture, change zoom, offsets or frozen state through the
// control's properties, then grab the window. Others take the picture through Picture, Draw or the
// clipboard and compare it the same way.
constexpr QSize kVideo{320, 240};
constexpr int32_t kBack = 0x00402010; // OLE colour: RGB(16, 32, 64)
// An OLE colour keeps red in its lowest byte and QRgb keeps blue there, so the two constants
// cannot be exchanged for one another.
const QRgb kBackRgb = qRgb(0x10, 0x20, 0x40);

QString video() {
    // Four frames, so 0 to 3 are the numbers that the tests can choose.
    return vvtest::patternVideo(QStringLiteral("pattern.mkv"), kVideo, 4);
}

// Opening a source chooses no frame, so the constructor picks frame 2 for the tests to look at. It
// uses EXPECT because ASSERT returns from the function, which a constructor does not allow; a
// failed open therefore shows up again in the pixel checks.
struct Fixture {
    vvtest::Host host;
    Fixture() {
        host.vv().put_BackColor(kBack);
        EXPECT_EQ(host.open(video()), 0);
        host.vv().put_AVIFrame(2);
    }
};

// The frame pixel that a window pixel shows at a zoom and offset: the one the mouse reports there.
int framePixel(int x, int offset, int zoom) {
    // floor and not a plain cast, which rounds toward zero: window x 39 at offset -40 and zoom 300
    // gives -0.33, which must be pixel -1, outside the frame, and not pixel 0.
    return int(std::floor((x + offset) * 100.0 / zoom));
}

TEST(ViewRendering, FrameExactToThePixel) {
    Fixture f;
    struct Case {
        int32_t zoom, h, v;
    } cases[] = {{100, 0, 0},   {100, 37, 11},  {200, 0, 0},   {200, 101, 51}, {300, 10, 20},
                 {400, 3, 7},   {50, 13, 9},    {150, 1, 2},   {250, 3, 7},    {258, 0, 0},
                 {258, 387, 5}, {300, 11, 100}, {700, 21, 13}, {1100, 33, 77}, {300, -40, -30}};
    // The cases cover whole and fractional scales, offsets that are no multiple of the scale, and
    // a negative pair. With -40 and -30 the frame begins 40 pixels in and 30 down, and the strip
    // before it must show the background.
    for (const Case& c : cases) {
        f.host.vv().put_Zoom(c.zoom);
        f.host.vv().put_HorizontalOffset(c.h);
        f.host.vv().put_VerticalOffset(c.v);
        const QImage img = f.host.grab();
        int bad = 0;
        // All columns but only every third row are compared. Differences are counted and checked
        // once per case, so a shifted picture gives one message with its zoom and offsets instead
        // of one for each pixel.
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); ++x) {
                const int fx = framePixel(x, c.h, c.zoom), fy = framePixel(y, c.v, c.zoom);
                const bool inside = fx >= 0 && fy >= 0 && fx < kVideo.width() && fy < kVideo.height();
                const QRgb want = inside ? patternPixel(fx, fy, 2) : kBackRgb;
                bad += img.pixel(x, y) != want;
            }
        EXPECT_EQ(bad, 0) << "zoom " << c.zoom << " h " << c.h << " v " << c.v;
    }
}

TEST(ViewRendering, NoFrameChosenShowsOnlyTheBackground) {
    vvtest::Host host;
    host.vv().put_BackColor(kBack);
    ASSERT_EQ(host.open(video()), 0);
    const QImage img = host.grab();
    // The first point lies where the frame would be, the second outside its 320 x 240 pixels; both
    // must be background until a frame is chosen.
    EXPECT_EQ(img.pixel(10, 10), kBackRgb);
    EXPECT_EQ(img.pixel(600, 400), kBackRgb);
}

// Holds the lists after figures() has returned and let go of the container that supplied the
// angles and distances.
struct Figures {
    Ptr<measure::IGraphicItemList> items;
    Ptr<measure::IStillList> angles, distances;
};

// One red line (frame pixels), one green three-point angle and one blue distance (normalised).
Figures figures() {
    Figures f;
    f.items = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList);
    Ptr<measure::IGraphicItem> line;
    f.items->NewItem(1, &line);
    line->put_PointX(0, 10);
    line->put_PointY(0, 10);
    line->put_PointX(1, 100);
    line->put_PointY(1, 10);
    line->put_ItemColor(0x0000FF);
    line->put_Style(4);
    f.items->AddObject(line.get(), 1);
    auto still = com::createInstance<measure::IStillContainer>(measure::CLSID_StillContainer);
    still->get_AngleList(&f.angles);
    still->get_DistanceList(&f.distances);
    Ptr<measure::IAngle> a;
    still->NewAngle(&a);
    a->put_AngleType(3);
    // Normalised points scale with the frame: on 320 x 240 these are (160, 120), (80, 120) and
    // (80, 60). The distance below runs from (240, 60) to (240, 180) in the same way. The line
    // above is given in frame pixels instead.
    const float ax[3] = {0.5f, 0.25f, 0.25f}, ay[3] = {0.5f, 0.5f, 0.25f};
    for (int i = 0; i < 3; ++i) {
        a->put_PointX(i, ax[i]);
        a->put_PointY(i, ay[i]);
    }
    a->put_AngleColor(0x00FF00);
    a->put_AngleLineWidth(3);
    f.angles->AddObject(a.get(), QString());
    Ptr<measure::IDistance> d;
    still->NewDistance(&d);
    d->put_PointX(0, 0.75f);
    d->put_PointY(0, 0.25f);
    d->put_PointX(1, 0.75f);
    d->put_PointY(1, 0.75f);
    d->put_DistanceColor(0xFF0000);
    d->put_DistanceLineWidth(3);
    f.distances->AddObject(d.get(), QString());
    return f;
}

TEST(ViewRendering, LineAngleAndDistanceOverTheFrame) {
    Fixture f;
    const Figures fig = figures();
    f.host.vv().put_GraphicItems(fig.items.get());
    f.host.vv().put_Angles(fig.angles.get());
    f.host.vv().put_Distances(fig.distances.get());
    struct Case {
        int32_t zoom;
        QPoint line, angle, distance, plain;
    } cases[] = {
        // Frame pixel p lands on window pixel p x zoom + half a frame pixel.
        {100, {55, 10}, {120, 120}, {240, 120}, {200, 200}},
        {200, {111, 21}, {241, 241}, {481, 241}, {401, 401}},
    };
    // The points probe the middle of each figure. Frame pixel (55, 10) on the line is at (55.5 x
    // 2, 10.5 x 2) = (111, 21) at 200 %. The plain point is away from all three figures and must
    // still show the video.
    for (const Case& c : cases) {
        f.host.vv().put_Zoom(c.zoom);
        const QImage img = f.host.grab();
        EXPECT_EQ(img.pixel(c.line), qRgb(255, 0, 0)) << c.zoom;
        EXPECT_EQ(img.pixel(c.angle), qRgb(0, 255, 0)) << c.zoom;
        EXPECT_EQ(img.pixel(c.distance), qRgb(0, 0, 255)) << c.zoom;
        const int px = c.plain.x() * 100 / c.zoom, py = c.plain.y() * 100 / c.zoom;
        EXPECT_EQ(img.pixel(c.plain), patternPixel(px, py, 2)) << c.zoom;
    }
    // Without a chosen frame nothing is drawn over the frame area.
    f.host.vv().put_Zoom(100);
    int32_t r = 0;
    f.host.vv().AVIOpen(video(), 0, &r);
    // This point was red while the line was drawn over frame 2. After reopening no frame is
    // chosen, so neither video nor line may appear there.
    EXPECT_EQ(f.host.grab().pixel(55, 10), kBackRgb);
}

TEST(ViewRendering, FrozenFrameStaysWhileFiguresFollow) {
    Fixture f;
    f.host.vv().put_UpdateFrame(true); // frame 2 is frozen
    f.host.vv().put_UpdateFrame(false);
    // The new number is accepted while frozen, but the window keeps frame 2. Switching updates on
    // again must show frame 3 without its being chosen a second time.
    f.host.vv().put_AVIFrame(3);
    EXPECT_EQ(f.host.grab().pixel(5, 5), patternPixel(5, 5, 2));
    f.host.vv().put_UpdateFrame(true);
    EXPECT_EQ(f.host.grab().pixel(5, 5), patternPixel(5, 5, 3));
}

TEST(ViewRendering, PictureAndDraw) {
    Fixture f;
    f.host.vv().put_Zoom(300);
    f.host.vv().put_HorizontalOffset(50);
    Ptr<com::IUnknown> pic;
    // Asks for frame 1 at 50 % while the window shows frame 2 at 300 % and is scrolled. The size
    // of 160 x 120 shows that the whole frame is delivered, independent of the window's zoom and
    // offset.
    f.host.vv().get_Picture(1, 50, false, false, &pic);
    const QImage img = com::pictureImage(pic.get());
    ASSERT_EQ(img.size(), QSize(160, 120));
    // Picture pixel (40, 40) stands for the frame pixels from (80, 80) to (81, 81), so red and
    // green may be off by one depending on which is taken. Blue does not vary between them and
    // must match exactly.
    EXPECT_TRUE(qAbs(qRed(img.pixel(40, 40)) - 80) <= 1 && qAbs(qGreen(img.pixel(40, 40)) - 80) <= 1);
    EXPECT_EQ(qBlue(img.pixel(40, 40)), 40);
    int32_t zoom = 0;
    f.host.vv().get_Zoom(&zoom);
    EXPECT_EQ(zoom, 300) << "the zoom is restored";

    // Draw into a 160 x 120 rectangle of a 320 x 240 video paints at zoom 50, at the rectangle, scrolled
    // as the window is (50 window pixels are 100 frame pixels at 50 %).
    QImage target(400, 300, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        // Declared after the painter, so it is released before the painter ends. The enclosing
        // block finishes both before the pixels of target are read.
        vxavi::ScopedDeviceContext dc(p);
        com::Variant result;
        ASSERT_EQ(com::callMethodByName(f.host.dispatch(), QStringLiteral("Draw"),
                                        std::vector<com::Variant>{dc.variant(), int32_t(100), int32_t(50),
                                                                  int32_t(260), int32_t(170)},
                                        &result),
                  com::S_OK);
    }
    // The right and bottom edges are exclusive: (99, 49) is just before the rectangle and (260,
    // 170) just after it, and both must stay white.
    EXPECT_EQ(target.pixel(99, 49), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(260, 170), qRgb(255, 255, 255));
    const QRgb drawn = target.pixel(100 + 40, 50 + 30);
    // Point (40, 30) of the rectangle, with the scroll of 50, is frame x (40 + 50) x 2 = 180 and y
    // 30 x 2 = 60. Either end of the 2 x 2 block is accepted.
    EXPECT_TRUE(drawn == patternPixel(180, 60, 2) || drawn == patternPixel(181, 61, 2));
    f.host.vv().get_Zoom(&zoom);
    EXPECT_EQ(zoom, 300);
}

TEST(ViewRendering, CopyPutsTheFrameOnTheClipboard) {
    vvtest::Host host;
    QClipboard* cb = QApplication::clipboard();
    cb->setText(QStringLiteral("kept"));
    // Starts as true so that the refusal without a source has to be written by Copy itself. The
    // text put on the clipboard first must survive that refusal.
    bool ok = true;
    host.vv().Copy(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cb->text(), QStringLiteral("kept"));
    ASSERT_EQ(host.open(video()), 0);
    host.vv().put_AVIFrame(1);
    host.vv().put_Zoom(200);
    host.vv().Copy(&ok);
    EXPECT_TRUE(ok);
    // The clipboard may hand the image back in another format, so it is converted before
    // comparing. At 200 % pixel (21, 41) belongs to frame pixel (10, 20).
    const QImage img = cb->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(640, 480));
    EXPECT_EQ(img.pixel(21, 41), patternPixel(10, 20, 1));
}

TEST(ViewRendering, FrameFileFramesInPictures) {
    vvtest::Host host;
    ASSERT_EQ(host.open(vvtest::writeFrm(QStringLiteral("pic.frm"),
                                         {.width = 8, .height = 6, .factor1 = 3, .frames = 3})),
              0);
    host.vv().put_AVIFrame(1);
    Ptr<com::IUnknown> pic;
    // Frame 2 is requested while frame 1 is chosen; in this file the grey value equals the frame
    // number, which tells the two apart.
    host.vv().get_Picture(2, 100, false, false, &pic);
    QImage img = com::pictureImage(pic.get());
    ASSERT_EQ(img.size(), QSize(8, 6));
    EXPECT_EQ(img.pixel(3, 3), qRgb(2, 2, 2));
    // With four zeros for the part, the whole 8 x 6 frame comes back, doubled to 16 x 12.
    host.vv().get_PicturePart(1, 200, 0, 0, 0, 0, false, false, &pic);
    img = com::pictureImage(pic.get());
    ASSERT_EQ(img.size(), QSize(16, 12));
    EXPECT_EQ(img.pixel(15, 11), qRgb(1, 1, 1));
    // The window shows the frame chosen, or the frozen one while frames are not updated.
    host.vv().put_Zoom(1000);
    // At 1000 % this window pixel falls in frame pixel (7, 5), the last one of the 8 x 6 frame.
    EXPECT_EQ(host.grab().pixel(75, 55), qRgb(1, 1, 1));
    host.vv().put_UpdateFrame(true); // frame 1 is frozen
    host.vv().put_UpdateFrame(false);
    host.vv().put_AVIFrame(2);
    EXPECT_EQ(host.grab().pixel(75, 55), qRgb(1, 1, 1));
    host.vv().put_UpdateFrame(true);
    EXPECT_EQ(host.grab().pixel(75, 55), qRgb(2, 2, 2));
}

// With frames frozen, a newly opened source shows its own frame 0, not the number frozen in the one
// before (which may not exist in it: the picture stayed empty).
TEST(ViewRendering, ANewSourceStartsAtItsFrameZeroWhileFramesAreFrozen) {
    const QString frm =
        vvtest::writeFrm(QStringLiteral("one.frm"), {.factor1 = 1, .factor2 = 1, .frames = 1});
    const QString shortVideo = vvtest::patternVideo(QStringLiteral("short.mkv"), kVideo, 2);
    struct Case {
        QString file;
        int32_t frame; // chosen after opening: frames follow it, the picture stays frozen
        QRgb frameZero;
    } cases[] = {{shortVideo, 1, patternPixel(2, 1, 0)}, {frm, 0, qRgb(0, 0, 0)}};
    for (const Case& c : cases) {
        // A fresh control for each file, so that the frozen state of one case cannot carry over.
        // Frame 3 exists in neither file: one has two frames, the other a single one.
        Fixture f;
        f.host.vv().put_AVIFrame(3);
        f.host.vv().put_UpdateFrame(true); // frame 3 is frozen
        f.host.vv().put_UpdateFrame(false);
        ASSERT_EQ(f.host.open(c.file), 0);
        f.host.vv().put_AVIFrame(c.frame);
        EXPECT_EQ(f.host.grab().pixel(2, 1), c.frameZero) << c.file.toStdString();
    }
}

TEST(ViewRendering, MixSitsWhereTheFrameIsAtEveryZoom) {
    Fixture f;
    int32_t r = -1;
    // Mixing a video with itself changes nothing: the mix shows the main frame, in its place.
    f.host.vv().DoMixPicture(nullptr, video(), 0, 0, 0, 10.0f, 0xFF, &r);
    ASSERT_EQ(r, 0);
    for (int32_t zoom : {100, 200, 258, 300}) {
        f.host.vv().put_Zoom(zoom);
        f.host.vv().put_HorizontalOffset(31);
        const QImage img = f.host.grab();
        for (QPoint p : {QPoint(0, 0), QPoint(17, 9), QPoint(101, 33)}) {
            // Only the horizontal offset is set, so the rows are mapped with 0. At 258 %, window x
            // 17 is (17 + 31) / 2.58 = 18.6, frame pixel 18.
            const int fx = framePixel(p.x(), 31, zoom), fy = framePixel(p.y(), 0, zoom);
            EXPECT_EQ(img.pixel(p), patternPixel(fx, fy, 2)) << zoom << " " << p.x();
        }
    }
    f.host.vv().DoMixPicture(nullptr, QString(), 0, 0, 0, 0, 0, &r);
    EXPECT_EQ(r, 0);
}

TEST(ViewRendering, TransparentOverlay) {
    Fixture f;
    QImage overlay(kVideo, QImage::Format_RGB32);
    overlay.fill(qRgb(255, 0, 255));
    // The painter is a temporary that ends with this statement, so the white square is finished
    // before the picture is made from the image.
    QPainter(&overlay).fillRect(QRect(10, 10, 10, 10), Qt::white);
    f.host.vv().put_OverlayTransparentColor(0xFF00FF);
    f.host.vv().put_OverlayPicture(com::createPicture(overlay).get());
    f.host.vv().put_OverlayFlags(VXOVL_SHOW);
    QImage img = f.host.grab();
    EXPECT_EQ(img.pixel(15, 15), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(100, 100), patternPixel(100, 100, 2));
    f.host.vv().put_Zoom(200);
    // Stretched with the zoom, the white square from 10 to 19 covers 20 to 39, so (35, 35) is
    // white; unstretched, that point would show the transparent colour and hence the video.
    f.host.vv().put_OverlayFlags(VXOVL_SHOW | VXOVL_STRETCH);
    img = f.host.grab();
    EXPECT_EQ(img.pixel(35, 35), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(100, 100), patternPixel(50, 50, 2));
    // Opening a source drops the overlay.
    f.host.open(video());
    Ptr<com::IUnknown> held;
    f.host.vv().get_OverlayPicture(&held);
    EXPECT_FALSE(held);
}

} // namespace
