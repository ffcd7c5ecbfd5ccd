// The graphics store on its own: ids, line styles, the text caret, circles, frames, label places.
#include "app/view/m_vxgs.h"
#include "components/measure/interfaces.h"
#include "platform/com/factory.h"
#include "tests/support/msgrecorder.h"

#include <gtest/gtest.h>

namespace {

using namespace M_VxGS;

struct Pt2 {
    double x, y;
};

// Each test gets new, empty lists, but the id counter lives outside the fixture and runs on
// between tests. Tests must therefore compare ids with a gidNext() value read beforehand, not with
// constants.
struct Store : ::testing::Test {
    // The classes have to be registered before createInstance can make them by id. The angle list
    // is obtained from the container, so graphics comes before angles.
    void SetUp() override {
        measure::registerMeasureClasses();
        gis = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList);
        graphics = com::createInstance<measure::IStillContainer>(measure::CLSID_StillContainer);
        graphics->get_AngleList(&angles);
    }
    int32_t count() const {
        int32_t n = 0;
        gis->ObjectCount(&n);
        return n;
    }
    // With id -1 the item takes the next number from the counter; any other id is used as given.
    // The colour is 255, which the freehand test relies on.
    Ptr<IGraphicItem> add(int32_t type, double x = 10, double y = 20, int32_t id = -1) {
        return vxGi_new(type, gis.get(), x, y, 255, 2, 3, 0, 9, id, false);
    }
    QString text(IGraphicItem* gi) const {
        QString t;
        gi->get_ItemText(&t);
        return t;
    }
    // Declared first and so destroyed last: messages raised while the lists are released still go
    // to the recorder.
    testsupport::ScopedMsgRecorder rec;
    Ptr<IGraphicItemList> gis;
    Ptr<IStillContainer> graphics;
    Ptr<IStillList> angles;
};

TEST_F(Store, IdsRiseAndFixedIdsNeverComeFromTheCounter) {
    // gidNext() only reads the counter: the first line added gets this very number. The clock in
    // between has a fixed id, so the rectangle gets first + 1.
    const int32_t first = gidNext();
    int32_t a = -1, b = -1, c = -1;
    add(VXGS_TYPE_LINE)->get_ID(&a);
    add(VXGS_TYPE_CLOCK, 0, 0, GID_CLOCK)->get_ID(&c);
    add(VXGS_TYPE_RECT)->get_ID(&b);
    EXPECT_EQ(a, first);
    EXPECT_EQ(c, GID_CLOCK);
    EXPECT_EQ(b, first + 1);
    // An unknown drawing type adds nothing, says so, and still uses up its id.
    for (int32_t type : {9, 14}) {
        rec->boxes.clear();
        const int32_t next = gidNext();
        EXPECT_FALSE(add(type));
        EXPECT_EQ(gidNext(), next + 1);
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("M_VxGS.vxGi_new_1(): , giType = -1")));
    }
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(vxGi_idLast(gis.get()), b);
}

TEST_F(Store, LineWidthsAndStyles) {
    // Style 0 stands for width 1, and the wider samples follow (width - 1) * 2: 2 gives 2 and 8
    // gives 14. Width 9 is held at 14.
    const struct { int32_t width, style; } toStyle[] = {{0, 0}, {1, 0}, {2, 2}, {8, 14}, {9, 14}};
    for (const auto& c : toStyle)
        EXPECT_EQ(vxGi_lineWidth2style(c.width), c.style) << c.width;
    // The way back must cope with styles that are not line widths: 15, 16 and -2 fall back to
    // width 1, as does the odd style 1.
    const struct {
        int32_t style, width;
    } toWidth[] = {{0, 1}, {1, 1}, {2, 2}, {14, 8}, {15, 1}, {16, 1}, {-2, 1}};
    for (const auto& c : toWidth)
        EXPECT_EQ(vxGi_style2lineWidth(c.style), c.width) << c.style;
}

// Every text (labels, the stop watch, free text) starts at size 18, whatever the line width.
TEST_F(Store, EveryTextHasATextSize) {
    for (int32_t type : {VXGS_TYPE_ANGLE2L, VXGS_TYPE_ANGLE3P, VXGS_TYPE_ANGLEH, VXGS_TYPE_ANGLEV,
                         VXGS_TYPE_CLOCK, VXGS_TYPE_DIST, VXGS_TYPE_TEXT}) {
        auto gi = add(type);
        int32_t itemType = 0, style = 0;
        gi->get_ItemType(&itemType);
        gi->get_Style(&style);
        EXPECT_EQ(itemType, 8) << type;
        // The text size is stored in multiples of 256 within the style, so size 18 reads as 4608.
        EXPECT_EQ(style, 18 * 256) << type;
    }
}

// While text is being typed, the caret is a real "|" at the end of the item's text. Characters go
// in before it, code 8 (backspace) deletes the one before it, and vxGi_final takes the caret away.
TEST_F(Store, TextCaretTypingAndFinishing) {
    auto t = add(VXGS_TYPE_TEXT);
    EXPECT_EQ(text(t.get()), QStringLiteral("|"));
    vxGi_update_VXGS_TYPE_TEXT(8, t.get());
    EXPECT_EQ(text(t.get()), QStringLiteral("|"));
    for (char16_t ch : {u'H', u'i', u'x'})
        vxGi_update_VXGS_TYPE_TEXT(int16_t(ch), t.get());
    vxGi_update_VXGS_TYPE_TEXT(8, t.get());
    EXPECT_EQ(text(t.get()), QStringLiteral("Hi|"));
    // A character outside the basic plane comes as two code units and goes back as one.
    const QString emoji = QStringLiteral("\U0001F3C3");
    // Each UTF-16 unit is passed as a signed 16-bit value, so surrogates arrive negative: 0xD83C
    // becomes -10180. The store has to turn them back into the same units.
    for (QChar c : emoji)
        vxGi_update_VXGS_TYPE_TEXT(int16_t(c.unicode()), t.get());
    EXPECT_EQ(text(t.get()), QStringLiteral("Hi") + emoji + QStringLiteral("|"));
    vxGi_update_VXGS_TYPE_TEXT(8, t.get());
    EXPECT_EQ(text(t.get()), QStringLiteral("Hi|"));
    vxGi_final(VXGS_TYPE_TEXT, gis.get(), t.get(), 0, 0);
    EXPECT_EQ(text(t.get()), QStringLiteral("Hi"));
    EXPECT_EQ(count(), 1);
    auto empty = add(VXGS_TYPE_TEXT);
    // Only the caret is in this text, so finishing removes the whole item and the count stays at
    // 1.
    vxGi_final(VXGS_TYPE_TEXT, gis.get(), empty.get(), 0, 0);
    EXPECT_EQ(count(), 1);
}

TEST_F(Store, CircleFreehandAndFrames) {
    auto c = add(VXGS_TYPE_CIRCLE, 10, 20);
    // The second corner is (16, 28), and the centre must be the midpoint: (10 + 16) / 2 = 13 and
    // (20 + 28) / 2 = 24.
    vxGi_update(VXGS_TYPE_CIRCLE, gis.get(), c, 16, 28, QString());
    float size = 0, x = 0, y = 0;
    c->get_MarkerSize(&size);
    c->get_PointX(0, &x);
    c->get_PointY(0, &y);
    EXPECT_FLOAT_EQ(size, 6);
    EXPECT_FLOAT_EQ(x, 13);
    EXPECT_FLOAT_EQ(y, 24);
    // Freehand: no segment while the mouse stays on the pixel; each new one takes the stroke's look.
    auto f = add(VXGS_TYPE_FREEHAND, 5, 5);
    f->put_Style(6);
    // The update replaces f when it starts a new segment, so the first one needs a pointer of its
    // own for the comparisons.
    const auto first = f;
    vxGi_update(VXGS_TYPE_FREEHAND, gis.get(), f, 5, 5, QString());
    EXPECT_EQ(f.get(), first.get());
    vxGi_update(VXGS_TYPE_FREEHAND, gis.get(), f, 7, 5, QString());
    EXPECT_NE(f.get(), first.get());
    // The two ids start out different, so the equality check cannot pass if the getters write
    // nothing.
    int32_t style = 0, id0 = 0, id1 = 1, color = 0;
    f->get_Style(&style);
    f->get_ID(&id1);
    first->get_ID(&id0);
    f->get_ItemColor(&color);
    EXPECT_EQ(style, 6);
    EXPECT_EQ(id0, id1);
    EXPECT_EQ(color, 255);
    // The drawn frame stays inside a new range.
    const struct {
        int32_t first, last, drawn, expect;
    } frames[] = {{5, 8, -1, 5}, {0, 1, -1, 1}, {0, 9, 4, 4}};
    // The rows work on the same item in order. A drawn frame of -1 keeps the present one but moves
    // it into the range: the first row leaves 5, which 0..1 then brings down to 1.
    for (const auto& fr : frames) {
        vxGi_setFrames(c.get(), fr.first, fr.last, fr.drawn);
        int32_t d = -1;
        c->get_DrawnFrame(&d);
        EXPECT_EQ(d, fr.expect) << fr.first << ".." << fr.last;
    }
}

TEST_F(Store, AngleLabelsStandBesideTheAngle) {
    const int32_t w = 640, h = 480;
    const struct {
        int32_t kind;
        Pt2 p0, p1;
        int32_t x, y;
    } cases[] = {
        {VXGS_ANGLE_V, {100, 30}, {100, 100}, 103, 60},   // within the top 40: below
        {VXGS_ANGLE_V, {100, 200}, {100, 100}, 103, 155}, // else above
        {VXGS_ANGLE_H, {600, 200}, {500, 100}, 508, 190}, // near the right edge: to the left
        {VXGS_ANGLE_2L, {100, 100}, {600, 100}, 40, 90},  // the other point of the first line
        {VXGS_ANGLE_2L, {100, 100}, {100, 300}, 103, 90}, // a tie keeps the lower index
    };
    for (const auto& c : cases) {
        // Angle points are stored as fractions of the picture size, hence the divisions;
        // vxAngle_getLblXY turns them back into pixels with the same w and h. For the vertical
        // angle at y 200 the label stands 45 higher, at 155, but at y 30 it goes 30 lower, to 60.
        auto a = vxAngle_new(c.kind, angles.get(), graphics.get(), nullptr, c.p0.x / w, c.p0.y / h, 0, 0, 0,
                             0, false, 1);
        vxAngle_update(c.kind, a.get(), 1, c.p1.x / w, c.p1.y / h);
        int32_t x = 0, y = 0;
        vxAngle_getLblXY(c.kind, a.get(), w, h, x, y);
        EXPECT_EQ(x, c.x) << c.kind << " " << c.p0.x;
        EXPECT_EQ(y, c.y) << c.kind << " " << c.p0.y;
    }
    EXPECT_TRUE(rec->boxes.empty());
}

} // namespace
