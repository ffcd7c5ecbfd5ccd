// The measuring classes as the program uses them: created by class id, called through their
// interfaces and, where the program reads by name, through IDispatch.
#include "components/measure/audiofile.h"
#include "components/measure/interfaces.h"
#include "components/measure/shapes.h"
#include "tests/components/measure/fixtures.h"
#include "tests/support/hermetic.h"

#include "platform/com/factory.h"

#include <QImage>
#include <QPainter>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace measure;
using com::S_OK;

namespace {

// Registers the measuring classes once, before the first test of the suite. The helpers keep no
// state, so each test works on objects it made itself.
class Measure : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(registerMeasureClasses(), S_OK); }

    // The result starts as E_FAIL, so a creation that did not write it would be reported as a
    // failure.
    template <class I> static Ptr<I> create(const com::Guid& clsid) {
        HRESULT hr = com::E_FAIL;
        Ptr<I> p = com::createInstance<I>(clsid, &hr);
        EXPECT_EQ(hr, S_OK);
        return p;
    }

    // Adds a line of item type 1 in frame pixels and returns the item itself, so a caller can go
    // on changing it while it is in the list. The colour has red in its lowest byte: 0x000000FF
    // paints as (255, 0, 0). The id need not be unique.
    static Ptr<IGraphicItem> line(IGraphicItemList* list, int32_t id, float x0, float y0, float x1, float y1,
                                  int32_t first = 0, int32_t last = 100) {
        Ptr<IGraphicItem> it;
        EXPECT_EQ(list->NewItem(1, &it), S_OK);
        it->put_PointX(0, x0);
        it->put_PointY(0, y0);
        it->put_PointX(1, x1);
        it->put_PointY(1, y1);
        it->put_ItemColor(0x000000FF);
        it->put_FirstFrame(first);
        it->put_LastFrame(last);
        EXPECT_EQ(list->AddObject(it.get(), id), S_OK);
        return it;
    }

    // ObjectAt hands out a plain IDispatch, so the id is read by its property name. The index
    // counts from 1.
    static int32_t idAt(IGraphicItemList* list, int32_t index) {
        Ptr<com::IDispatch> obj;
        EXPECT_EQ(list->ObjectAt(index, &obj), S_OK);
        com::Variant v;
        EXPECT_EQ(com::getPropertyByName(obj.get(), QStringLiteral("ID"), v), S_OK);
        return v.toInt32();
    }

    // The ends of the reference line are given in pixels and stored as single precision fractions
    // of the frame. Calculate is left to the caller, because some tests expect it to fail.
    static Ptr<ICal2D> calibration(int w, int h, float aspect, double distance, QPointF a, QPointF b) {
        auto factory = create<ICalibFactory>(CLSID_CalibFactory);
        Ptr<ICal2D> cal;
        EXPECT_EQ(factory->NewCal2D(&cal), S_OK);
        cal->put_Unit(1, 1);
        cal->put_AspectRatio(aspect);
        cal->put_Distance(0, distance);
        cal->put_FrameWidth(w);
        cal->put_FrameHeight(h);
        cal->put_PointX(0, float(a.x() / w));
        cal->put_PointY(0, float(a.y() / h));
        cal->put_PointX(1, float(b.x() / w));
        cal->put_PointY(1, float(b.y() / h));
        return cal;
    }
};

} // namespace

TEST_F(Measure, EveryClassIsCreatedByItsClassId) {
    EXPECT_TRUE(create<IGraphicItemList>(CLSID_GraphicItemList));
    EXPECT_TRUE(create<IStillContainer>(CLSID_StillContainer));
    EXPECT_TRUE(create<ICalibFactory>(CLSID_CalibFactory));
    EXPECT_TRUE(create<IProjection3D>(CLSID_Projection3D));
    EXPECT_TRUE(create<IDataFactory>(CLSID_DataFactory));
    EXPECT_TRUE(create<IPointSpec>(CLSID_PointSpecification));
    EXPECT_TRUE(create<IVxAudioReader>(CLSID_VxAudioReader));
    HRESULT hr = S_OK;
    // The class behind this program id exists but lacks the interface asked for, so the call must
    // answer E_NOINTERFACE with a null pointer. The result starts as S_OK to show that it is
    // overwritten.
    EXPECT_FALSE(com::createByProgId<IGraphicItemList>(QStringLiteral("VxStill.StillContainer"), &hr));
    EXPECT_EQ(hr, com::E_NOINTERFACE);
}

TEST_F(Measure, ItemsAreIndexedFromOneAndRemovedById) {
    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    Ptr<IGraphicItem> bad;
    // An unknown item type is refused and leaves the out pointer null.
    EXPECT_EQ(list->NewItem(9, &bad), com::E_INVALIDARG);
    EXPECT_FALSE(bad);
    line(list.get(), 7, 0, 0, 10, 10);
    line(list.get(), 8, 0, 0, 10, 10);
    // A second item with id 7 is added beside the first instead of replacing it, which makes the
    // count 3.
    line(list.get(), 7, 0, 0, 10, 10);
    int32_t n = 0;
    list->ObjectCount(&n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(idAt(list.get(), 1), 7);
    EXPECT_EQ(idAt(list.get(), 2), 8);
    Ptr<IGraphicItem> item;
    // With three items the valid indices are 1 to 3, so 0 and 4 are the nearest wrong ones on
    // either side.
    EXPECT_EQ(list->ItemAt(0, &item), com::DISP_E_BADINDEX);
    EXPECT_EQ(list->ItemAt(4, &item), com::DISP_E_BADINDEX);
    EXPECT_EQ(list->RemoveObject(7), S_OK); // every item of the id
    list->ObjectCount(&n);
    EXPECT_EQ(n, 1);
    // Both items of id 7 are gone and the one with id 8 has moved up from index 2 to index 1.
    EXPECT_EQ(idAt(list.get(), 1), 8);
    // An id that no item has is no error, unlike an index out of range.
    EXPECT_EQ(list->RemoveObject(12345), S_OK);
    EXPECT_EQ(list->RemoveAll(), S_OK);
    list->ObjectCount(&n);
    EXPECT_EQ(n, 0);
}

// RemoveObject of a still list takes an index from 1, while the same call on a graphic item list
// takes an id. Mixing them up would remove the wrong object without an error whenever the id
// happens to be a valid index.
TEST_F(Measure, AnglesAndDistancesAreRemovedByIndex) {
    auto container = create<IStillContainer>(CLSID_StillContainer);
    Ptr<IStillList> angles, distances;
    container->get_AngleList(&angles);
    container->get_DistanceList(&distances);
    for (int32_t id : {10, 11, 12}) {
        Ptr<IAngle> a;
        container->NewAngle(&a);
        a->put_UserData(id);
        EXPECT_EQ(angles->AddObject(a.get(), QString()), S_OK);
    }
    Ptr<IDistance> d;
    container->NewDistance(&d);
    // A refused object must not enter the list: the count of 2 after one removal below holds only
    // if the distance was left out.
    EXPECT_EQ(angles->AddObject(d.get(), QString()), com::E_INVALIDARG) << "a distance is no angle";
    EXPECT_EQ(distances->AddObject(d.get(), QString()), S_OK);

    EXPECT_EQ(angles->RemoveObject(0), com::DISP_E_BADINDEX);
    EXPECT_EQ(angles->RemoveObject(4), com::DISP_E_BADINDEX);
    EXPECT_EQ(angles->RemoveObject(2), S_OK); // the second, id 11
    int32_t n = 0;
    angles->ObjectCount(&n);
    ASSERT_EQ(n, 2);
    // Removing the second angle closes the gap, so the one with 12 moves from index 3 to index 2.
    // UserData serves to tell the angles apart.
    for (auto [index, id] : {std::pair{1, 10}, std::pair{2, 12}}) {
        Ptr<com::IDispatch> obj;
        ASSERT_EQ(angles->ObjectAt(index, &obj), S_OK);
        com::Variant v;
        ASSERT_EQ(com::getPropertyByName(obj.get(), QStringLiteral("UserData"), v), S_OK);
        EXPECT_EQ(v.toInt32(), id);
    }
}

TEST_F(Measure, HitTestFindsTheTopmostItemShownInTheFrame) {
    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    // Both lines cover the same pixels. The second was added later and so lies on top, but it is
    // shown in frame 3 alone, so the answer depends on the frame.
    line(list.get(), 1, 10, 10, 100, 10, 0, 5);
    line(list.get(), 2, 10, 10, 100, 10, 3, 3);
    Ptr<com::IDispatch> obj;
    int32_t hit = 0;
    auto idOf = [](const Ptr<com::IDispatch>& o) {
        com::Variant v;
        com::getPropertyByName(o.get(), QStringLiteral("ID"), v);
        return v.toInt32();
    };
    // The point lies exactly 1 pixel from the line, and the tolerance of 1 includes that distance.
    // The same point at 11.01 below is already a miss.
    ASSERT_EQ(list->HitTest(3, 50, 11, 1.0f, &obj, &hit), S_OK);
    EXPECT_NE(hit, 0);
    EXPECT_EQ(idOf(obj), 2);
    ASSERT_EQ(list->HitTest(4, 50, 11, 1.0f, &obj, &hit), S_OK);
    EXPECT_EQ(idOf(obj), 1);
    ASSERT_EQ(list->HitTest(4, 50, 11.01f, 1.0f, &obj, &hit), S_OK);
    EXPECT_EQ(hit, 0);
    // The variable still held item 1 from the call before, so a miss has to reset it to null as
    // well as set hit to 0.
    EXPECT_FALSE(obj);
    ASSERT_EQ(list->HitTest(6, 50, 10, 1.0f, &obj, &hit), S_OK);
    EXPECT_EQ(hit, 0) << "not shown in frame 6";

    // The same through automation, with out arguments by reference.
    com::Variant outObj, outHit;
    // The last two arguments refer to outObj and outHit instead of holding values, so both
    // variables must outlive the call, which writes its results into them.
    const com::Variant args[] = {
        int32_t(3), 50.0f, 11.0f, 1.0f, com::Variant::ref(outObj), com::Variant::ref(outHit)};
    com::Ptr<com::IDispatch> disp = list.query<com::IDispatch>();
    ASSERT_EQ(com::callMethodByName(disp.get(), QStringLiteral("HitTest"), args), S_OK);
    EXPECT_NE(outHit.toInt32(), 0);
    Ptr<com::IDispatch> o;
    outObj.to(o);
    EXPECT_EQ(idOf(o), 2);
}

TEST_F(Measure, PaintDrawsTheItemsOfTheFrameAtZoomAndOffsets) {
    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    line(list.get(), 1, 10, 20, 60, 20, 0, 2);
    line(list.get(), 2, 10, 40, 60, 40, 3, 3);
    // The pixel named on must be red and the one named off must stay black. Together they pin a
    // line to its row: in the fourth case row 34 is drawn and row 33, right above it, is not.
    const struct {
        int32_t frame;
        double zoom, h, v;
        int expectDrawn;
        QPoint on, off;
    } cases[] = {
        {0, 1.0, 0, 0, 1, {30, 20}, {30, 40}},    {2, 1.0, 0, 0, 1, {30, 20}, {30, 21}},
        {3, 1.0, 0, 0, 1, {30, 40}, {30, 20}},    {0, 2.0, 5, 7, 1, {60, 34}, {60, 33}}, // y = 20 x 2 + 1 - 7
        {3, 2.0, 0, 30, 1, {100, 51}, {100, 50}}, // y = 40 x 2 + 1 - 30
        {4, 1.0, 0, 0, 0, {0, 0}, {30, 20}},
    };
    for (const auto& c : cases) {
        QImage img(200, 150, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        // The count starts at -1, so the 0 expected in frame 4 has to be written by Paint and
        // cannot be a leftover.
        int32_t drawn = -1;
        ASSERT_EQ(list->Paint(c.frame, &p, 0, 0, 200, 150, 640, 480, c.zoom, c.h, c.v, &drawn), S_OK);
        p.end();
        EXPECT_EQ(drawn, c.expectDrawn) << c.frame;
        // In frame 4 neither line is shown, so there is no painted pixel to look for and only the
        // black one is checked.
        if (c.expectDrawn) {
            EXPECT_EQ(img.pixelColor(c.on), QColor(255, 0, 0)) << c.frame << " zoom " << c.zoom;
        }
        EXPECT_EQ(img.pixelColor(c.off), QColor(Qt::black)) << c.frame << " zoom " << c.zoom;
    }
    QImage unused(10, 10, QImage::Format_RGB32);
    QPainter up(&unused);
    // A zoom of 0 is refused with an error. The last argument may be null when the caller does not
    // need the count, as the successful calls without it show.
    EXPECT_EQ(list->Paint(0, &up, 0, 0, 10, 10, 640, 480, 0.0, 0, 0, nullptr), com::E_INVALIDARG);
    up.end();
    // The rectangle clips.
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    // The rectangle ends at x = 25 while the line runs on to x = 60, so column 20 is painted and
    // column 30 must stay black.
    list->Paint(0, &p, 0, 0, 25, 150, 640, 480, 1.0, 0, 0, nullptr);
    p.end();
    EXPECT_EQ(img.pixelColor(20, 20), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(30, 20), QColor(Qt::black));
}

// A text is hit where it was painted: its size is in window pixels, so at a zoom its extent in
// frame pixels shrinks by that zoom.
TEST_F(Measure, TextHitsWhereItWasPaintedAtTheZoom) {
    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    Ptr<IGraphicItem> text;
    ASSERT_EQ(list->NewItem(8, &text), S_OK);
    text->put_ItemText(QStringLiteral("12.50 cm"));
    text->put_Style(18 * 256);
    text->put_ItemColor(0x0000FF);
    text->put_PointX(0, 20);
    text->put_PointY(0, 20);
    text->put_LastFrame(0);
    list->AddObject(text.get(), 7);
    // HitTest takes no zoom, so the extent of the text has to come from the last Paint. Each zoom
    // is therefore painted before its hits are tested; a hit test without a repaint would use the
    // old size.
    for (const double zoom : {0.5, 1.0, 3.0}) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        ASSERT_EQ(list->Paint(0, &p, 0, 0, 400, 300, 640, 480, zoom, 0, 0, nullptr), S_OK);
        p.end();
        // Finds the last column and the lowest row with a pure red pixel, skipping glyph edges
        // blended with the background. A value of -1 means no text was painted, which the check
        // after the loop catches.
        int right = -1, bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == QColor(255, 0, 0)) {
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << zoom;
        auto hitAt = [&](double fx, double fy) {
            Ptr<com::IDispatch> o;
            int32_t hit = 0;
            list->HitTest(0, float(fx), float(fy), 1.0f, &o, &hit);
            return hit != 0;
        };
        // The far end of the painted text hits, and a little beyond it nothing does.
        EXPECT_TRUE(hitAt(right / zoom, (bottom - 4) / zoom)) << zoom;
        // The 8 pixels are divided by the zoom and so shrink as it grows, while the added 2 are
        // frame pixels and stay clear of the tolerance of 1 at each zoom.
        EXPECT_FALSE(hitAt((right + 8) / zoom + 2, (bottom - 4) / zoom)) << zoom;
        EXPECT_FALSE(hitAt(right / zoom, (bottom + 10) / zoom + 2)) << zoom;
    }
}

TEST_F(Measure, MarkedItemsAreHighlighted) {
    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    line(list.get(), 100001, 10, 20, 60, 20);
    auto paint = [&]() {
        QImage img(100, 50, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        list->Paint(0, &p, 0, 0, 100, 50, 640, 480, 1.0, 0, 0, nullptr);
        return img;
    };
    // Row 22 lies two pixels below the line at row 20, so it is black unless the item is marked.
    EXPECT_EQ(paint().pixelColor(30, 22), QColor(Qt::black));
    list->MarkItems(100001, true);
    const QImage marked = paint();
    EXPECT_NE(marked.pixelColor(30, 22), QColor(Qt::black));
    // Marking paints around the line and leaves its own colour alone, so row 20 is still pure red.
    EXPECT_EQ(marked.pixelColor(30, 20), QColor(255, 0, 0));
    list->MarkItems(100001, false);
    EXPECT_EQ(paint().pixelColor(30, 22), QColor(Qt::black));
}

// Repaints compose kept pictures of the items: the pixels must be those of painting every item
// straight, through overlaps, marking, texts, zooms, scrolls, clips and changes between repaints.
TEST_F(Measure, RepaintsGiveThePixelsOfPaintingEachItemStraight) {
    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    // The same values go into an item of the list and into a plain ItemData, so that one scene can
    // be painted in two ways.
    struct Spec {
        int32_t type;
        float x0, y0, x1, y1;
        uint32_t color;
        int32_t style;
        float marker;
        const char* text;
    };
    // Crossing and overlapping on purpose: a marked line over a rectangle, texts over lines.
    const Spec specs[] = {
        {2, 20, 20, 120, 80, 0x0000FF, 4, 1, ""},
        {1, 10, 30, 150, 70, 0x00FF00, 2, 1, ""},
        {5, 60, 50, 0, 0, 0xFF8000, 6, 25, ""},
        {6, 90, 40, 0, 0, 0x80FFFF, 0, 9, ""},
        {8, 40, 45, 0, 0, 0xFFFFFF, 18 * 256, 1, "7.5 cm"},
        {1, 30, 90, 31, 10, 0x8000FF, 14, 1, ""},
        {8, 70, 60, 0, 0, 0x00FFFF, 0, 1, "43.2°"},
        {5, 130, 20, 0, 0, 0x0080FF, 0, 1.2f, ""},
    };
    // The data vector mirrors the list for the straight painting: data[i] belongs to the item with
    // id i + 1. A change to the list must be repeated here, or the two pictures differ for that
    // reason alone.
    std::vector<ItemData> data;
    std::vector<Ptr<IGraphicItem>> items;
    for (size_t i = 0; i < std::size(specs); ++i) {
        const Spec& sp = specs[i];
        Ptr<IGraphicItem> it;
        ASSERT_EQ(list->NewItem(sp.type, &it), S_OK);
        it->put_PointX(0, sp.x0);
        it->put_PointY(0, sp.y0);
        it->put_PointX(1, sp.x1);
        it->put_PointY(1, sp.y1);
        it->put_ItemColor(sp.color);
        it->put_Style(sp.style);
        it->put_MarkerSize(sp.marker);
        it->put_ItemText(QString::fromUtf8(sp.text));
        ASSERT_EQ(list->AddObject(it.get(), int32_t(i + 1)), S_OK);
        ItemData d;
        d.type = sp.type;
        d.style = sp.style;
        d.color = sp.color;
        d.text = QString::fromUtf8(sp.text);
        d.markerSize = sp.marker;
        d.points = {PointD{sp.x0, sp.y0}, PointD{sp.x1, sp.y1}};
        data.push_back(d);
        items.push_back(it);
    }
    // The ground changes from pixel to pixel, so soft edges blended with a wrong background show
    // up. A plain black one could hide that.
    const auto background = [] {
        QImage img(240, 180, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
        return img;
    };
    struct View {
        double zoom, h, v;
        QRect clip;
        QPoint shift; // the painter's own whole-pixel translation
    };
    const auto check = [&](const View& c, const char* what) {
        QImage ours = background();
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&ours);
            p.translate(c.shift);
            // Paint takes the first column and row outside as its right and bottom edges, while
            // QRect::right() is the last column inside. A clip from 25 with width 90 has right() =
            // 114, hence the added 1.
            ASSERT_EQ(list->Paint(0, &p, c.clip.left(), c.clip.top(), c.clip.right() + 1, c.clip.bottom() + 1,
                                  640, 480, c.zoom, c.h, c.v, nullptr),
                      S_OK);
        }
        QImage straight = background();
        {
            QPainter p(&straight);
            // The translation comes before the clip because QPainter takes a clip rectangle in its
            // current coordinates. Set the other way round, the clip would stay put while the
            // items moved by the shift.
            p.translate(c.shift);
            p.setClipRect(c.clip);
            const ViewTransform t{c.zoom, c.h, c.v, 640, 480};
            for (const ItemData& d : data)
                paintItem(p, d, t);
        }
        // Differences are counted over the whole image and reported once, where a check for each
        // pixel could give thousands of messages.
        int differing = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                differing += ours.pixel(x, y) != straight.pixel(x, y);
        EXPECT_EQ(differing, 0) << what << " zoom " << c.zoom << " h " << c.h << " v " << c.v;
    };
    const View views[] = {
        {1.0, 0, 0, QRect(0, 0, 240, 180), {}},        {2.0, 15, 9, QRect(0, 0, 240, 180), {}},
        {0.5, 0, 0, QRect(0, 0, 240, 180), {}},        {1.0, 0, 0, QRect(25, 30, 90, 60), {}},
        {1.5, -10, -4, QRect(0, 0, 200, 150), {7, 3}},
    };
    for (const View& c : views) {
        // The first painting of a view may have to make the pictures and the second may reuse
        // them, so both are compared with the straight one.
        check(c, "first painting");
        check(c, "repaint");
    }
    // Changes between repaints: a point moves, an item is marked, a colour and a text change.
    items[1]->put_PointX(1, 100);
    // Ids count from 1 and data from 0: id 2 is data[1] and id 5 is data[4]. Each change is made
    // on both sides before the views are painted again, so a kept picture that is out of date
    // shows as differing pixels.
    data[1].points[1].x = 100;
    list->MarkItems(2, true);
    data[1].marked = true;
    list->MarkItems(5, true);
    data[4].marked = true;
    items[6]->put_ItemColor(0x102030);
    data[6].color = 0x102030;
    items[4]->put_ItemText(QStringLiteral("8.0 cm"));
    data[4].text = QStringLiteral("8.0 cm");
    for (const View& c : views)
        check(c, "after changes");
    ASSERT_EQ(list->RemoveObject(3), S_OK);
    // Id 3 is data[2]. From here on the indices of data no longer match those of items.
    data.erase(data.begin() + 2);
    check(views[0], "after a removal");
}

TEST_F(Measure, TrueMeasurementsOnA640x480SquarePixelVideo) {
    // "1:1": 90 pixels are 3 m. The triangle's legs are 90 and 120 pixels.
    auto cal = calibration(640, 480, 1.0f, 3.0, {50, 50}, {140, 50});
    int32_t result = -1;
    // The HRESULT tells whether the call ran; whether the calibration came out is in result, where
    // 0 means success. Both need checking, since a failed calibration also returns S_OK.
    ASSERT_EQ(cal->Calculate(&result), S_OK);
    ASSERT_EQ(result, 0);
    QString unit;
    cal->get_UnitName(&unit);
    EXPECT_EQ(unit, QStringLiteral("m"));

    auto container = create<IStillContainer>(CLSID_StillContainer);
    // Measures between two pixels with a new distance object tied to the calibration. The points
    // pass through float, so the checks allow 1e-5 instead of the 1e-9 that suits double
    // precision.
    auto distance = [&](QPointF a, QPointF b) {
        Ptr<IDistance> d;
        container->NewDistance(&d);
        d->put_DistanceType(3);
        d->put_Calibration(cal.get());
        d->put_PointX(0, float(a.x() / 640));
        d->put_PointY(0, float(a.y() / 480));
        d->put_PointX(1, float(b.x() / 640));
        d->put_PointY(1, float(b.y() / 480));
        float v = 0;
        EXPECT_EQ(d->get_Value(&v), S_OK);
        return v;
    };
    EXPECT_NEAR(distance({100, 100}, {190, 100}), 3.0f, 1e-5);
    EXPECT_NEAR(distance({190, 100}, {190, 220}), 4.0f, 1e-5);
    EXPECT_NEAR(distance({100, 100}, {190, 220}), 5.0f, 1e-5);

    Ptr<IAngle> angle;
    container->NewAngle(&angle);
    angle->put_AngleType(3);
    angle->put_Calibration(cal.get());
    // The middle point is the corner. From (190, 100) one ray goes left and the other down, which
    // makes 90 degrees.
    const QPointF pts[] = {{100, 100}, {190, 100}, {190, 220}};
    for (int i = 0; i < 3; ++i) {
        angle->put_PointX(i, float(pts[i].x() / 640));
        angle->put_PointY(i, float(pts[i].y() / 480));
    }
    float v = 0;
    ASSERT_EQ(angle->get_Value(&v), S_OK);
    EXPECT_NEAR(v, 90.0f, 1e-4);
    // The complement is the rest of the full turn: 360 - 90 = 270.
    angle->put_Complement(true);
    ASSERT_EQ(angle->get_Value(&v), S_OK);
    EXPECT_NEAR(v, 270.0f, 1e-4);
    // The complement has to be off again for the next value. Orthopaedic alone gives 180 - 90 =
    // 90, while both together would give 180 - 270 = -90.
    angle->put_Complement(false);
    angle->put_Orthopaedic(true);
    ASSERT_EQ(angle->get_Value(&v), S_OK);
    EXPECT_NEAR(v, 90.0f, 1e-4);
}

TEST_F(Measure, RaysPointingTheSameWayMeasureNoTurnInEveryMode) {
    // In double precision these measure a hair below 360, which single precision rounds to 360.
    struct Case {
        const char* what;
        Ptr<ICal2D> cal;
        int32_t type;
        std::array<QPointF, 4> points;
    };
    // From the corner (0.5, 0.5) the rays go by (0.2, -0.2) and (0.1, -0.1), and the two lines go
    // by (0.16, -0.15) each. The directions agree except for rounding, which is what can turn 0
    // into almost 360.
    const Case cases[] = {
        {"three points, 640x480",
         calibration(640, 480, 1.0f, 3.0, {50, 50}, {140, 50}),
         3,
         {{{0.7, 0.3}, {0.5, 0.5}, {0.6, 0.4}, {0, 0}}}},
        {"two parallel lines, DV-PAL",
         calibration(720, 576, 1.356337f, 3.0, {50, 50}, {140, 50}),
         4,
         {{{0.13, 0.85}, {0.29, 0.70}, {0.13, 0.82}, {0.29, 0.67}}}},
    };
    struct Mode {
        bool complement, orthopaedic;
        // With a turn of 0 the modes give 0, 360 - 0, 180 - 0 and 180 - 360. A turn left at 360
        // would give 360, 0, -180 and 180 instead, so each mode would reveal it.
        float expected;
    } const modes[] = {{false, false, 0}, {true, false, 360}, {false, true, 180}, {true, true, -180}};
    auto container = create<IStillContainer>(CLSID_StillContainer);
    for (const Case& c : cases) {
        Ptr<IAngle> angle;
        ASSERT_EQ(container->NewAngle(&angle), S_OK);
        angle->put_AngleType(c.type);
        // An angle has a value here although Calculate was not called on its calibration.
        angle->put_Calibration(c.cal.get());
        for (int i = 0; i < 4; ++i) {
            angle->put_PointX(i, float(c.points[size_t(i)].x()));
            angle->put_PointY(i, float(c.points[size_t(i)].y()));
        }
        for (const Mode& m : modes) {
            angle->put_Complement(m.complement);
            angle->put_Orthopaedic(m.orthopaedic);
            float v = -1;
            ASSERT_EQ(angle->get_Value(&v), S_OK);
            EXPECT_EQ(v, m.expected) << c.what << " complement " << m.complement << " orthopaedic "
                                     << m.orthopaedic;
        }
    }
}

TEST_F(Measure, CalculateFailsAndDistancesThenHaveNoValue) {
    struct {
        const char* what;
        double distance;
        QPointF a, b;
    } cases[] = {{"coincident reference points", 3.0, {50, 50}, {50, 50}},
                 {"distance 0", 0.0, {50, 50}, {140, 50}}};
    for (const auto& c : cases) {
        auto cal = calibration(640, 480, 1.0f, c.distance, c.a, c.b);
        int32_t result = 0;
        ASSERT_EQ(cal->Calculate(&result), S_OK);
        EXPECT_NE(result, 0) << c.what;
        auto container = create<IStillContainer>(CLSID_StillContainer);
        Ptr<IDistance> d;
        container->NewDistance(&d);
        d->put_Calibration(cal.get());
        float v = 0;
        // Without a valid calibration the call fails, so that a 0 left in v cannot pass for a
        // measured length.
        EXPECT_EQ(d->get_Value(&v), com::E_UNEXPECTED) << c.what;
    }
    // A calibration without a frame size measures nothing unless its format implies one.
    auto factory = create<ICalibFactory>(CLSID_CalibFactory);
    Ptr<ICal2D> cal;
    factory->NewCal2D(&cal);
    cal->put_AspectRatio(1.0f);
    cal->put_Distance(0, 1.0);
    cal->put_PointX(0, 0.1f);
    cal->put_PointY(0, 0.1f);
    cal->put_PointX(1, 0.2f);
    cal->put_PointY(1, 0.1f);
    // Success is 0, so the value expected next must have been written by Calculate.
    int32_t result = 0;
    cal->Calculate(&result);
    EXPECT_NE(result, 0);
    // The factor alone now supplies the frame size and nothing else is set again, so a calibration
    // that failed can be corrected and calculated once more.
    cal->put_AspectRatio(1.356337f); // DV-PAL: 720 x 576
    cal->Calculate(&result);
    EXPECT_EQ(result, 0);
    factory->CloseFactory();
    // A closed factory refuses to make further calibrations.
    EXPECT_EQ(factory->NewCal2D(&cal), com::E_UNEXPECTED);
}

TEST_F(Measure, StillListsPaintAndHitInTheirFrames) {
    auto container = create<IStillContainer>(CLSID_StillContainer);
    Ptr<IStillList> distances;
    container->get_DistanceList(&distances);
    Ptr<IDistance> d;
    container->NewDistance(&d);
    d->put_DistanceColor(0x0000FF00);
    // A still list takes fractions of the frame, where a graphic item takes frame pixels. In a
    // frame of 160 x 120 this line runs from (40, 60) to (120, 60), and the pixel checked below,
    // (80, 60), is its middle.
    d->put_PointX(0, 0.25f);
    d->put_PointY(0, 0.5f);
    d->put_PointX(1, 0.75f);
    d->put_PointY(1, 0.5f);
    d->put_FirstFrame(2);
    d->put_LastFrame(4);
    d->put_UserData(42);
    distances->AddObject(d.get(), QString());
    // Frames 2 and 4 are the first and last of the range and both show the line; 1 and 5 lie just
    // outside. Painting and hit testing must agree on this.
    for (int32_t frame : {1, 2, 4, 5}) {
        QImage img(200, 150, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        int32_t drawn = -1;
        // A 160 x 120 frame at zoom 100: the line lies on y = 60.
        distances->Paint(frame, &p, 0, 0, 160, 120, 160, 120, 1.0, 0, 0, &drawn);
        p.end();
        const bool shown = frame >= 2 && frame <= 4;
        EXPECT_EQ(drawn, shown ? 1 : 0);
        EXPECT_EQ(img.pixelColor(80, 60) == QColor(0, 255, 0), shown) << frame;
        Ptr<com::IDispatch> obj;
        int32_t hit = 0;
        // Position and tolerance are fractions too: the point lies 0.0125 below the line, within
        // the tolerance of 0.01875.
        distances->HitTest(frame, 0.5f, 0.5f + 2.0f / 160, 3.0f / 160, &obj, &hit);
        EXPECT_EQ(hit != 0, shown) << frame;
    }
}

TEST_F(Measure, ProjectionOfKnownPoints) {
    auto factory = create<ICalibFactory>(CLSID_CalibFactory);
    Ptr<ICal3D> cal;
    ASSERT_EQ(factory->NewCal3D(&cal), S_OK);
    auto image = [](double x, double y, double z, double* u, double* v) {
        *u = 0.5 + 0.7 * x / (z + 8.0);
        *v = 0.45 - 0.7 * y / (z + 8.0);
    };
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose between two values on each axis, so the points are the corners of a
        // box and not in one plane. Their depths z + 8 are 7 and 9, in front of the camera.
        const double x = i & 1 ? 1.5 : -1.5, y = i & 2 ? 2 : 0, z = i & 4 ? 1 : -1;
        double u = 0, v = 0;
        image(x, y, z, &u, &v);
        ASSERT_EQ(cal->SetPoint(i, x, y, z, u, v), S_OK);
    }
    auto projection = create<IProjection3D>(CLSID_Projection3D);
    double u = 0, v = 0, value = 0;
    // Slot 0 holds no calibration yet. The next attempt has one that is not calculated, and both
    // give the same error.
    EXPECT_EQ(projection->ProjectPoint(0, 0, 0, 0, &u, &v, &value), com::E_UNEXPECTED);
    ASSERT_EQ(projection->SetCalibration(0, cal.get()), S_OK);
    EXPECT_EQ(projection->ProjectPoint(0, 0, 0, 0, &u, &v, &value), com::E_UNEXPECTED) << "not calculated";
    int32_t result = -1;
    // The calibration is calculated after it was handed over, and SetCalibration is not called
    // again. The projection must therefore look at the calibration's state when it projects, not
    // when it was set.
    ASSERT_EQ(cal->Calculate(&result), S_OK);
    ASSERT_EQ(result, 0);
    for (const auto& w : {std::array<double, 3>{0.2, 1.0, 0.3}, {-1, 0.5, 2}}) {
        double eu = 0, ev = 0;
        image(w[0], w[1], w[2], &eu, &ev);
        ASSERT_EQ(projection->ProjectPoint(0, w[0], w[1], w[2], &u, &v, &value), S_OK);
        EXPECT_NEAR(u, eu, 1e-9);
        EXPECT_NEAR(v, ev, 1e-9);
    }
    // At z = -9 the depth is -1, behind the camera. The call fails and also fills u with a huge
    // negative number, which marks a position that does not exist.
    EXPECT_EQ(projection->ProjectPoint(0, 0, 0, -9, &u, &v, &value), com::E_FAIL);
    EXPECT_LE(u, -1e9);
    ASSERT_EQ(cal->PointPosition(3, &u, &v), S_OK);
    double eu = 0, ev = 0;
    // Point 3 has the two low bits set, which makes it (1.5, 2, -1). Its position comes back as it
    // was entered, so it is compared far more tightly than the fitted ones.
    image(1.5, 2, -1, &eu, &ev);
    EXPECT_DOUBLE_EQ(u, eu);
    EXPECT_EQ(cal->PointPosition(8, &u, &v), com::E_INVALIDARG);
}

TEST_F(Measure, ProjectionWithTheWorldOriginBehindTheCamera) {
    // The camera stands at z = 5 looking along +z; the control points lie at z = 10 to 12.
    auto factory = create<ICalibFactory>(CLSID_CalibFactory);
    Ptr<ICal3D> cal;
    ASSERT_EQ(factory->NewCal3D(&cal), S_OK);
    auto image = [](double x, double y, double z, double* u, double* v) {
        *u = 0.5 + 0.7 * x / (z - 5.0);
        *v = 0.45 - 0.7 * y / (z - 5.0);
    };
    for (int i = 0; i < 8; ++i) {
        // The depths z - 5 are 5 and 7 for the control points and -5 for the origin, so the two
        // lie on opposite sides of the camera.
        const double x = i & 1 ? 1.5 : -1.5, y = i & 2 ? 2 : 0, z = i & 4 ? 12 : 10;
        double u = 0, v = 0;
        image(x, y, z, &u, &v);
        ASSERT_EQ(cal->SetPoint(i, x, y, z, u, v), S_OK);
    }
    int32_t result = -1;
    ASSERT_EQ(cal->Calculate(&result), S_OK);
    ASSERT_EQ(result, 0);
    auto projection = create<IProjection3D>(CLSID_Projection3D);
    ASSERT_EQ(projection->SetCalibration(0, cal.get()), S_OK);
    double u = 0, v = 0, value = 0, eu = 0, ev = 0;
    // At depth 6 the expected position is u = 0.5 + 0.35 / 6, about 0.558, and v = 0.45 - 0.7 / 6,
    // about 0.333.
    ASSERT_EQ(projection->ProjectPoint(0, 0.5, 1, 11, &u, &v, &value), S_OK);
    image(0.5, 1, 11, &eu, &ev);
    EXPECT_NEAR(u, eu, 1e-9);
    EXPECT_NEAR(v, ev, 1e-9);
    EXPECT_EQ(projection->ProjectPoint(0, 0, 0, 0, &u, &v, &value), com::E_FAIL) << "the origin is behind";
}

TEST_F(Measure, MotionDataAndPointSpecifications) {
    auto factory = create<IDataFactory>(CLSID_DataFactory);
    Ptr<IVexaData> data;
    ASSERT_EQ(factory->NewData(-1, 1, &data), S_OK);
    // Point3D takes seconds and needs the rate to find the frames. With 25 frames a second, 10.5 /
    // 25 = 0.42 s lies midway between frames 10 and 11, so x is the mean of 0.25 and 0.75 and z
    // the mean of 1 and 2.
    data->put_FrameRate(25);
    data->SetPoint(3, 10, 0.25, 0.5, 1.0);
    data->SetPoint(3, 11, 0.75, 0.5, 2.0);
    double x = 0, y = 0, z = 0, value = 0;
    // The pointer for z may be null when the caller has no use for it.
    EXPECT_EQ(data->Point2D(3, 10, &x, &y, nullptr, &value), S_OK);
    EXPECT_EQ(x, 0.25);
    EXPECT_EQ(data->Point3D(3, 10.5 / 25, &x, &y, &z, &value), S_OK);
    EXPECT_NEAR(x, 0.5, 1e-12);
    EXPECT_NEAR(z, 1.5, 1e-12);
    // Frame 12 holds nothing for this point. S_FALSE counts as a success code in COM, so a caller
    // has to compare with S_OK or look for the huge negative position.
    EXPECT_EQ(data->Point2D(3, 12, &x, &y, &z, &value), com::S_FALSE);
    EXPECT_LE(x, -1e9);
    EXPECT_EQ(data->Point2D(99, 10, &x, &y, &z, &value), com::S_FALSE);

    // A stick figure: hip, knee, ankle, with a circle of 5 frame pixels round the knee.
    auto spec = create<IPointSpec>(CLSID_PointSpecification);
    for (int32_t id : {20, 21, 22})
        ASSERT_EQ(spec->AddPoint(id), S_OK);
    // An id can be added once. The refused repeat leaves the count at 3.
    EXPECT_EQ(spec->AddPoint(21), com::E_INVALIDARG);
    spec->AddConnection(20, 21, 0x000000FF);
    spec->AddConnection(21, 22, 0x0000FF00);
    spec->AddConnection(21, -5, 0x00FF0000);
    int32_t n = 0, id = 0, index = 0, p2 = 0, color = 0;
    spec->get_PointCount(&n);
    EXPECT_EQ(n, 3);
    // Points are indexed from 0, unlike the items of the lists, so index 2 is the third point.
    spec->get_PointID(2, &id);
    EXPECT_EQ(id, 22);
    EXPECT_EQ(spec->get_PointIndex(21, &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(spec->get_PointIndex(5, &index), com::E_INVALIDARG);
    // A failed search also writes -1, so the index of the search before cannot be used by mistake.
    EXPECT_EQ(index, -1);
    spec->get_ConnectionCount(&n);
    EXPECT_EQ(n, 3);
    spec->get_ConnectionPoint2(2, &p2);
    // The negative second point comes back unchanged. It stands for the circle's radius, so
    // whoever reads the connections must test the sign before looking it up as a point id.
    EXPECT_EQ(p2, -5);
    spec->get_ConnectionColor(1, &color);
    EXPECT_EQ(color, 0x0000FF00);
    EXPECT_EQ(spec->get_ConnectionPoint1(3, &p2), com::E_INVALIDARG);

    // The 2D calibration's figure is its reference line.
    auto cal = calibration(640, 480, 1.0f, 3.0, {50, 50}, {140, 50});
    Ptr<IPointSpec> figure;
    ASSERT_EQ(cal->get_CalSpecification(&figure), S_OK);
    figure->get_ConnectionCount(&n);
    EXPECT_EQ(n, 1);
    // The figure names its points by id, and get_PointIndex turns an id into the index that the
    // calibration's own get_PointX expects. Id 1 leads to the second end, at 140 / 640.
    figure->get_PointIndex(1, &index);
    float px = 0;
    cal->get_PointX(index, &px);
    EXPECT_FLOAT_EQ(px, 140.0f / 640);
}

TEST_F(Measure, AudioReaderFillsDataObjects) {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/reader.wav");
    // The file lasts 2205 / 11025 = 0.2 seconds. The channels differ in frequency and amplitude,
    // so a swap of the two would be noticed.
    ASSERT_TRUE(fixtures::writeSineWav(path, 11025, 2205, {300, 700}, {0.5, 0.75}));
    auto reader = create<IVxAudioReader>(CLSID_VxAudioReader);
    auto factory = create<IDataFactory>(CLSID_DataFactory);
    int32_t n = 0;
    EXPECT_EQ(reader->get_ChannelCount(&n), com::E_UNEXPECTED) << "nothing open";
    ASSERT_EQ(reader->OpenFile(path), S_OK);
    ASSERT_EQ(reader->get_ChannelCount(&n), S_OK);
    ASSERT_EQ(n, 2);
    const double freq[] = {300, 700}, amp[] = {0.5, 0.75};
    for (int32_t c = 0; c < n; ++c) {
        Ptr<IVexaData> data;
        factory->NewData(-1, 1, &data);
        ASSERT_EQ(reader->ReadChannel(data.get(), c), S_OK);
        double rate = 0;
        int32_t count = 0;
        data->get_SampleRate(&rate);
        data->get_SampleCount(&count);
        EXPECT_EQ(rate, 11025.0);
        EXPECT_EQ(count, 2205);
        float s = 0;
        ASSERT_EQ(data->Sample(100, &s), S_OK);
        // One step of a 16-bit sample is 1 / 32768, about 3e-5, so the tolerance of 1e-6 leaves no
        // room for a value that is off by one step.
        EXPECT_NEAR(s, fixtures::sineSample(11025, 100, freq[c], amp[c]), 1e-6);
    }
    Ptr<IVexaData> data;
    factory->NewData(-1, 1, &data);
    // Both channels were already read in the loop. Reading one again must start from its beginning
    // and not from where the last read ended.
    ASSERT_EQ(reader->ReadChannel(data.get(), 1), S_OK) << "a channel read again";
    float s = 0;
    data->Sample(2000, &s);
    EXPECT_NEAR(s, fixtures::sineSample(11025, 2000, 700, 0.75), 1e-6);
    // Channels count from 0, so 2 is the first index that a file with two channels does not have.
    EXPECT_EQ(reader->ReadChannel(data.get(), 2), com::E_INVALIDARG);
    EXPECT_EQ(reader->CloseFile(), S_OK);
    EXPECT_EQ(reader->ReadChannel(data.get(), 0), com::E_UNEXPECTED);

    const QString silent = testsupport::hermeticRoot() + QStringLiteral("/silent.y4m");
    // The file is a valid video but has no audio, and OpenFile already says so, before any channel
    // is asked for.
    ASSERT_TRUE(fixtures::writeY4m(silent, 16, 16, 2));
    EXPECT_EQ(reader->OpenFile(silent), com::makeHresult(0x80040217u));
    EXPECT_EQ(reader->OpenFile(testsupport::hermeticRoot() + QStringLiteral("/nothing.avi")),
              VXAUDIO_E_FILENOTFOUND);
}

// A channel too long to keep its samples: the data object holds its envelope and its file, and
// hands out what the interface promises by decoding again; once the file changed, it fails.
TEST_F(Measure, DataObjectsOfLongChannelsDecodeTheirSamplesAgain) {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/lean.wav");
    constexpr int kRate = 11025, kFrames = 150000; // more than one window of Sample
    ASSERT_TRUE(fixtures::writeSineWav(path, kRate, kFrames, {300, 700}, {0.5, 0.75}));
    auto reader = create<IVxAudioReader>(CLSID_VxAudioReader);
    auto factory = create<IDataFactory>(CLSID_DataFactory);
    ASSERT_EQ(reader->OpenFile(path), S_OK);
    AudioFile::setKeepLimit(1000);
    Ptr<IVexaData> data;
    factory->NewData(-1, 1, &data);
    // The limit is shared by the whole program. The result is therefore kept and tested after the
    // limit is back, because a failing ASSERT leaves the function at once and would pass the small
    // limit on to later tests.
    const HRESULT read = reader->ReadChannel(data.get(), 1);
    AudioFile::setKeepLimit(kKeepSamples);
    ASSERT_EQ(read, S_OK);
    // The data object must manage without the reader from here on and open the file by itself when
    // samples are asked for.
    reader->CloseFile();
    auto want = [](int i) { return fixtures::sineSample(kRate, i, 700, 0.75); };

    int32_t count = 0;
    data->get_SampleCount(&count);
    EXPECT_EQ(count, kFrames);
    Envelope env;
    double rate = 0;
    // The envelope is at hand without decoding. It holds no samples, but it still knows how many
    // there were and what their extremes are.
    ASSERT_EQ(data->SharedEnvelope(&env, &rate), S_OK);
    EXPECT_EQ(rate, double(kRate));
    EXPECT_FALSE(env.hasSamples());
    EXPECT_EQ(env.sampleCount(), size_t(kFrames));
    // The samples need not fall on the very top of the wave, so the peak is compared loosely.
    EXPECT_NEAR(env.range(0, kFrames).max, 0.75, 1e-3);
    // The first and the last sample do not fit into one window, so the object has to move its
    // window along the file to answer them all.
    for (int i : {0, 65535, 65536, 100000, kFrames - 1}) {
        float v = 0;
        ASSERT_EQ(data->Sample(i, &v), S_OK) << i;
        EXPECT_NEAR(v, want(i), 1e-6) << i;
    }
    float v = 0;
    EXPECT_EQ(data->Sample(kFrames, &v), com::E_INVALIDARG);
    std::vector<float> all;
    ASSERT_EQ(data->GetSamples(&all, &rate), S_OK);
    ASSERT_EQ(all.size(), size_t(kFrames));
    EXPECT_NEAR(all[12345], want(12345), 1e-6);
    std::shared_ptr<const Samples> shared;
    ASSERT_EQ(data->SharedSamples(&shared, nullptr), S_OK);
    ASSERT_TRUE(shared);
    // Both ways of getting the whole channel must give identical values, hence the exact
    // comparison.
    EXPECT_TRUE(std::equal(shared->begin(), shared->end(), all.begin(), all.end()));

    // The file changes: samples not yet decoded are no longer given out as if they were its.
    ASSERT_TRUE(fixtures::writeSineWav(path, kRate, kFrames + 100, {300, 700}, {0.25, 0.25}));
    EXPECT_EQ(data->Sample(0, &v), com::E_FAIL); // another window than the last one read
    EXPECT_EQ(data->GetSamples(&all, nullptr), com::E_FAIL);
    // The vector still held the 150000 samples of the earlier call. It is emptied on failure so
    // that they are not taken for the result.
    EXPECT_TRUE(all.empty());
    // New samples replace the file's.
    ASSERT_EQ(data->SetSamples({0.5f, -0.5f}, 2), S_OK);
    // The file on disk is still the changed one, so this works only if the new samples have cut
    // the object's tie to it. The envelope then has its samples again.
    ASSERT_EQ(data->Sample(1, &v), S_OK);
    EXPECT_EQ(v, -0.5f);
    ASSERT_EQ(data->SharedEnvelope(&env, nullptr), S_OK);
    EXPECT_TRUE(env.hasSamples());
    EXPECT_EQ(env.range(0, 2).min, -0.5f);
}

// The same edits made twice, once while another thread paints the collection without pause: both
// collections end alike, item for item and pixel for pixel, so no edit was lost or torn by the painting.
TEST_F(Measure, PaintingOnAnotherThreadWhileTheCollectionChanges) {
    // Every value follows from i, so two runs make the same edits. Colours and texts are also
    // changed after the item is in the list, which lets the painter meet items in the middle of a
    // change. The last RemoveAll comes at i = 250, so items remain at the end.
    const auto edit = [&](IGraphicItemList* list) {
        for (int i = 0; i < 300; ++i) {
            auto it = line(list, i % 7, float(i % 50), 5, 40, float(i % 40));
            it->put_ItemColor(i);
            Ptr<IGraphicItem> text;
            list->NewItem(8, &text);
            text->put_ItemText(QStringLiteral("%1 cm").arg(i));
            list->AddObject(text.get(), i % 5);
            text->put_ItemText(QStringLiteral("%1|").arg(i));
            if (i % 3 == 0)
                list->RemoveObject((i + 3) % 7);
            if (i % 50 == 0)
                list->RemoveAll();
        }
    };
    const auto paint = [](IGraphicItemList* list) {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        list->Paint(0, &p, 0, 0, 64, 48, 64, 48, 1.0, 0, 0, nullptr);
        p.end();
        return img;
    };
    // The reference collection gets its edits while nothing paints it.
    auto quiet = create<IGraphicItemList>(CLSID_GraphicItemList);
    edit(quiet.get());

    auto list = create<IGraphicItemList>(CLSID_GraphicItemList);
    // Both variables are used by two threads at once and are atomic for that reason: one ends the
    // painter's loop, the other shows its progress.
    std::atomic<bool> stop{false};
    std::atomic<int> paints{0};
    std::thread painter([&] {
        while (!stop) {
            paint(list.get());
            ++paints;
        }
    });
    while (paints == 0) // the edits start while it paints
        std::this_thread::yield();
    edit(list.get());
    // The painting that is counted next may have begun before the last edit. The one after it
    // certainly began later, hence two more.
    const int before = paints;
    while (paints < before + 2) // and it paints the last state too
        std::this_thread::yield();
    stop = true;
    // The thread is joined before the first ASSERT of this function: a failing one returns at
    // once, and destroying a std::thread that is still joinable ends the program.
    painter.join();

    int32_t n = 0, m = 0;
    ASSERT_EQ(quiet->ObjectCount(&n), S_OK);
    ASSERT_EQ(list->ObjectCount(&m), S_OK);
    // Two empty collections would agree on everything below and prove nothing.
    ASSERT_GT(n, 0);
    ASSERT_EQ(m, n);
    for (int32_t i = 1; i <= n; ++i) {
        Ptr<IGraphicItem> a, b;
        ASSERT_EQ(quiet->ItemAt(i, &a), S_OK);
        ASSERT_EQ(list->ItemAt(i, &b), S_OK);
        QString ta, tb;
        int32_t ca = 0, cb = 0;
        a->get_ItemText(&ta);
        b->get_ItemText(&tb);
        a->get_ItemColor(&ca);
        b->get_ItemColor(&cb);
        // Id, text and colour are compared at each index, so a lost edit or a changed order shows
        // even where the pixels happen to be covered by another item.
        EXPECT_EQ(idAt(list.get(), i), idAt(quiet.get(), i)) << i;
        EXPECT_EQ(tb, ta) << i;
        EXPECT_EQ(cb, ca) << i;
    }
    EXPECT_EQ(paint(list.get()), paint(quiet.get()));
}
