/*
 * Puts a real timeline control on a form, drives it with property writes, mouse events and
 * repaints, and checks the signals, read-back values and pixels that result. The fixture fixes the
 * size, axis and first range, then attaches the signal recorders last, so setup is not counted.
 * Tests turn times into pixel columns through the control's own axis, send presses, moves and
 * releases to its widget, and read the arguments recorded. A drag is a request: the control
 * reports the time asked for, and a test that needs the range moved or the marker removed connects
 * a slot that plays the owner.
 */
#include "components/vxtimeline/vxtimelinectrl.h"

#include "platform/forms/form.h"
#include "platform/win/errobject.h"
#include "tests/support/errorof.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

using namespace vxtimeline;

using testsupport::errorOf;

// Every event of the control, recorded.
struct Spies {
    // A spy records from the moment it is built, so this object has to be created after the setup
    // calls whose signals should not count.
    explicit Spies(VxTimeLineCtrl* c)
        : time(c, &VxTimeLineCtrl::TimeChanged), itemChanged(c, &VxTimeLineCtrl::ItemChanged),
          itemClicked(c, &VxTimeLineCtrl::ItemClicked), rangeChanged(c, &VxTimeLineCtrl::RangeChanged),
          rangeClicked(c, &VxTimeLineCtrl::RangeClicked), bandClicked(c, &VxTimeLineCtrl::BandClicked) {}
    // Paired with the count of one signal, this shows the rest were silent: if itemChanged and the
    // total are both 1, nothing else was raised.
    int total() const {
        return int(time.count() + itemChanged.count() + itemClicked.count() + rangeChanged.count() +
                   rangeClicked.count() + bandClicked.count());
    }
    QSignalSpy time, itemChanged, itemClicked, rangeChanged, rangeClicked, bandClicked;
};

// A control on a form as the timeline creates it: 500 x 41, axis 0..10, one range over it.
class TimeLineTest : public ::testing::Test {
protected:
    // The type is registered before Add asks for it by its program id. A fatal failure at the null
    // check makes GoogleTest skip the test body, so the tests use ctrl without checking it again.
    void SetUp() override {
        registerVxTimeLineCtrl();
        form = std::make_unique<forms::Form>();
        form->resize(600, 100);
        ctrl = qobject_cast<VxTimeLineCtrl*>(
            form->controls().Add(QString::fromLatin1(kVxTimeLineProgId), QStringLiteral("CTL_vxTL_1")));
        ASSERT_NE(ctrl, nullptr);
        ctrl->SetBackColors(0, 0x001E0A00);
        ctrl->Band(0)->SetupBand(1, 14, 0, 0x00E6F0F0);
        ctrl->Move(0, 0, 500, 41);
        ctrl->setVisible(true);
        ctrl->setTimeMax(10);
        // This range spans the whole axis, so no part of the band is free of it. Tests that need
        // an empty place first shorten it, usually to 0..4.
        ctrl->Band(0)->AddRange(3000000, 768, 515, 516, 0x8C786E, 0.f, 10.f);
        form->show();
        spies = std::make_unique<Spies>(ctrl);
    }
    QWidget* w() const { return ctrl->widget(); }
    double x(double t) const { return ctrl->axis().x(t); }
    // Rounds to a whole column. Ten time units share fewer than 500 columns, so a column is a
    // little over 0.02 and the rounding alone can shift a time by about 0.01. Hence the tolerance
    // of 0.02 for a single point and 0.03 for drags, where both the press and the target are
    // rounded.
    QPoint at(double t, int y) const { return QPoint(int(std::lround(x(t))), y); }
    // A move with a button held (QTest's moves carry no buttons on every Qt version).
    void drag(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        // A move has no button of its own, so the held ones go in the buttons argument. sendEvent
        // delivers at once, so the spies are up to date when drag returns.
        QMouseEvent ev(QEvent::MouseMove, p, w()->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w(), &ev);
    }
    // The time the control reports for a pixel column.
    float timeAt(QPoint p) const { return float(ctrl->axis().timeClamped(p.x())); }

    // Rows for a 41 pixel control with a 14 pixel band: the ruler takes 0 to 14, the band 14 to 28
    // and the caption line the rest. Rows 17 and 26 both lie in the band, the first above the
    // range bar and the second on it.
    static constexpr int rulerY = 6, markerY = 17, barY = 26, captionY = 35;
    // Members are destroyed in reverse order, so the spies go before the form that holds the
    // control. ctrl is a plain pointer that nothing here deletes.
    std::unique_ptr<forms::Form> form;
    VxTimeLineCtrl* ctrl = nullptr;
    std::unique_ptr<Spies> spies;
};

// A caption too wide for the room between the axis margins first narrows its gaps, then takes the
// whole line, then a smaller font; only what fits in none of these loses its start, never its end.
TEST_F(TimeLineTest, ACaptionTooWideIsShortenedBeforeItIsCut) {
    // The gap is five blanks here, two and then one in the variants below.
    const QString caption = QStringLiteral("Tiempo 3999.960     Fotograma 99999");
    const QString two = QStringLiteral("Tiempo 3999.960  Fotograma 99999"),
                  one = QStringLiteral("Tiempo 3999.960 Fotograma 99999");
    ctrl->Band(0)->BandCaption(1, caption);
    const int normal = std::clamp(int(ctrl->layout().captionLine().height()) - 3, 7, 12);
    // Measures with the widget's own font, so the widths in the table suit whatever font the
    // machine provides.
    const auto advance = [&](const QString& text, int px) {
        QFont f = w()->font();
        f.setPixelSize(px);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    const int axisMargins = 2 * Layout::Margin, lineInsets = 4;
    // The rows below need the text to get strictly narrower with each font size. If two sizes
    // measured the same, one of the steps could never be reached.
    ASSERT_LT(advance(one, normal - 2), advance(one, normal - 1));
    ASSERT_LT(advance(one, normal - 1), advance(one, normal));
    // Each width but the last is exactly what its row's text and font need, so a control that
    // reckons one pixel too little room falls through to the next step. The last row is one pixel
    // short of the smallest font's need, and there the normal size is expected back along with the
    // cut text.
    const struct {
        const char* what;
        int width;
        QString shown; // empty: cut at its start
        int px;
        int left; // where the text starts
    } cases[] = {
        {"whole", advance(caption, normal) + axisMargins, caption, normal, Layout::Margin},
        {"narrower gaps", advance(two, normal) + axisMargins, two, normal, Layout::Margin},
        {"one blank", advance(one, normal) + axisMargins, one, normal, Layout::Margin},
        {"the whole line", advance(one, normal) + lineInsets, one, normal, 2},
        {"a smaller font", advance(one, normal - 1) + lineInsets, one, normal - 1, 2},
        {"the smallest font", advance(one, normal - 2) + lineInsets, one, normal - 2, 2},
        {"cut", advance(one, normal - 2) + lineInsets - 1, QString(), normal, 2},
    };
    // Ties the table to the control's limit: with another minimum, the row two sizes down would
    // not be the last step before cutting.
    ASSERT_EQ(normal - 2, VxTimeLineCtrl::MinCaptionPixels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ctrl->Move(0, 0, c.width, 41);
        const VxTimeLineCtrl::Caption shown = ctrl->captionLaidOut();
        // How many characters survive the cut depends on the font, so only the leading ellipsis
        // and the intact end are checked.
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(shown.text.startsWith(QChar(0x2026))) << shown.text.toStdString();
            EXPECT_TRUE(shown.text.endsWith(QStringLiteral(" Fotograma 99999"))) << shown.text.toStdString();
        } else {
            EXPECT_EQ(shown.text.toStdString(), c.shown.toStdString());
        }
        EXPECT_EQ(ctrl->captionShown(), shown.text);
        EXPECT_EQ(shown.font.pixelSize(), c.px);
        EXPECT_EQ(shown.room.left(), c.left);
        EXPECT_LE(QFontMetrics(shown.font).horizontalAdvance(shown.text), int(shown.room.width()));
        EXPECT_TRUE(QRectF(w()->rect()).contains(shown.room));
    }
}

// Writes by setter, by property name, by dispatch id and through item and range handles, since
// each is a separate way in that could raise a signal.
TEST_F(TimeLineTest, WritesFromCodeRaiseNoEvent) {
    ctrl->setTime(2.5);
    ctrl->set(QStringLiteral("TimeMin"), 0.0);
    ctrl->setByDispId(VxTimeLineCtrl::DispIdTimeMax, 8.0);
    ctrl->setByDispId(VxTimeLineCtrl::DispIdTime, 3.25);
    TimeLineBand* band = ctrl->Band(0);
    band->AddItem(0, MarkerStyleKeyframe, 1.f);
    band->AddItem(1000000, MarkerStyleSyncPoint, 2.f);
    band->Item(0, LookupById).setItemTime(1.5f);
    band->Item(0, LookupById).setItemCaption(QStringLiteral("Keyframe"));
    band->Item(1000000, LookupById).setItemID(1000001);
    // The first argument picks the edge: 1 is the start, 2 the end.
    band->Range(3000000, LookupById).RangeTime(1, 0.5f);
    band->Range(3000000, LookupById).RangeTime(2, 7.5f);
    band->AddRange(3000001, 768, 515, 516, 0, 7.6f, 8.f);
    band->RemoveRange(3000001, LookupById);
    band->RemoveItem(0, LookupById);
    band->BandCaption(1, QStringLiteral("Time 3.250     Frame 81"));
    ctrl->Refresh();
    // Delivers whatever the writes left in the event queue, so a signal raised late would be
    // counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(spies->total(), 0);
    EXPECT_EQ(ctrl->get(QStringLiteral("Time")).toDouble(), 3.25);
    EXPECT_EQ(ctrl->getByDispId(VxTimeLineCtrl::DispIdTimeMax).toDouble(), 8.0);
}

// 1.16 has no exact binary form, and its float and double roundings differ. The property hands
// back the float widened to double, so comparing with a plain 1.16 would fail.
TEST_F(TimeLineTest, TimeReadsBackAsSingle) {
    ctrl->setTime(1.16);
    EXPECT_EQ(ctrl->Time(), 1.16f);
    EXPECT_EQ(ctrl->get(QStringLiteral("Time")).toDouble(), double(1.16f));
    ctrl->setTimeMax(3.96);
    EXPECT_EQ(ctrl->getByDispId(VxTimeLineCtrl::DispIdTimeMax).toDouble(), double(3.96f));
    // errorOf gives the number of the error raised by the call, or 0 if there was none.
    EXPECT_EQ(errorOf([&] { ctrl->getByDispId(99); }), win::ErrNoSuchMember);
}

// The press asks once, the move to 4 a second time and the move past the edge a third. The
// repeated move and the release add nothing. Having begun on the ruler, the drag keeps asking for
// times while it crosses the band and the caption line.
TEST_F(TimeLineTest, PressAndDragOnTheAxisAskForTimesWithoutMovingTheCursor) {
    ctrl->setTime(1);
    const QPoint p = at(2.5, rulerY);
    QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_EQ(spies->time.count(), 1);
    EXPECT_FLOAT_EQ(spies->time.at(0).at(0).toFloat(), timeAt(p));
    EXPECT_NEAR(spies->time.at(0).at(0).toFloat(), 2.5, 0.02);
    drag(at(4, markerY));
    drag(at(4, markerY)); // the same place again asks nothing new
    // Column 900 is outside the 500 pixel widget, as happens when the pointer leaves it with the
    // button held.
    drag(QPoint(900, captionY));
    QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, QPoint(900, captionY));
    ASSERT_EQ(spies->time.count(), 3);
    EXPECT_NEAR(spies->time.at(1).at(0).toFloat(), 4, 0.02);
    EXPECT_EQ(spies->time.at(2).at(0).toFloat(), 10.f); // clamped to the axis
    EXPECT_EQ(ctrl->Time(), 1.f);
    EXPECT_EQ(spies->total(), 3);
}

TEST_F(TimeLineTest, ClicksOnAMarkerCarryButtonShiftAndTheMarkersTime) {
    TimeLineBand* band = ctrl->Band(0);
    band->AddItem(0, MarkerStyleKeyframe, 3.f);
    band->AddItem(1, MarkerStyleKeyframe, 6.f);
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int flags;
    };
    // The flags add up: 32 for the left button or 16 for the right, plus 2 for Control or 1 for
    // Shift. Left with Control gives 34, right with Shift 17.
    const Case cases[] = {{Qt::LeftButton, Qt::NoModifier, 32},
                          {Qt::RightButton, Qt::NoModifier, 16},
                          {Qt::LeftButton, Qt::ControlModifier, 34},
                          {Qt::RightButton, Qt::ShiftModifier, 17}};
    // The click lands two pixels right of the marker's centre, so the exact 6 expected below has
    // to come from the marker and not from the pointer's column.
    for (const Case& c : cases)
        QTest::mouseClick(w(), c.button, c.mods, at(6, markerY) + QPoint(2, 0));
    ASSERT_EQ(spies->itemClicked.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const QList<QVariant> args = spies->itemClicked.at(i);
        EXPECT_EQ(args.at(0).toInt(), 0);
        EXPECT_EQ(args.at(1).toInt(), 1);
        EXPECT_EQ(args.at(2).toInt(), cases[i].flags);
        EXPECT_EQ(args.at(3).toFloat(), 6.f);
    }
    // The fixture's range lies under the marker, yet neither it nor the band reports a click.
    EXPECT_EQ(spies->total(), 4);
}

TEST_F(TimeLineTest, DraggingAMarkerAsksForNewTimesAndClicksNothing) {
    TimeLineBand* band = ctrl->Band(0);
    band->AddItem(0, MarkerStyleKeyframe, 3.f);
    band->AddItem(1000000, MarkerStyleSyncPoint, 5.f);
    const QPoint from = at(5, markerY);
    QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, from);
    // One pixel still counts as a click in the making, so no new time is asked for yet.
    drag(from + QPoint(1, 0)); // within the click's slack
    EXPECT_EQ(spies->itemChanged.count(), 0);
    const QPoint to = at(7, markerY);
    drag(to);
    QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(spies->itemChanged.count(), 1);
    const QList<QVariant> args = spies->itemChanged.at(0);
    EXPECT_EQ(args.at(0).toInt(), 0);
    // Signals carry the marker's index in the band, here 1, and not its id 1000000.
    EXPECT_EQ(args.at(1).toInt(), 1);
    EXPECT_NEAR(args.at(2).toFloat(), 7, 0.03);
    // The owner decides where the marker goes.
    EXPECT_EQ(band->Item(1000000, LookupById).ItemTime(), 5.f);
    EXPECT_EQ(spies->total(), 1);

    // A drag beyond the axis asks for its end.
    QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, at(3, markerY));
    drag(QPoint(2000, markerY));
    QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, QPoint(2000, markerY));
    EXPECT_EQ(spies->itemChanged.last().at(2).toFloat(), 10.f);
}

// The first move raises the signal and the slot removes the marker. The second move and the
// release then have nothing to act on: no further change, and no click either.
TEST_F(TimeLineTest, AMarkerRemovedDuringItsDragEndsTheDrag) {
    TimeLineBand* band = ctrl->Band(0);
    band->AddItem(0, MarkerStyleKeyframe, 3.f);
    // The slot runs inside the control's mouse handling, after the spy, which was connected
    // earlier. The control therefore has to look the marker up again after raising the signal and
    // cannot hold on to it.
    QObject::connect(ctrl, &VxTimeLineCtrl::ItemChanged, ctrl, [band] { band->RemoveItem(0, LookupById); });
    QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, at(3, markerY));
    drag(at(4, markerY));
    drag(at(5, markerY));
    QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, at(5, markerY));
    EXPECT_EQ(spies->itemChanged.count(), 1);
    EXPECT_EQ(spies->total(), 1);
}

TEST_F(TimeLineTest, DraggingRangeEdgesAndRangesReportsWhatChanged) {
    TimeLineBand* band = ctrl->Band(0);
    band->Range(3000000, LookupById).RangeTime(2, 4.f);
    band->AddRange(3000001, 768, 515, 516, 0x8C786E, 6.f, 8.f);
    // The owner takes what the drag asks for, as the timeline does.
    QObject::connect(ctrl, &VxTimeLineCtrl::RangeChanged, ctrl,
                     [band](int, int index, int, float s, float e, int) {
                         // Both edges are written back at every step, so later cases start from
                         // the result of earlier ones: the first leaves range 1 at 5..8, which the
                         // third then drags.
                         TimeLineRange r = band->Range(index, LookupByIndex);
                         r.RangeTime(1, s);
                         r.RangeTime(2, e);
                     });
    struct Case {
        double fromT, toT;
        int index, what;
        double start, end;
    };
    const Case cases[] = {
        {6, 5, 1, RangeWhatStart, 5, 8}, // start edge of range 2
        {4, 3, 0, RangeWhatEnd, 0, 3},   // end edge of range 1
        {7, 8, 1, RangeWhatWhole, 6, 9}, // the whole of range 2 (now 5..8)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spies->rangeChanged.clear();
        const QPoint from = at(c.fromT, barY), to = at(c.toT, barY);
        QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, from);
        // Stopping halfway gives two moves, so the first drag flag and the plain one can be told
        // apart. It also exposes a distance counted twice: in the last case the owner has already
        // put the range at 5.5..8.5, and adding the full distance of 1 to that would end at
        // 6.5..9.5 and not 6..9.
        drag(QPoint((from.x() + to.x()) / 2, barY));
        drag(to);
        QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, to);
        // Two moves and the release report once each; the press alone reports nothing.
        ASSERT_EQ(spies->rangeChanged.count(), 3);
        const int flags[] = {RangeDragging | RangeDragFirst, RangeDragging, RangeDragEnd};
        for (int i = 0; i < 3; ++i) {
            const QList<QVariant> a = spies->rangeChanged.at(i);
            EXPECT_EQ(a.at(0).toInt(), 0);
            EXPECT_EQ(a.at(1).toInt(), c.index);
            EXPECT_EQ(a.at(2).toInt(), c.what);
            EXPECT_EQ(a.at(5).toInt(), flags[i]);
        }
        const QList<QVariant> last = spies->rangeChanged.at(2);
        EXPECT_NEAR(last.at(3).toFloat(), c.start, 0.03);
        EXPECT_NEAR(last.at(4).toFloat(), c.end, 0.03);
    }
    EXPECT_EQ(spies->rangeClicked.count() + spies->itemClicked.count() + spies->bandClicked.count(), 0);
}

TEST_F(TimeLineTest, RightClicksOpenRangeAndBandEventsAndALeftClickOnARangeGoesToItsPlace) {
    // Leaves the axis beyond 4 free of ranges, so time 7 below is an empty place.
    ctrl->Band(0)->Range(3000000, LookupById).RangeTime(2, 4.f);
    QTest::mouseClick(w(), Qt::RightButton, Qt::NoModifier, at(2, barY));
    ASSERT_EQ(spies->rangeClicked.count(), 1);
    QList<QVariant> a = spies->rangeClicked.at(0);
    EXPECT_EQ(a.at(0).toInt(), 0);
    EXPECT_EQ(a.at(1).toInt(), 0);
    EXPECT_EQ(a.at(2).toInt(), int(ClickRight));
    EXPECT_EQ(a.at(3).toInt(), int(RangePartBody));
    EXPECT_NEAR(a.at(4).toFloat(), 2, 0.02);

    // The ruler is no hit for hitTest, but a right click there still counts as one on band 0.
    // takeFirst empties the spy, so each pass expects a count of one again.
    for (int y : {markerY, barY, rulerY}) {
        QTest::mouseClick(w(), Qt::RightButton, Qt::NoModifier, at(7, y));
        ASSERT_EQ(spies->bandClicked.count(), 1) << y;
        a = spies->bandClicked.takeFirst();
        EXPECT_EQ(a.at(0).toInt(), 0);
        EXPECT_EQ(a.at(1).toInt(), 0);
        EXPECT_NEAR(a.at(2).toFloat(), 7, 0.02);
        EXPECT_EQ(a.at(3).toInt(), int(ClickRight));
    }

    // On a range's body a left click asks for the time under the pointer. The single rangeClicked
    // counted below is still the one from the right click above.
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, at(3, barY));
    ASSERT_EQ(spies->time.count(), 1);
    EXPECT_NEAR(spies->time.at(0).at(0).toFloat(), 3, 0.02);
    EXPECT_EQ(spies->rangeChanged.count(), 0);
    EXPECT_EQ(spies->rangeClicked.count(), 1);
}

TEST_F(TimeLineTest, AnEmptyAxisRaisesNoTimes) {
    // With both ends at 0 no column stands for a time. A press on the ruler stays silent, while a
    // right click still reports the band and passes NoTime in place of a time.
    ctrl->setTimeMax(0);
    QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, QPoint(100, rulerY));
    QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, QPoint(100, rulerY));
    EXPECT_EQ(spies->time.count(), 0);
    QTest::mouseClick(w(), Qt::RightButton, Qt::NoModifier, QPoint(100, markerY));
    ASSERT_EQ(spies->bandClicked.count(), 1);
    EXPECT_EQ(spies->bandClicked.at(0).at(2).toFloat(), NoTime);
}

TEST_F(TimeLineTest, HandlesFollowTheirItemAndFailOnceItIsGone) {
    TimeLineBand* band = ctrl->Band(0);
    for (int k = 0; k < 3; ++k)
        band->AddItem(k, MarkerStyleKeyframe, float(k + 1));
    TimeLineItem third = band->Item(2, LookupById);
    // Removing keyframe 0 and lowering the later ids, as the timeline does.
    band->RemoveItem(0, LookupById);
    // Ids are lowered in ascending order. Setting 2 to 1 first would leave two items with id 1,
    // and a lookup by id returns the first of them, so the next call would change the wrong one.
    band->Item(1, LookupById).setItemID(0);
    band->Item(2, LookupById).setItemID(1);
    // The handle was taken at id 2 and index 2. Both are now 1, yet it still reads time 3, so it
    // follows the item itself and not its id or position.
    EXPECT_EQ(third.ItemID(), 1);
    EXPECT_EQ(third.ItemTime(), 3.f);
    EXPECT_EQ(third.index(), 1);
    EXPECT_EQ(third.ItemStyle(), MarkerStyleKeyframe);
    // Index 1 is the item the handle refers to, so from here on the handle has to fail.
    band->RemoveItem(1, LookupByIndex);
    EXPECT_EQ(errorOf([&] { third.ItemTime(); }), 35601);
    EXPECT_EQ(errorOf([&] { band->Item(1, LookupById); }), 35601);
    EXPECT_EQ(errorOf([&] { band->Range(3000001, LookupById); }), 35601);
    EXPECT_EQ(errorOf([&] { band->Range(3000000, LookupById).RangeTime(3, 1.f); }), win::ErrInvalidCall);
    EXPECT_EQ(errorOf([&] { band->RemoveItem(77, LookupById); }), 0); // nothing to remove is no error
    // Bands count from 0, which makes MaxBands the first index out of range.
    EXPECT_EQ(errorOf([&] { ctrl->Band(VxTimeLineCtrl::MaxBands); }), win::ErrSubscript);
    EXPECT_EQ(errorOf([&] { ctrl->Band(-1); }), win::ErrSubscript);
    EXPECT_EQ(ctrl->Band(1)->index(), 1);
    // The refused indexes have added no band: there are just 0 and 1.
    EXPECT_EQ(ctrl->bandCount(), 2);
}

// Finds a pixel of roughly this colour in column range [x0, x1] of a row.
bool hasColour(const QImage& img, int x0, int x1, int y, QColor c) {
    // Columns are cut to the image, so callers may search around a marker at the very edge; the
    // row is used as given. A channel matches when it differs by less than 30, which leaves room
    // for smoothed edges. A span wholly outside the image gives false.
    for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x) {
        const QColor p = img.pixelColor(x, y);
        if (std::abs(p.red() - c.red()) < 30 && std::abs(p.green() - c.green()) < 30 &&
            std::abs(p.blue() - c.blue()) < 30)
            return true;
    }
    return false;
}

TEST_F(TimeLineTest, DrawsMarkersRangesAndTheCursorWhereTheAxisPutsThem) {
    // Leaves one thing to find at each place: the diamond over the range at 2, the cursor at 6 and
    // the dial at 8 on bare band.
    ctrl->Band(0)->Range(3000000, LookupById).RangeTime(2, 4.f);
    ctrl->Band(0)->AddItem(0, MarkerStyleKeyframe, 2.f);
    ctrl->Band(0)->AddItem(2000000, MarkerStyleClock, 8.f);
    ctrl->setTime(6);
    const QImage img = w()->grab().toImage();
    const int kx = int(std::lround(x(2))), cx = int(std::lround(x(8))), tx = int(std::lround(x(6)));
    EXPECT_TRUE(hasColour(img, kx - 1, kx + 1, 20, QColor(250, 196, 40)));          // keyframe diamond
    EXPECT_TRUE(hasColour(img, cx - 2, cx + 2, 20, QColor(70, 200, 110)));          // stop-watch dial
    EXPECT_TRUE(hasColour(img, tx, tx + 1, 20, QColor(255, 86, 40)));               // cursor
    // The range was added with colour 0x8C786E, whose lowest byte is red: 6E is 110, 78 is 120 and
    // 8C is 140.
    EXPECT_TRUE(hasColour(img, int(x(3)), int(x(3)), barY, QColor(110, 120, 140))); // range bar
    EXPECT_FALSE(hasColour(img, int(x(5)), int(x(5)), barY, QColor(110, 120, 140)));
}

// A keyframe and the stop watch at one time, once on the range's start bracket and once in the open:
// the diamond, the dial and the bracket all show.
TEST_F(TimeLineTest, MarkersAtOneTimeAndOnABracketAllShow) {
    // darker(170) divides the brightness by 1.7, which turns the range's colour into roughly 65,
    // 71, 82.
    const QColor gold(250, 196, 40), green(70, 200, 110), bracket = QColor(110, 120, 140).darker(170);
    // The fixture's range still runs from 0 to 10, so time 0 is on its start bracket, while 5 is
    // over its body, far from either edge.
    for (double t : {0.0, 5.0}) {
        SCOPED_TRACE(t);
        TimeLineBand* band = ctrl->Band(0);
        band->AddItem(0, MarkerStyleKeyframe, float(t));
        band->AddItem(2000000, MarkerStyleClock, float(t));
        // Places come in the order the markers were added: 0 is the keyframe, 1 the stop watch.
        // Their lanes give the rows to look at.
        const std::vector<MarkerPlace> places = placeMarkers(ctrl->layout(), ctrl->axis(), band->model(), 0);
        const QImage img = w()->grab().toImage();
        const int cx = int(std::lround(x(t)));
        const auto mid = [](const MarkerPlace& p) { return int((p.top + p.bottom) / 2); };
        // On the bracket the glyphs are see-through: their colours over the band's.
        const double seen = t == 0 ? 0.6 : 1.0;
        // Mixes the glyph's colour with the band's. On the bracket, gold's blue becomes 0.6 * 40 +
        // 0.4 * 230 = 116, well outside the tolerance around 40, so a glyph drawn opaque there
        // would fail.
        const auto over = [&](QColor c) {
            const QColor back(240, 240, 230);
            return QColor::fromRgbF(float(seen * c.redF() + (1 - seen) * back.redF()),
                                    float(seen * c.greenF() + (1 - seen) * back.greenF()),
                                    float(seen * c.blueF() + (1 - seen) * back.blueF()));
        };
        EXPECT_TRUE(hasColour(img, cx - 3, cx + 3, mid(places[0]), over(gold)));
        EXPECT_TRUE(hasColour(img, cx - 3, cx + 3, mid(places[1]), over(green)));
        // The dial has to keep to its own lane and not show in the diamond's.
        EXPECT_FALSE(hasColour(img, cx - 3, cx + 3, mid(places[0]), over(green)));
        if (t == 0) {
            // The bracket's arm above the glyphs and its upright through them.
            EXPECT_TRUE(hasColour(img, cx, cx + 3, int(ctrl->layout().band(0).top()) + 1, bracket));
            EXPECT_FALSE(hasColour(img, cx, cx + 1, mid(places[0]), over(gold)));
        }
        // The next pass needs an empty band again, or places 0 and 1 would be the markers of this
        // one.
        band->RemoveItem(0, LookupById);
        band->RemoveItem(2000000, LookupById);
    }
}

// The bracket drawn at a range's edge reaches above the bar; a press anywhere on it takes the edge.
TEST_F(TimeLineTest, APressOnABracketAboveTheBarDragsTheEdge) {
    ctrl->Band(0)->Range(3000000, LookupById).RangeTime(1, 2.f);
    const QPoint from = at(2, markerY), to = at(3, markerY);
    QTest::mousePress(w(), Qt::LeftButton, Qt::NoModifier, from);
    drag(to);
    QTest::mouseRelease(w(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(spies->time.count(), 0);
    // One report for the move and one for the release. Nobody applies them here, so the range
    // itself stays at 2.
    ASSERT_EQ(spies->rangeChanged.count(), 2);
    EXPECT_EQ(spies->rangeChanged.at(0).at(2).toInt(), int(RangeWhatStart));
    EXPECT_NEAR(spies->rangeChanged.at(0).at(3).toFloat(), 3, 0.03);
}

TEST_F(TimeLineTest, ThousandsOfMarkersStayUsableAtEveryWidth) {
    TimeLineBand* band = ctrl->Band(0);
    // The markers are 0.0005 apart, which puts more than 40 of them on each pixel column at width
    // 500.
    for (int k = 0; k < 20000; ++k)
        band->AddItem(k, MarkerStyleKeyframe, float(k) * 10.f / 20000.f);
    // Width 1 leaves no room for an axis between the margins, but painting still has to work.
    for (int width : {1, 40, 500, 3000}) {
        ctrl->Move(0, 0, width, 41);
        const QImage img = w()->grab().toImage();
        EXPECT_EQ(img.width(), width);
    }
    ctrl->Move(0, 0, 500, 41);
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, at(5, markerY));
    // Dozens of markers lie under the pointer, yet exactly one is reported.
    ASSERT_EQ(spies->itemClicked.count(), 1);
    EXPECT_NEAR(spies->itemClicked.at(0).at(3).toFloat(), 5, 0.02);
}

TEST_F(TimeLineTest, TimesOffTheAxisOrNotNumbersDrawWithoutHarm) {
    // In C++, converting NaN, infinity or a huge value to int is undefined, so drawing code has to
    // bound such positions before it turns them into pixels.
    const float inf = std::numeric_limits<float>::infinity();
    TimeLineBand* band = ctrl->Band(0);
    band->AddItem(0, MarkerStyleKeyframe, std::nanf(""));
    band->AddItem(1, MarkerStyleKeyframe, -inf);
    band->AddItem(2, MarkerStyleKeyframe, 1e30f);
    band->AddRange(3000001, 768, 515, 516, 0, std::nanf(""), inf);
    ctrl->setTime(std::nan(""));
    // Setting the lower end first never puts it above the upper end left by the previous pass. In
    // the second pair the ends are only about eleven float steps apart, so the span is tiny beside
    // the values but does not collapse.
    for (auto [lo, hi] : {std::pair{0.0, 1e30}, std::pair{1e20, 1e20 + 1e14}, std::pair{-5.0, -1.0}}) {
        ctrl->setTimeMin(lo);
        ctrl->setTimeMax(hi);
        EXPECT_EQ(w()->grab().toImage().width(), 500);
    }
    // The axis is now -5..-1 and the click falls near -3. No marker has a time there, and the one
    // at NaN must not pass for a near one.
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, QPoint(250, markerY));
    EXPECT_EQ(spies->itemClicked.count(), 0);
}

} // namespace
