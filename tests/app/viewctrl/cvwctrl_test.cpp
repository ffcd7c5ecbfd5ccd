// The view controller on real views over small numbered videos: the grid, focus and selection, the
// one-view commands, and its life cycle.
#include "app/viewctrl/cvwctrl.h"

#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QFile>
#include <QRect>
#include <gtest/gtest.h>

namespace {

// A window that counts the state refreshes the controller asks for.
class RefreshForm final : public forms::Form, public FrmMainIface {
public:
    // Tests compare this count before and after a command, because loading views already raises it
    // above zero.
    int refreshes = 0;
    void ctrls_enable() override { ++refreshes; }
    float m_sldTbMainVidSpeed_valScale() override { return 1; }
};

// The controller's own replay control comes from the component runtime.
struct Registered : vwtest::Registered {
    // This runs in the base class of Rig, so the replay control is registered before the form and
    // the controller members are built.
    Registered() { vxavi::registerVxAVICtrl(); }
};

// Holds a form and a controller ready for views. The form is declared before the controller, so it
// is destroyed after it and outlives the controls the controller placed on it.
struct Rig : Registered {
    explicit Rig(QSize panel = {1000, 600}) {
        M_Rc::rcOffset = 4000;
        form.resize(1200, 800);
        // Loading comes before sizing, because it creates the panel that setXYWH lays out. The
        // panel and the timer exist from here on, even with no view loaded.
        ctrl.ctrls_load(&form, nullptr, nullptr);
        ctrl.setXYWH(0, 0, panel.width(), panel.height());
    }
    ~Rig() {
        // A controller released without this call reports an error box, so the fixture makes it
        // here. Some tests have already called it by then, so a second call has to be harmless.
        ctrl.preTerminate();
        // The offset is global and would otherwise carry over into the next test.
        M_Rc::rcOffset = 0;
    }
    void add(int n, const QString& file = vwtest::video(QStringLiteral("clip.mp4"))) {
        for (int i = 0; i < n; ++i)
            ctrl.vws_vidLoadFile(file, 1);
    }
    // The index lists carry a leading entry that is not a view index, so the copy starts one past
    // it. The list must therefore hold at least that entry even when nothing is selected, which
    // then gives an empty result.
    std::vector<int32_t> sel() const { return {ctrl.idxsSel().begin() + 1, ctrl.idxsSel().end()}; }
    std::vector<int32_t> src() const { return {ctrl.idxsSrc().begin() + 1, ctrl.idxsSrc().end()}; }
    QRect cell(int i) const { return ctrl.Vws(i)->m_picPanel->widget()->geometry(); }
    // Counts the frames on the views themselves instead of relying on m_VwIdxFocus, so a frame
    // left behind on a view that lost the focus shows up as a count of 2.
    int focusFrames() const {
        int n = 0;
        for (int i = 0; i < ctrl.m_NumVws; ++i)
            n += ctrl.Vws(i)->m_Focus ? 1 : 0;
        return n;
    }

    RefreshForm form;
    CVwCtrl ctrl;
};

using Idxs = std::vector<int32_t>;

TEST(CVwCtrl, GridForOneToNineViews) {
    Rig r;
    const struct {
        int x, y;
    } grid[] = {{1, 1}, {2, 1}, {2, 2}, {2, 2}, {3, 2}, {3, 2}, {3, 3}, {3, 3}, {3, 3}};
    // The views are added one at a time to the same controller, so each size is also a re-layout
    // of the grid before it. Going from 4 to 5 views, for example, turns 2 by 2 into 3 by 2.
    for (int n = 1; n <= 9; ++n) {
        r.add(1);
        ASSERT_EQ(r.ctrl.m_NumVws, n);
        EXPECT_EQ(r.ctrl.m_NumVwsX, grid[n - 1].x) << n;
        EXPECT_EQ(r.ctrl.m_NumVwsY, grid[n - 1].y) << n;
        // Row by row from the top left, 10 pixels apart, inside the panel, no two overlapping.
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(QRect(0, 0, 1000, 600).contains(r.cell(i))) << n << " " << i;
            // Comparing with the earlier cells is enough, since each pair then comes up once.
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(r.cell(i).intersects(r.cell(j))) << n << " " << i << " " << j;
        }
        if (n == 1) {
            EXPECT_EQ(r.cell(0), QRect(0, 0, 1000, 600));
        }
        if (n == 4) {
            // One 10 pixel gap is taken off before halving: (1000 - 10) / 2 = 495 and (600 - 10) /
            // 2 = 295. The second column starts at 495 + 10 = 505 and the second row at 295 + 10 =
            // 305.
            EXPECT_EQ(r.cell(0), QRect(0, 0, 495, 295));
            EXPECT_EQ(r.cell(1), QRect(505, 0, 495, 295));
            EXPECT_EQ(r.cell(2), QRect(0, 305, 495, 295));
            EXPECT_EQ(r.cell(3), QRect(505, 305, 495, 295));
        }
        if (n == 9) {
            // Two gaps leave 980 by 580, and a third of that is cut down to 326 by 193. The last
            // cell starts at 2 * (326 + 10) = 672 and 2 * (193 + 10) = 406, so the rounding
            // remainder stays unused at the right and bottom edges.
            EXPECT_EQ(r.cell(8), QRect(672, 406, 326, 193));
        }
    }
    // Three views leave the lower right cell empty; the last row stays left-aligned.
    Rig three;
    three.add(3);
    EXPECT_EQ(three.cell(2), QRect(0, 305, 495, 295));
}

TEST(CVwCtrl, TheTimelineStatusKeepsTheFrameNumberInTheSmallestViewsOfTheGrid) {
    testsupport::ScopedMsgRecorder rec;
    // Ten views in the controller's area of the smallest main window.
    Rig r({900, 590});
    r.add(10);
    // Guards the premise of the test: ten views must need a grid of twelve cells, or the cells
    // would not be as small as intended.
    ASSERT_EQ(r.ctrl.m_NumVwsX * r.ctrl.m_NumVwsY, 12);
    for (int i = 0; i < 10; ++i)
        r.ctrl.Vws(i)->m_TL->fra_goto(47);
    for (int32_t offset : {0, 4000, 8000, 12000, 16000, 24000}) {
        SCOPED_TRACE(offset);
        M_Rc::rcOffset = offset;
        // Changing the offset alone does not touch captions already set; this call makes the
        // controls take up the strings for the new offset.
        r.ctrl.ctrls_setRcStr();
        for (int i = 0; i < 10; ++i) {
            CTL& tl = *r.ctrl.Vws(i)->m_TL;
            // A reference cast throws if the control is of another type, so the test fails here
            // instead of reading a wrong object.
            auto& ctl = dynamic_cast<vxtimeline::VxTimeLineCtrl&>(*tl.m_vxTL);
            // The frame number stands at the end of the caption, so it is the part that would be
            // lost if the text were cut off on the right. The leading space in the pattern makes
            // sure that the whole number is there, not just its last digits.
            EXPECT_TRUE(ctl.captionShown().endsWith(QStringLiteral(" 47")))
                << i << ": " << ctl.captionShown().toStdString();
            // A long video's frame numbers too.
            ctl.Band(0)->BandCaption(1, tl.vxTLBand_captionTF(3754.567, 93864));
            EXPECT_TRUE(ctl.captionShown().endsWith(QStringLiteral(" 93864")))
                << i << ": " << ctl.captionShown().toStdString();
        }
    }
    EXPECT_TRUE(rec->boxes.empty());
}

TEST(CVwCtrl, AddedViewsTakeFocusAndJoinTheSelection) {
    Rig r;
    r.add(3);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 2);
    EXPECT_EQ(r.focusFrames(), 1);
    EXPECT_TRUE(r.ctrl.Vws(2)->m_Focus);
    EXPECT_EQ(r.sel(), (Idxs{0, 1, 2}));
    EXPECT_EQ(r.src(), (Idxs{0, 1, 2}));
    EXPECT_GT(r.form.refreshes, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.ctrl.Vws(i)->m_Idx, i);
}

TEST(CVwCtrl, FileThatFailsToOpenChangesNothing) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2);
    const QRect before = r.cell(1);
    // The file does not exist, so the load fails after two good ones. The checks below cover
    // counts, grid, geometry, selection and focus, since a load that counts the new view too early
    // would leave one of them changed.
    r.ctrl.vws_vidLoadFile(testsupport::hermeticRoot() + QStringLiteral("/missing.mp4"), 1);
    EXPECT_EQ(rec->boxes.size(), 1u); // the view says why
    EXPECT_EQ(r.ctrl.m_NumVws, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsX, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsY, 1);
    EXPECT_EQ(r.cell(1), before);
    EXPECT_EQ(r.sel(), (Idxs{0, 1}));
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 1);
}

TEST(CVwCtrl, ViewThatCannotBeMadeLeavesNoHole) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2);
    // An empty pointer from the factory stands for a view that cannot be created. Two views exist
    // already, so the failing one has the zero-based index 2 that the message must name.
    r.ctrl.vwFactory = [] { return std::unique_ptr<CVw>(); };
    r.add(1);
    ASSERT_FALSE(rec->boxes.empty());
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("CVwCtrl.vw_load()")));
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("idx = 2")));
    EXPECT_EQ(r.ctrl.m_NumVws, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 2);
    EXPECT_EQ(r.ctrl.Vws(2), nullptr);
    // Drops the expected message, so that the last check covers the shut-down alone.
    rec->boxes.clear();
    r.ctrl.preTerminate(); // ends, removing both views
    EXPECT_EQ(r.ctrl.m_NumVws, 0);
    EXPECT_TRUE(rec->boxes.empty());
}

TEST(CVwCtrl, FocusStaysWithItsViewWhenAnotherIsRemoved) {
    const struct {
        int32_t focus, removed, focusAfter;
        int survivor; // the original index of the view that has the focus afterwards
    } cases[] = {
        {2, 1, 1, 2}, // an earlier view goes: the focus moves down with its view
        {3, 0, 2, 3}, // the same at the end of the array
        {1, 1, 1, 2}, // the focused view goes: the view taking its place gets the focus
        {3, 3, 2, 2}, // the last view goes: the focus falls back to the new last one
        {0, 2, 0, 0}, // a later view goes: nothing moves
    };
    for (const auto& c : cases) {
        Rig r;
        r.add(4);
        // The pointers identify the views after their indexes have shifted. Each survivor in the
        // table is a view that was not removed, so no pointer to a deleted view is compared.
        std::vector<CVw*> views{r.ctrl.Vws(0), r.ctrl.Vws(1), r.ctrl.Vws(2), r.ctrl.Vws(3)};
        r.ctrl.vw_focus(c.focus);
        ASSERT_TRUE(r.ctrl.vw_unload(c.removed));
        // With focus 3 and view 0 removed, the original views 1, 2 and 3 move to 0, 1 and 2, so
        // the focus index drops to 2 and still means original view 3.
        EXPECT_EQ(r.ctrl.m_VwIdxFocus, c.focusAfter) << c.focus << " " << c.removed;
        EXPECT_EQ(r.ctrl.Vws(c.focusAfter), views[std::size_t(c.survivor)]) << c.focus << " " << c.removed;
        EXPECT_EQ(r.focusFrames(), 1) << c.focus << " " << c.removed;
        EXPECT_TRUE(r.ctrl.Vws(c.focusAfter)->m_Focus);
        // The selection is renumbered along with the views: four selected views less one give 0,
        // 1, 2 without a gap or a stale 3.
        EXPECT_EQ(r.sel(), (Idxs{0, 1, 2}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r.ctrl.Vws(i)->m_Idx, i);
    }
}

TEST(CVwCtrl, RemovingTheLastViewLeavesNoFocus) {
    Rig r;
    r.add(1);
    ASSERT_TRUE(r.ctrl.vw_unload(0));
    EXPECT_EQ(r.ctrl.m_NumVws, 0);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, -1);
    EXPECT_EQ(r.ctrl.m_NumVwsX, 0);
    EXPECT_TRUE(r.sel().empty());
    // Dropping the focus must also work when there is no view left to take the frame from.
    r.ctrl.vw_focus(-1);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, -1);
}

TEST(CVwCtrl, FocusMinusOneDropsTheFrame) {
    Rig r;
    r.add(2);
    // Adding the views has already caused refreshes, so the test measures from here.
    const int before = r.form.refreshes;
    r.ctrl.vw_focus(-1);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, -1);
    EXPECT_EQ(r.focusFrames(), 0);
    EXPECT_EQ(r.form.refreshes, before + 1);
    r.ctrl.vw_focus(-1); // no change, no refresh
    EXPECT_EQ(r.form.refreshes, before + 1);
}

TEST(CVwCtrl, SourcesOfADerivedVideoStayUnlessForced) {
    Rig r;
    r.add(3);
    r.ctrl.vw_active(2, false); // passive: deselected, no source
    // With these arguments the call flips the selection of one view and leaves the others alone.
    // View 2 was just deselected, so it is selected again, but being passive it does not become a
    // source.
    r.ctrl.vw_select(2, true, false);
    EXPECT_EQ(r.sel(), (Idxs{0, 1, 2}));
    EXPECT_EQ(r.src(), (Idxs{0, 1}));
    // The sources are now views 0 and 1. Unloading view 0 is refused while the split is set,
    // whereas view 2 is selected without being a source and may go.
    r.ctrl.m_VidOp = VIDOP_SPLIT;
    EXPECT_FALSE(r.ctrl.vw_unload(0));
    EXPECT_EQ(r.ctrl.m_NumVws, 3);
    EXPECT_TRUE(r.ctrl.vw_unload(2));
    EXPECT_EQ(r.ctrl.m_NumVws, 2);
    // Shut-down removes the sources all the same.
    r.ctrl.preTerminate();
    EXPECT_EQ(r.ctrl.m_NumVws, 0);
    EXPECT_EQ(r.form.controls().Count(), 0);
}

TEST(CVwCtrl, MousePressSelects) {
    // Button 1 is the left one and 2 the right one; a keys value of 2 means Ctrl is held.
    const struct {
        Idxs before;
        int32_t idx, button, keys;
        Idxs after;
    } cases[] = {
        {{0, 1, 2}, 1, 1, 0, {1}},       // left: this view alone
        {{0, 1, 2}, 1, 2, 0, {0, 1, 2}}, // right on a selected view: kept for the context menu
        {{0}, 1, 2, 0, {1}},             // right on an unselected view: this view alone
        {{0, 1, 2}, 1, 1, 2, {0, 2}},    // Ctrl+left on a selected view: off
        {{0, 2}, 1, 1, 2, {0, 1, 2}},    // Ctrl+left on an unselected view: on
        {{0, 1, 2}, 1, 2, 2, {0, 1, 2}}, // Ctrl+right on a selected view: kept
        {{0}, 2, 2, 2, {0, 2}},          // Ctrl+right on an unselected view: added
    };
    for (const auto& c : cases) {
        Rig r;
        r.add(3);
        // Index -1 clears the whole selection, which the loads had filled, so that each case
        // starts from exactly its own list.
        r.ctrl.vw_select(-1, false, false);
        for (int32_t i : c.before)
            r.ctrl.vw_select(i, true, true);
        r.ctrl.vw_select_mouseDwn(c.idx, c.button, c.keys);
        EXPECT_EQ(r.sel(), c.after) << c.idx << " " << c.button << " " << c.keys;
        EXPECT_EQ(r.src(), c.after);
        // The flag on each view has to agree with the controller's index list, as the two are
        // stored separately.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r.ctrl.Vws(i)->Selected(), std::count(c.after.begin(), c.after.end(), i) == 1);
    }
}

TEST(CVwCtrl, ChoosingAPlayingSelectedViewAgainKeepsItWhereItIs) {
    Rig r;
    r.add(2);
    CVw& v = *r.ctrl.Vws(0);
    v.m_TL->fra_goto(7);
    // Playback is simulated by setting the flags directly; no video really runs, so frame 7 can
    // change only if the selection code moves it.
    r.ctrl.m_IsVidOperating = true;
    v.m_IsVidPlaying = true;
    r.ctrl.Vws(1)->m_IsVidPlaying = true;
    r.ctrl.vw_select_mouseDwn(0, 1, 0);
    EXPECT_EQ(r.sel(), (Idxs{0}));
    EXPECT_TRUE(v.m_IsVidPlaying);
    EXPECT_EQ(v.vxVVw_AVIFrame(), 7);
    // The press on view 0 deselects view 1, which stops there, while the controller as a whole
    // goes on operating because view 0 still plays.
    EXPECT_FALSE(r.ctrl.Vws(1)->m_IsVidPlaying);
    EXPECT_TRUE(r.ctrl.m_IsVidOperating);
}

TEST(CVwCtrl, DeselectingDuringPlaybackStopsWhenTheSourcesNoLongerFit) {
    // Tells for each operation whether playback goes on with one source left of two: a mix does
    // not, a split or plain replay does.
    const struct {
        int32_t op;
        bool plays;
    } cases[] = {{VIDOP_MIX, false}, {VIDOP_SPLIT, true}, {VIDOP_NONE, true}};
    for (const auto& c : cases) {
        Rig r;
        r.add(2);
        r.ctrl.m_VidOp = c.op;
        r.ctrl.m_IsVidOperating = true;
        r.ctrl.vw_select(1, true, false);
        EXPECT_EQ(r.ctrl.m_IsVidOperating, c.plays) << c.op;
        // Set again because the mix case has already stopped; the second deselection then starts
        // from a playing state in each case.
        r.ctrl.m_IsVidOperating = true;
        r.ctrl.vw_select(0, true, false); // the last source goes
        EXPECT_FALSE(r.ctrl.m_IsVidOperating) << c.op;
        r.ctrl.m_VidOp = VIDOP_NONE;
    }
}

TEST(CVwCtrl, ActiveAndPassive) {
    Rig r;
    r.add(3);
    r.ctrl.vw_active(1, false);
    CVw& v = *r.ctrl.Vws(1);
    EXPECT_EQ(v.m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    EXPECT_FALSE(v.Selected());
    EXPECT_EQ(r.sel(), (Idxs{0, 2}));
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsX, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsY, 1);
    EXPECT_FALSE(v.m_picPanel->visible());
    // Passive view 1 keeps its index but gives up its cell, so view 2 takes the second column.
    // With one row left it has the full height of 600.
    EXPECT_EQ(r.cell(2), QRect(505, 0, 495, 600)); // the grid closes up
    r.ctrl.vw_active(1, false);                    // already passive: nothing
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 2);

    r.ctrl.vw_active(1, true);
    EXPECT_EQ(v.m_VwCtrlMode, VWCTRLMODE_ACTIVE);
    EXPECT_TRUE(v.Selected());
    EXPECT_EQ(r.sel(), (Idxs{0, 1, 2}));
    EXPECT_EQ(r.src(), (Idxs{0, 1, 2}));
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 3);
    EXPECT_EQ(r.ctrl.m_NumVwsY, 2);
}

TEST(CVwCtrl, ActiveModeWithoutActiveViewsLaysNothingOut) {
    Rig r;
    r.add(1);
    const QRect before = r.cell(0);
    r.ctrl.vw_active(0, false);
    // Resizing asks for a new layout while no view is active. The grid has zero columns then, and
    // the hidden view keeps its old rectangle.
    r.ctrl.setWH(400, 300);
    EXPECT_EQ(r.ctrl.m_NumVwsX, 0);
    EXPECT_EQ(r.cell(0), before);
}

TEST(CVwCtrl, ViewWhoseFileIsGoneStaysPassive) {
    testsupport::ScopedMsgRecorder rec;
    const QString file = testsupport::hermeticRoot() + QStringLiteral("/gone.mp4");
    // The test deletes its video, so it works on a copy instead of the shared clip. QFile::copy
    // does not overwrite and returns false if the target is already there.
    ASSERT_TRUE(QFile::copy(vwtest::video(QStringLiteral("clip.mp4")), file));
    Rig r;
    r.add(2, file);
    r.ctrl.vw_active(0, false);
    ASSERT_TRUE(QFile::remove(file));
    // Activating opens the file again, which now fails. The view must fall back to passive and
    // stay out of the counts and the selection, while view 1 remains active.
    r.ctrl.vw_active(0, true);
    EXPECT_FALSE(rec->boxes.empty());
    EXPECT_EQ(r.ctrl.Vws(0)->m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 1);
    EXPECT_EQ(r.sel(), (Idxs{1}));
}

TEST(CVwCtrl, OneViewToggles) {
    Rig r;
    r.add(1);
    CVw& v = *r.ctrl.Vws(0);
    // Giving the same number twice switches the lines off, and a different number replaces the
    // first: 3 then 3 ends at 0, 3 then 5 ends at 5.
    const struct { int32_t first, second, lines; } lines[] = {{3, 3, 0}, {3, 5, 5}};
    for (const auto& c : lines) {
        v.m_NumHorizLines = v.m_NumVertLines = 0;
        r.ctrl.vw_linesHoriz(0, c.first);
        r.ctrl.vw_linesHoriz(0, c.second);
        r.ctrl.vw_linesVert(0, c.first);
        r.ctrl.vw_linesVert(0, c.second);
        EXPECT_EQ(v.m_NumHorizLines, c.lines);
        EXPECT_EQ(v.m_NumVertLines, c.lines);
    }
    // Rotation toggles the same way. The width tells whether the sides were swapped: it is 64 at 0
    // and 180 degrees and 48 at 270.
    const struct {
        int32_t first, second, rotation, width;
    } turns[] = {{90, 90, 0, 64}, {90, 180, 180, 64}, {0, 270, 270, 48}};
    for (const auto& c : turns) {
        r.ctrl.vw_rotate(0, c.first);
        r.ctrl.vw_rotate(0, c.second);
        EXPECT_EQ(v.Rotation(), c.rotation) << c.first << " " << c.second;
        EXPECT_EQ(v.m_AviWidth, c.width);
        EXPECT_TRUE(v.m_picPanel->visible());
        // Repeating the current angle undoes it, and at 0 it changes nothing, so each case starts
        // upright.
        r.ctrl.vw_rotate(0, v.Rotation()); // back to 0
    }
    r.ctrl.vw_mirror(0);
    EXPECT_TRUE(v.Mirror());
    r.ctrl.vw_mirror(0);
    EXPECT_FALSE(v.Mirror());
    r.ctrl.vw_fullFrames(0);
    EXPECT_TRUE(v.Fullframes());
    r.ctrl.vw_fields(0);
    EXPECT_TRUE(v.Fields());
    EXPECT_EQ(v.m_AviNumFrames, 50);
}

TEST(CVwCtrl, DrawingSettingsReachEveryView) {
    Rig r;
    r.add(1);
    r.ctrl.setDrwColor(0x123456);
    r.ctrl.setLineWidth(4);
    r.ctrl.setShowMeasurementsInAllFrames(true);
    // The second view is added after the settings were made, so the loop checks both ways they
    // travel: to a view already there and to one loaded later.
    r.add(1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.ctrl.Vws(i)->m_DrwColor, 0x123456);
        EXPECT_EQ(r.ctrl.Vws(i)->m_LineWidth, 4);
        EXPECT_TRUE(r.ctrl.Vws(i)->m_ShowMeasure);
    }
}

TEST(CVwCtrl, ViewActionSetsThePanelPointerAndToggles) {
    Rig r;
    r.add(1);
    r.ctrl.vws_setVwAction(VWACTION_LINE);
    r.ctrl.ctrls_enable(true);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 2);
    EXPECT_EQ(r.ctrl.Vws(0)->m_VwAction, VWACTION_LINE);
    // Choosing the active action again turns it off, and after the refresh the pointer is back to
    // 0.
    r.ctrl.vws_setVwAction(VWACTION_LINE);
    r.ctrl.ctrls_enable(true);
    EXPECT_EQ(r.ctrl.m_VwAction, VWACTION_NONE);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
}

TEST(CVwCtrl, ControlsAreNamedAndRemoved) {
    Rig r;
    QStringList names;
    for (auto* c : r.form.controls())
        names << c->name();
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("CVwCtrl_picPanel")));
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("CVwCtrl_timEvTrigger")));
    // The timer is left running on purpose, to show that shut-down removes it in that state too.
    // The cast below relies on the order checked above, with the timer as the second control.
    r.ctrl.timEvTrigger_set(200, true);
    EXPECT_TRUE(static_cast<forms::FormTimer*>(r.form.controls().at(1))->running());
    r.add(2);
    r.ctrl.preTerminate();
    EXPECT_EQ(r.form.controls().Count(), 0);
    EXPECT_EQ(r.ctrl.m_picPanel, nullptr);
}

TEST(CVwCtrl, ReleaseWithoutPreTerminateIsReportedOnceAndCleansUp) {
    testsupport::ScopedMsgRecorder rec;
    // Rig is not used here because its destructor calls preTerminate. The registration it would
    // have made is therefore done by hand, before the controller loads its controls.
    Registered reg;
    RefreshForm form;
    auto ctrl = std::make_unique<CVwCtrl>();
    ctrl->ctrls_load(&form, nullptr, nullptr);
    ctrl->setXYWH(0, 0, 400, 300);
    ctrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);
    // The destructor finds that preTerminate was not called, reports it in a single box and still
    // takes the panel, the timer and the loaded view off the form.
    ctrl.reset();
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("CVwCtrl.Class_Terminate()")));
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("m_PreTerm = False")));
    EXPECT_EQ(form.controls().Count(), 0);
}

TEST(CVwCtrl, AudioTrackCommandReachesTheView) {
    Rig r;
    r.add(1);
    // Recording starts after the view is loaded, so the one box counted comes from the command
    // itself.
    testsupport::ScopedMsgRecorder rec;
    r.ctrl.vw_showAudioTrack(0);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith(QStringLiteral("No audio track available!")));
    EXPECT_FALSE(r.ctrl.Vws(0)->ShowAudioTrack());
}

} // namespace
