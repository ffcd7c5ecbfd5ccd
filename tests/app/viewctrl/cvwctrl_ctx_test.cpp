// The context menus of the view area, the commands on several views, the auto-repeat timer and the
// end of a save's copy, on real views over numbered videos; a presenter chooses the menu entries.
#include "app/viewctrl/cvwctrl.h"

#include "app/services/m_gui.h"
#include "app/timeline/ctl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/kinds.h"
#include "tests/app/timeline/dragranges.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

class RefreshForm final : public forms::Form, public FrmMainIface {
public:
    // Counts the window refreshes the controller asks for; tests compare it before and after a
    // command.
    int refreshes = 0;
    void ctrls_enable() override { ++refreshes; }
    float m_sldTbMainVidSpeed_valScale() override { return 1; }
};

// Chooses one entry of the next pop-up by its key (none: the menu closes unused).
class MenuPicker final : public forms::DialogPresenter {
public:
    forms::UniMenu* menu = nullptr;
    QString choose;
    int popups = 0;
    int fileDialogs = 0;
    std::optional<QStringList> fileDialog(const forms::FileDialogRequest&) override {
        ++fileDialogs;
        return std::nullopt;
    }
    std::optional<int32_t> colorDialog(int32_t, int32_t, QWidget*) override { return std::nullopt; }
    // Returns at once without showing anything. The entry is handed back even when it is disabled
    // or hidden, so a test can pick what the menu does not offer and see that the command is still
    // not carried out.
    QAction* popupMenu(QMenu&) override {
        ++popups;
        forms::MenuItem* it = choose.isEmpty() ? nullptr : menu->Menus().find(choose);
        return it ? it->action() : nullptr;
    }
};

struct Registered : vwtest::Registered {
    // The base constructor registers the view's controls first; the controller also needs the
    // replay control's class under its own name.
    Registered() { vxavi::registerVxAVICtrl(); }
};

QString key(const QString& k) {
    return QStringLiteral("CVwCtrl") + k;
}

struct Rig : Registered {
    Rig() {
        M_Rc::rcOffset = 4000;
        form.resize(1200, 800);
        // The menu control has to be on the form before ctrls_load, which receives it. The picker
        // needs the same menu, because it looks up the chosen entry there.
        menu = qobject_cast<forms::UniMenu*>(
            form.controls().Add(QStringLiteral("UniToolbox.UniMenu.10"), QStringLiteral("m_mnuMain")));
        auto p = std::make_unique<MenuPicker>();
        // The presenter's ownership moves on two steps later; this plain pointer stays valid until
        // the destructor puts the previous presenter back.
        picker = p.get();
        picker->menu = menu;
        prev = forms::setDialogPresenter(std::move(p));
        ctrl.ctrls_load(&form, nullptr, menu);
        ctrl.setXYWH(0, 0, 1000, 600);
    }
    ~Rig() {
        // The controller lets go of its views and controls first, while the form, the menu and the
        // picker still exist.
        ctrl.preTerminate();
        forms::setDialogPresenter(std::move(prev));
        M_Rc::rcOffset = 0;
    }
    // The frame count is part of the file name, so videos of 10, 25 and 50 frames do not share one
    // cached file. Mode 1 opens them as fields: 50 frames at 25 per second last 2 s and count as
    // 100.
    void add(int n, int frames = 25) {
        for (int i = 0; i < n; ++i)
            ctrl.vws_vidLoadFile(vwtest::video(QStringLiteral("ctx_%1.mp4").arg(frames), frames), 1);
    }
    forms::MenuItem& item(const QString& k) { return menu->Menus().Item(key(k)); }
    // Pops the menu up and chooses the entry (empty: none).
    void pick(const QString& mnu, const QString& entry = QString()) {
        picker->choose = entry.isEmpty() ? QString() : key(entry);
        ctrl.ctx_show(mnu);
    }
    // The timeline menu with the timeline's flags.
    void pickTL(int32_t flags, const QString& entry) {
        // Unlike pick, this has no empty choice: key() adds its prefix to whatever entry is given.
        // The flags say which timeline entries are offered.
        picker->choose = key(entry);
        ctrl.ctxTL_show(flags);
    }
    CVw& vw(int i) { return *ctrl.Vws(i); }
    CTL& tl(int i) { return *vw(i).m_TL; }
    bool visible(int i) { return vw(i).m_picPanel->visible(); }
    forms::FormTimer& timer() {
        // Takes the first timer among the form's controls, so it holds only as long as no other
        // timer is added to the form before the controller's.
        for (forms::Control* c : form.controls())
            if (auto* t = qobject_cast<forms::FormTimer*>(c))
                return *t;
        throw std::runtime_error("no timer");
    }

    RefreshForm form;
    forms::UniMenu* menu = nullptr;
    MenuPicker* picker = nullptr;
    std::unique_ptr<forms::DialogPresenter> prev;
    // Declared last so that it is destroyed first, while the form it was loaded on is still there.
    CVwCtrl ctrl;
};

const QStringList kVwTop = {"_Vw_Active",    "_Vw_Passive", "_Vw_Info", "_Vw_Close", "_Vw_Brd1",
                            "_Vw_VideoMode", "_Vw_Calib",   "_Vw_View", "_Vw_Frame", "_Vw_SaveAs"};

// The entries of the view menu that show, in order.
QStringList shownVw(Rig& r) {
    QStringList s;
    for (const QString& k : kVwTop)
        if (r.item(k).Visible())
            s << k;
    return s;
}

TEST(ContextMenu, TreeIsHiddenFromTheMenuBarAndFollowsTheLanguage) {
    Rig r;
    // The menu control also feeds a menu bar. The pop-up trees live in the same control and must
    // not turn up there.
    for (QAction* a : r.menu->bar().actions())
        EXPECT_FALSE(a->objectName().startsWith(QStringLiteral("CVwCtrl")) && a->isVisible());
    EXPECT_FALSE(r.menu->Menus().Item(QStringLiteral("CVwCtrl")).Visible());
    for (const char* root : {"_Vw", "_Graphics", "_TL"})
        EXPECT_FALSE(r.item(QLatin1String(root)).Visible()) << root;
    EXPECT_EQ(r.item("_Vw_View_HorizLine_10").ParentKey(), key("_Vw_View_HorizLine"));
    EXPECT_EQ(r.item("_Vw_View_Rotate_180").Caption(), QStringLiteral("180\u00b0"));
    // The mirror entry carries a tag and the degree entries carry none. The degree captions have
    // to read the same after the language passes below.
    EXPECT_EQ(r.item("_Vw_View_Mirror").Tag, QStringLiteral("1160"));
    EXPECT_TRUE(r.item("_Vw_View_Rotate_90").Tag.isEmpty());
    EXPECT_TRUE(r.item("_Vw_Brd1").action()->isSeparator());
    // The language pass sets the texts in place.
    M_Rc::rcOffset = 0;
    M_GUI::frm_setRcStr(&r.form);
    // The German caption is kept only for comparison: it must differ from the English one, which
    // proves that the pass changed the text, without fixing the German wording here.
    const QString de = r.item("_TL_SyncPt_DelAll").Caption();
    M_Rc::rcOffset = 4000;
    M_GUI::frm_setRcStr(&r.form);
    EXPECT_EQ(r.item("_TL_SyncPt_DelAll").Caption(), QStringLiteral("Delete all"));
    EXPECT_NE(de, QStringLiteral("Delete all"));
    EXPECT_EQ(r.item("_Vw_Frame_Copy").Caption(), M_Rc::getRcStr(1136));
    EXPECT_EQ(r.item("_Vw_View_Rotate_270").Caption(), QStringLiteral("270\u00b0"));
}

TEST(ContextMenu, ViewMenuFollowsTheModesOfViewAndController) {
    Rig r;
    r.add(3);
    // The first name in kVwTop is the "Active" entry, which an active view does not offer;
    // everything after it is what an active file view shows.
    const QStringList all = kVwTop.mid(1);
    const QStringList few = {"_Vw_Passive", "_Vw_Info", "_Vw_Close"};
    r.pick(QStringLiteral("_Vw"));
    EXPECT_EQ(r.picker->popups, 1);
    EXPECT_EQ(shownVw(r), all);
    EXPECT_TRUE(r.item("_Vw_Close").Enabled());
    r.ctrl.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    r.pick(QStringLiteral("_Vw"));
    EXPECT_EQ(shownVw(r), few);
    // A passive view offers "Active" instead.
    r.ctrl.vw_select(2, false, false);
    // vw_select with a false second argument leaves view 2 as the only selected one.
    // vws_active(false) works on the selection, so views 0 and 1 stay active.
    r.ctrl.vws_active(false);
    ASSERT_EQ(r.vw(2).m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    // The menu is built for the focused view, so the focus has to be on the passive one before the
    // pop-up.
    r.ctrl.vw_focus(2);
    r.pick(QStringLiteral("_Vw"));
    EXPECT_EQ(shownVw(r), (QStringList{"_Vw_Active", "_Vw_Info", "_Vw_Close"}));
    r.ctrl.setVwCtrlMode(VWCTRLMODE_ACTIVE);
    // Every pop-up refreshes the window afterwards.
    const int before = r.form.refreshes;
    r.pick(QStringLiteral("_Graphics"));
    EXPECT_GT(r.form.refreshes, before);
}

TEST(ContextMenu, CloseIsGreyedOnSourcesAndSaveAsNeedsFittingSources) {
    Rig r;
    r.add(2);
    // The split turns both views into sources and adds an output view, whose index is m_VwIdxOp.
    // Closing a source would pull it from under the running split, so its entry is greyed.
    r.ctrl.setVidOp(VIDOP_SPLIT);
    ASSERT_NE(r.ctrl.m_VwIdxOp, -1);
    const int out = r.ctrl.m_VwIdxOp;
    r.ctrl.vw_focus(0);
    r.pick(QStringLiteral("_Vw"));
    EXPECT_FALSE(r.item("_Vw_Close").Enabled());
    r.ctrl.vw_focus(out);
    r.pick(QStringLiteral("_Vw"));
    // The output view belongs to no file: the file entries, such as information, video mode and
    // calibration, are left out of its menu.
    EXPECT_EQ(shownVw(r), (QStringList{"_Vw_Close", "_Vw_Brd1", "_Vw_Frame", "_Vw_SaveAs"}));
    EXPECT_TRUE(r.item("_Vw_Close").Enabled());
    // The sources all deselected: nothing to save.
    r.ctrl.vw_select(out, false, false);
    ASSERT_EQ(r.ctrl.numVwsSrc(), 0);
    r.pick(QStringLiteral("_Vw"));
    EXPECT_FALSE(r.item("_Vw_SaveAs").Visible());
    // A true second argument toggles one view and keeps the others. View 1 alone becomes a source
    // again, and one source is enough for the save entry to return.
    r.ctrl.vw_select(1, true, false);
    r.pick(QStringLiteral("_Vw"));
    EXPECT_TRUE(r.item("_Vw_SaveAs").Visible());
    // A source is enabled again once the derived video is off.
    r.ctrl.setVidOp(VIDOP_NONE);
    r.ctrl.vw_focus(0);
    r.pick(QStringLiteral("_Vw"));
    EXPECT_TRUE(r.item("_Vw_Close").Enabled());
}

// The entries of a group that carry a check mark.
QStringList checked(Rig& r, const QStringList& keys) {
    QStringList s;
    for (const QString& k : keys)
        if (r.item(k).Checked())
            s << k;
    return s;
}

TEST(ContextMenu, CheckMarksShowTheFocusedView) {
    Rig r;
    r.add(1);
    QStringList horiz, vert;
    for (int n = 1; n <= 10; ++n) {
        horiz << QStringLiteral("_Vw_View_HorizLine_%1").arg(n);
        vert << QStringLiteral("_Vw_View_VertLine_%1").arg(n);
    }
    const QStringList rot = {"_Vw_View_Rotate_90", "_Vw_View_Rotate_180", "_Vw_View_Rotate_270"};
    const QStringList modes = {"_Vw_VideoMode_Fields", "_Vw_VideoMode_FullFrames", "_Vw_VideoMode_JVC100",
                               "_Vw_VideoMode_JVC100Vert", "_Vw_VideoMode_JVC200"};
    r.pick(QStringLiteral("_Vw"));
    // A freshly loaded view has no rotation and no lines, so none of these 23 entries may be
    // marked. Among the modes, fields is marked because add() loads with mode 1.
    EXPECT_EQ(checked(r, rot + horiz + vert), QStringList());
    EXPECT_EQ(checked(r, modes), QStringList{"_Vw_VideoMode_Fields"});
    // A frame mode sets the whole mode word, so it comes before rotation and flip.
    r.ctrl.vw_jvc100vert(0);
    r.ctrl.vw_rotate(0, 180);
    r.ctrl.vw_linesHoriz(0, 4);
    r.ctrl.vw_linesVert(0, 10);
    r.ctrl.vw_mirror(0);
    r.ctrl.vw_origSize(0);
    r.pick(QStringLiteral("_Vw"));
    // Each group acts like a set of radio buttons: comparing with a list of exactly one entry also
    // catches an old mark that was left standing.
    EXPECT_EQ(checked(r, rot), QStringList{"_Vw_View_Rotate_180"});
    EXPECT_EQ(checked(r, horiz), QStringList{"_Vw_View_HorizLine_4"});
    EXPECT_EQ(checked(r, vert), QStringList{"_Vw_View_VertLine_10"});
    EXPECT_EQ(checked(r, modes), QStringList{"_Vw_VideoMode_JVC100Vert"});
    EXPECT_TRUE(r.item("_Vw_View_Mirror").Checked());
    EXPECT_TRUE(r.item("_Vw_View_OrigSize").Checked());
    EXPECT_FALSE(r.item("_Vw_View_ShowAudioTrack").Checked());
    // In passive mode the marks keep their values inside the hidden sub-menus.
    r.ctrl.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    r.ctrl.vw_rotate(0, 90);
    r.pick(QStringLiteral("_Vw"));
    // If the passive pop-up took the marks from the view again, this one would have moved off 180
    // after the call above.
    EXPECT_EQ(checked(r, rot), QStringList{"_Vw_View_Rotate_180"});
}

TEST(ContextMenu, TimelineMenuEnablesExactlyTheFlaggedEntries) {
    Rig r;
    r.add(1);
    const struct {
        const char* key;
        int32_t flag;
    } entries[] = {
        {"_TL_Clock_Del", CTXTL_CLOCK_DEL},         {"_TL_Keyframe_Set", CTXTL_KEYFRAME_SET},
        {"_TL_Keyframe_Del", CTXTL_KEYFRAME_DEL},   {"_TL_Keyframe_DelAll", CTXTL_KEYFRAME_DELALL},
        {"_TL_SyncPt_Set", CTXTL_SYNCPT_SET},       {"_TL_SyncPt_Del", CTXTL_SYNCPT_DEL},
        {"_TL_SyncPt_DelAll", CTXTL_SYNCPT_DELALL}, {"_TL_Range_Insert", CTXTL_RANGE_INSERT},
        {"_TL_Range_Del", CTXTL_RANGE_DEL},
    };
    // The value 511 has the nine lowest bits set and stands for all nine entries of the table; 0
    // offers none, and the two mixed values check that entries are switched independently.
    for (int32_t flags :
         {0, CTXTL_RANGE_INSERT | CTXTL_KEYFRAME_SET, CTXTL_SYNCPT_DEL | CTXTL_CLOCK_DEL, 511}) {
        // The picker has no choice set here, so each pop-up closes without a command and only the
        // enabling is tested.
        r.ctrl.ctxTL_show(flags);
        EXPECT_EQ(r.ctrl.ctxTLFlags(), flags);
        for (const auto& e : entries)
            EXPECT_EQ(r.item(QLatin1String(e.key)).Enabled(), (flags & e.flag) != 0) << e.key << " " << flags;
        // Resetting and the sub-menus themselves depend on no flag and stay enabled even for 0.
        for (const char* k : {"_TL_Range_Reset", "_TL_Reset", "_TL_Range", "_TL_SyncPt", "_TL_Keyframe"})
            EXPECT_TRUE(r.item(QLatin1String(k)).Enabled()) << k;
    }
}

TEST(ContextMenu, ViewEntriesActOnEverySelectedSource) {
    Rig r;
    r.add(3);
    r.ctrl.vw_select(2, true, false); // views 0 and 1 selected, 2 not
    ASSERT_EQ(r.ctrl.numVwsSrc(), 2);
    const struct {
        const char* entry;
        std::function<bool(CVw&)> done;
    } cases[] = {
        // The frame modes set the whole mode word: before rotation and flip.
        {"_Vw_VideoMode_JVC200", [](CVw& v) { return v.JVC200(); }},
        {"_Vw_VideoMode_JVC100", [](CVw& v) { return v.JVC100(); }},
        {"_Vw_VideoMode_JVC100Vert", [](CVw& v) { return v.JVC100Vert(); }},
        {"_Vw_VideoMode_FullFrames", [](CVw& v) { return v.Fullframes(); }},
        {"_Vw_VideoMode_Fields", [](CVw& v) { return v.Fields(); }},
        {"_Vw_View_Rotate_90", [](CVw& v) { return v.Rotation() == 90; }},
        {"_Vw_View_Rotate_270", [](CVw& v) { return v.Rotation() == 270; }},
        {"_Vw_View_Mirror", [](CVw& v) { return v.Mirror(); }},
        {"_Vw_View_HorizLine_3", [](CVw& v) { return v.m_NumHorizLines == 3; }},
        {"_Vw_View_VertLine_7", [](CVw& v) { return v.m_NumVertLines == 7; }},
        {"_Vw_View_OrigSize", [](CVw& v) { return v.m_AviZoom == 100; }},
    };
    // The rows run on the same rig and build on each other: 90 is followed by 270, and the fields
    // row comes last among the modes so that the later rows start from plain fields.
    for (const auto& c : cases) {
        const int before = r.form.refreshes;
        // The third view's state is read instead of assumed to be false. It was loaded as fields,
        // so on the fields row it already answers true and must go on doing so.
        const bool other = c.done(r.vw(2));
        r.pick(QStringLiteral("_Vw"), QLatin1String(c.entry));
        EXPECT_TRUE(c.done(r.vw(0))) << c.entry;
        EXPECT_TRUE(c.done(r.vw(1))) << c.entry;
        EXPECT_EQ(c.done(r.vw(2)), other) << c.entry; // not selected
        EXPECT_GT(r.form.refreshes, before) << c.entry;
        // The commands may change the mouse pointer while they work; afterwards it has to be back
        // at 0.
        EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
    }
    // Choosing the shown rotation again turns back; the zoom goes back to the fitted picture.
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_View_Rotate_270"));
    EXPECT_EQ(r.vw(0).Rotation(), 0);
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_View_ResetOffsetAndZoom"));
    // The original-size row had set the zoom to 100, so any other value shows that the picture was
    // fitted again.
    EXPECT_NE(r.vw(1).m_AviZoom, 100);
    // "Passive" in active mode without a derived video: both leave the grid and the selection.
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Passive"));
    EXPECT_EQ(r.vw(0).m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    EXPECT_EQ(r.vw(1).m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    // Three views were active and the two selected ones have gone passive, which leaves view 2.
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 1);
    EXPECT_FALSE(r.visible(0));
    EXPECT_TRUE(r.visible(2));
    EXPECT_EQ(r.ctrl.numVwsSel(), 0);
    // In passive mode they are chosen and made active again.
    r.ctrl.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    // The first call makes view 0 the only selected one and the second adds view 1, so both become
    // active and the count returns to 3.
    r.ctrl.vw_select(0, false, false);
    r.ctrl.vw_select(1, true, false);
    r.ctrl.vw_focus(1);
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Active"));
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 3);
    // "Close" closes the selected views.
    r.ctrl.setVwCtrlMode(VWCTRLMODE_ACTIVE);
    // Selects view 2 alone and then adds view 0. Closing these two of three leaves a single view.
    r.ctrl.vw_select(2, false, false);
    r.ctrl.vw_select(0, true, false);
    r.ctrl.vw_focus(0);
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Close"));
    EXPECT_EQ(r.ctrl.m_NumVws, 1);
}

TEST(ContextMenu, InfoShowsTheFileAndNothingChosenDoesNothing) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(1);
    r.pick(QStringLiteral("_Vw"));
    // With no choice the picker returns a null action, as when a user clicks beside the menu;
    // neither a message nor a change to the view may follow.
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_EQ(r.vw(0).Rotation(), 0);
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Info"));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("ctx_25.mp4")))
        << rec->boxes[0].text.toStdString();
}

int32_t items(CVw& v) {
    int32_t n = 0;
    v.vxGis()->ObjectCount(&n);
    return n;
}

TEST(ContextMenu, RightClickOnADrawnObjectOffersToDeleteIt) {
    Rig r;
    r.add(2);
    CVw& v = r.vw(0);
    r.ctrl.vws_setVwAction(VWACTION_LINE);
    // Draws a line from (10, 10) to (40, 30). The point (25, 20) is its middle, which the right
    // click further down relies on to hit it.
    v.vxVVw_SpecialMouseDown(1, 0, 0, 10, 10);
    v.vxVVw_SpecialMouseMove(1, 0, 0, 25, 20);
    v.vxVVw_SpecialMouseUp(1, 0, 0, 40, 30);
    const int32_t n = items(v);
    ASSERT_GT(n, 0);
    // Beside the line: the view menu, nothing removed.
    r.picker->choose = key(QStringLiteral("_Graphics_Delete"));
    // The point (60, 5) is well off the line. The picker still asks for the graphics entry, but
    // nothing is hit, so the drawing keeps its items.
    v.vxVVw_SpecialMouseDown(2, 0, 0, 60, 5);
    EXPECT_EQ(items(v), n);
    EXPECT_EQ(v.m_gidHit, -1);
    // On the line, in the other view's focus: the graphics menu of this view.
    r.ctrl.vw_focus(1);
    v.vxVVw_SpecialMouseDown(2, 0, 0, 25, 20);
    // The right click moves the focus to the clicked view before the menu opens; otherwise the
    // delete command would go to view 1.
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 0);
    EXPECT_EQ(items(v), 0);
    EXPECT_EQ(r.ctrl.m_VwAction, VWACTION_NONE);
}

TEST(ContextMenu, CloseFromTheViewsOwnRightClick) {
    Rig r;
    r.add(2);
    r.form.show();
    QWidget* w = r.vw(1).m_vxVVw->widget();
    ASSERT_NE(w, nullptr);
    r.picker->choose = key(QStringLiteral("_Vw_Close"));
    r.ctrl.vw_select(1, false, false);
    const QPoint at(w->width() / 2, w->height() / 2);
    // A real press event is sent to the widget, so the whole way from the control through the view
    // to the menu is covered, and the view is closed from within its own mouse handling.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    // The event loop gets a turn before the views are counted, so a close that is queued instead
    // of done inside the press is seen as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.picker->popups, 1);
    EXPECT_EQ(r.ctrl.m_NumVws, 1);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 0);
}

TEST(ContextMenu, TimelineEntriesActOnTheFocusedTimeline) {
    Rig r;
    r.add(2, 50);
    r.ctrl.vw_focus(0);
    CTL& tl = r.tl(0);
    r.ctrl.vidTimeGoto(1.0, true);
    // Counts are compared with this starting value, so the test does not depend on what a fresh
    // timeline already holds.
    const std::size_t k0 = tl.keyframes().size();
    r.pickTL(0, QStringLiteral("_TL_Keyframe_Set")); // not offered: nothing happens
    EXPECT_EQ(tl.keyframes().size(), k0);
    r.pickTL(CTXTL_KEYFRAME_SET, QStringLiteral("_TL_Keyframe_Set"));
    ASSERT_EQ(tl.keyframes().size(), k0 + 1);
    EXPECT_EQ(r.tl(1).keyframes().size(), k0); // the focused timeline only
    // Together with the keyframe set from the menu at 1.0 s this makes three above the start, and
    // deleting all must take away exactly those.
    tl.keyframe_set(0.4);
    tl.keyframe_set(0.8);
    ASSERT_EQ(tl.keyframes().size(), k0 + 3);
    r.pickTL(CTXTL_KEYFRAME_DELALL, QStringLiteral("_TL_Keyframe_DelAll"));
    EXPECT_EQ(tl.keyframes().size(), k0);
    // A synchronisation point on every source, then none.
    ASSERT_EQ(r.ctrl.numVwsSrc(), 2);
    const std::size_t s0 = tl.syncPts().size();
    r.pickTL(CTXTL_SYNCPT_SET, QStringLiteral("_TL_SyncPt_Set"));
    EXPECT_EQ(tl.syncPts().size(), s0 + 1);
    // Synchronisation points go to every source at once, unlike the keyframe above, which stayed
    // on the focused timeline.
    EXPECT_EQ(r.tl(1).syncPts().size(), s0 + 1);
    r.pickTL(CTXTL_SYNCPT_DELALL, QStringLiteral("_TL_SyncPt_DelAll"));
    EXPECT_EQ(tl.syncPts().size(), s0);
    EXPECT_EQ(r.tl(1).syncPts().size(), s0);
}

// A point of view i's timeline where the control finds `kind` (for a range or marker, that one).
QPoint timelinePoint(Rig& r, int i, vxtimeline::Hit::Kind kind, int index = -1) {
    auto* c = qobject_cast<vxtimeline::VxTimeLineCtrl*>(r.tl(i).m_vxTL);
    if (!c)
        return {-1, -1};
    // Asks the control's own hit test pixel by pixel, row after row, and returns the first match.
    // Tests thus need no knowledge of the timeline's layout. When nothing matches, or the control
    // is of another class, the result is (-1, -1).
    for (int y = 0; y < c->widget()->height(); ++y)
        for (int x = 0; x < c->widget()->width(); ++x) {
            const vxtimeline::Hit h = c->hitAt(x, y);
            if (h.kind == kind && (index < 0 || h.index == index))
                return {x, y};
        }
    return {-1, -1};
}

// Both views alike: ranges over fields 0-20 and 40-60, a keyframe at 0.5 s, the time at 1.0 s.
void twoAlikeViews(Rig& r) {
    r.add(2, 50);
    // The form is shown first, so that the timelines have their size before ranges are dragged and
    // points are searched on them.
    r.form.show();
    for (int i = 0; i < 2; ++i) {
        // At 50 fields per second these ranges cover 0 to 0.4 s and 0.8 to 1.2 s. The keyframe at
        // 0.5 s lies between them, and the time at 1.0 s falls into the second range.
        tltest::dragRangesTo(r.tl(i), {{0, 20}, {40, 60}});
        r.tl(i).keyframe_set(0.5);
    }
    r.ctrl.vidTimeGoto(1.0, true);
}

// What the timeline commands change.
std::pair<tltest::FrameRanges, std::vector<int32_t>> content(CTL& tl) {
    // The pair holds its own copies of ranges and keyframes, so it can be kept as a snapshot and
    // compared after a command.
    return {tltest::rangeFrames(tl), tl.keyframes()};
}

// Every press on a view's timeline, whatever it hits and whichever button, focuses that view first.
TEST(TimelineOfTheClickedView, AnyPressFocusesTheView) {
    Rig r;
    twoAlikeViews(r);
    using vxtimeline::Hit;
    QWidget* tl0 = r.tl(0).m_vxTL->widget();
    QWidget* panel0 = r.tl(0).m_picPanel->widget();
    const auto button = [&](CTL::Btn b) { return r.tl(0).btn(b)->widget(); };
    const struct {
        const char* what;
        QWidget* on;
        QPoint at;
        Qt::MouseButton button;
    } presses[] = {
        {"axis", tl0, timelinePoint(r, 0, Hit::Nothing), Qt::LeftButton},
        {"band", tl0, timelinePoint(r, 0, Hit::Band), Qt::RightButton},
        {"range", tl0, timelinePoint(r, 0, Hit::RangeBody, 1), Qt::RightButton},
        {"range edge", tl0, timelinePoint(r, 0, Hit::RangeEnd, 0), Qt::MiddleButton},
        {"marker", tl0, timelinePoint(r, 0, Hit::Marker), Qt::RightButton},
        {"start", button(CTL::BtnBeginning), {5, 5}, Qt::RightButton},
        {"step", button(CTL::BtnStepForward), {5, 5}, Qt::MiddleButton},
        {"play", button(CTL::BtnPlay), {5, 5}, Qt::MiddleButton},
        {"end", button(CTL::BtnEnd), {5, 5}, Qt::LeftButton},
        {"panel", panel0, {panel0->width() - 3, 1}, Qt::LeftButton},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        // timelinePoint reports a failed search with -1; clicking there would test nothing.
        ASSERT_GE(p.at.x(), 0);
        // The focus goes back to the other view before every press, so each row has to move it by
        // itself.
        r.ctrl.vw_focus(1);
        QTest::mouseClick(p.on, p.button, Qt::NoModifier, p.at);
        EXPECT_EQ(r.ctrl.m_VwIdxFocus, 0);
    }
    // One of the presses was on the play button with the middle button: it moves the focus but
    // must not leave a video running.
    EXPECT_FALSE(r.ctrl.m_IsVidOperating);
}

// A right click on a range of the view that is not focused: the menu's commands act on that view's
// timeline, and the focused view's stays as it was.
TEST(TimelineOfTheClickedView, MenuCommandsActOnTheClickedView) {
    const struct {
        const char* entry;
        std::function<bool(CTL&)> done;
    } cases[] = {
        {"_TL_Range_Del",
         [](CTL& tl) {
             // The click lands on range 1, fields 40 to 60, so the first range is what remains.
             return tltest::rangeFrames(tl) == tltest::FrameRanges{{0, 20}};
         }},
        {"_TL_Keyframe_Set", [](CTL& tl) { return tl.m_NumKeyFrames == 2; }},
        {"_TL_Range_Insert", [](CTL& tl) { return tl.m_NumRanges == 3; }},
        {"_TL_Keyframe_DelAll", [](CTL& tl) { return tl.m_NumKeyFrames == 0; }},
        {"_TL_Range_Reset",
         [](CTL& tl) { return tl.m_NumRanges == 1 && tl.m_TimeRangesMax == tl.m_TimeMax; }},
        {"_TL_Reset",
         [](CTL& tl) {
             return tl.m_NumKeyFrames == 0 && tl.m_NumRanges == 1 && tl.m_TimeRangesMax == tl.m_TimeMax;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Every command starts from a fresh rig, because most of them change the ranges or
        // keyframes the next one counts on. Setting a keyframe, for example, must give 2: the one
        // at 0.5 s and a new one at 1.0 s.
        Rig r;
        twoAlikeViews(r);
        // Taken from the focused view before the click. If the command went to the focus instead
        // of the clicked timeline, this content would change.
        const auto before = content(r.tl(1));
        r.ctrl.vw_focus(1);
        r.picker->choose = key(QLatin1String(c.entry));
        QTest::mouseClick(r.tl(0).m_vxTL->widget(), Qt::RightButton, Qt::NoModifier,
                          timelinePoint(r, 0, vxtimeline::Hit::RangeBody, 1));
        EXPECT_EQ(r.picker->popups, 1);
        EXPECT_TRUE(c.done(r.tl(0)));
        EXPECT_EQ(content(r.tl(1)), before);
        // The click had selected a range on the timeline; once the menu has closed, no item may
        // stay selected.
        EXPECT_EQ(r.tl(0).m_idSelItem, CTL_ID_NONE);
    }
}

TEST(ContextMenu, RangeClockResetAndSavingEntries) {
    Rig r;
    r.add(1, 50);
    CTL& tl = r.tl(0);
    ASSERT_EQ(tl.m_NumRanges, 1);
    // A second range needs room after the first.
    tl.m_TimeRangesMax = 0.5;
    // The video lasts 2 s, and pulling the end of the ranges back to 0.5 leaves free time behind
    // the first one for the insertion.
    r.pickTL(CTXTL_RANGE_INSERT, QStringLiteral("_TL_Range_Insert"));
    ASSERT_EQ(tl.m_NumRanges, 2);
    // A selected item is named by a base number plus its index, so this is the second range, the
    // one that was inserted.
    tl.m_idSelItem = CTL_ID_RANGE + 1;
    r.pickTL(CTXTL_RANGE_DEL, QStringLiteral("_TL_Range_Del"));
    EXPECT_EQ(tl.m_NumRanges, 1);
    tl.m_TimeRangesMax = 0.5;
    r.pickTL(CTXTL_RANGE_INSERT, QStringLiteral("_TL_Range_Insert"));
    ASSERT_EQ(tl.m_NumRanges, 2);
    r.pickTL(0, QStringLiteral("_TL_Range_Reset"));
    EXPECT_EQ(tl.m_NumRanges, 1);
    // Resetting the ranges also undoes the end that was set to 0.5 by hand: it reaches the end of
    // the video again.
    EXPECT_EQ(tl.m_TimeRangesMax, tl.m_TimeMax);
    tl.keyframe_set(0.4);
    tl.m_TimeRangesMax = 0.5;
    r.ctrl.vidTimeGoto(0.2);
    r.pickTL(0, QStringLiteral("_TL_Range_Insert")); // not offered
    EXPECT_EQ(tl.m_NumRanges, 1);
    r.pickTL(0, QStringLiteral("_TL_Reset"));
    EXPECT_EQ(tl.m_NumKeyFrames, 0);
    EXPECT_EQ(tl.m_TimeRangesMax, tl.m_TimeMax);
    // The stop watch goes from the view and the timeline.
    CVw& v = r.vw(0);
    r.ctrl.vws_setVwAction(VWACTION_CLOCK);
    // Press and release at the same point are enough to place the watch. The count then shows that
    // the timeline knows of it too.
    v.vxVVw_SpecialMouseDown(1, 0, 0, 20, 20);
    v.vxVVw_SpecialMouseUp(1, 0, 0, 20, 20);
    ASSERT_EQ(tl.m_NumClocks, 1);
    r.pickTL(CTXTL_CLOCK_DEL, QStringLiteral("_TL_Clock_Del"));
    EXPECT_EQ(tl.m_NumClocks, 0);
    EXPECT_FALSE(v.m_vxGiClock);
    // Saving asks for a file name (cancelled here); copying puts the frame on the clipboard.
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Frame_SaveAs"));
    // The picker answers every file dialog as cancelled, so only the number of questions is
    // checked, and no file or view comes out of it.
    EXPECT_EQ(r.picker->fileDialogs, 1);
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_SaveAs"));
    EXPECT_EQ(r.picker->fileDialogs, 2);
    EXPECT_EQ(r.ctrl.m_NumVws, 1);
    // Emptied first, so that an image found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Frame_Copy"));
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
}

TEST(Commands, ControllerModeShowsAllFileViewsOrTheActiveOnes) {
    Rig r;
    r.add(3);
    r.ctrl.vw_select(2, false, false);
    r.ctrl.vws_active(false);
    ASSERT_FALSE(r.visible(2));
    // The cell is remembered to show that setting the mode already in force does not start a new
    // layout.
    const QRect cell0 = r.vw(0).m_picPanel->widget()->geometry();
    r.ctrl.setVwCtrlMode(VWCTRLMODE_ACTIVE); // the same again: nothing moves
    EXPECT_EQ(r.vw(0).m_picPanel->widget()->geometry(), cell0);
    r.ctrl.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(r.visible(i)) << i;
        EXPECT_FALSE(r.tl(i).m_picPanel->visible()) << i;
    }
    // Three views need a grid of four cells; only the product is checked, not how the grid is
    // arranged.
    EXPECT_EQ(r.ctrl.m_NumVwsX * r.ctrl.m_NumVwsY, 4);
    EXPECT_TRUE(r.ctrl.m_picPanel->visible());
    r.ctrl.setVwCtrlMode(VWCTRLMODE_ACTIVE);
    EXPECT_TRUE(r.visible(0) && r.visible(1));
    EXPECT_FALSE(r.visible(2));
    EXPECT_TRUE(r.tl(0).m_picPanel->visible());
    // View 2 is passive again, so two views share the area, side by side in one row.
    EXPECT_EQ(r.ctrl.m_NumVwsX, 2);
    EXPECT_EQ(r.ctrl.m_NumVwsY, 1);
}

TEST(Commands, PassiveModeHidesTheOutputView) {
    Rig r;
    r.add(2);
    r.ctrl.setVidOp(VIDOP_SPLIT);
    const int out = r.ctrl.m_VwIdxOp;
    ASSERT_NE(out, -1);
    r.ctrl.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    EXPECT_FALSE(r.visible(out));
    EXPECT_TRUE(r.visible(0) && r.visible(1));
    r.ctrl.setVwCtrlMode(VWCTRLMODE_ACTIVE);
    EXPECT_TRUE(r.visible(out));
    // Only file views are made passive: the output view stays as it is.
    r.ctrl.vw_select(out, false, false);
    // The only selected view is the output view, so there is no file view to act on and the count
    // stays at 3: two sources and the output.
    r.ctrl.vws_active(false);
    EXPECT_EQ(r.vw(out).m_VwCtrlMode, VWCTRLMODE_ACTIVE);
    EXPECT_TRUE(r.visible(out));
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 3);
    // Selecting the output view had deselected both sources. They are added back one by one, since
    // the command below needs them as sources.
    r.ctrl.vw_select(0, true, false);
    r.ctrl.vw_select(1, true, false);
    // "Passive" on a source while the split runs hides the sources, which stay active.
    r.ctrl.vw_focus(0);
    r.pick(QStringLiteral("_Vw"), QStringLiteral("_Vw_Passive"));
    EXPECT_FALSE(r.visible(0) || r.visible(1));
    EXPECT_EQ(r.vw(0).m_VwCtrlMode, VWCTRLMODE_ACTIVE);
    EXPECT_EQ(r.ctrl.m_NumVwsActive, 3);
    // With the sources hidden the output view takes up the whole 1000x600 area.
    EXPECT_EQ(r.vw(out).m_picPanel->widget()->geometry(), QRect(0, 0, 1000, 600));
    // The next layout gives every active view its cell again; the sources stay hidden.
    r.ctrl.setXYWH(0, 0, 1000, 600);
    EXPECT_FALSE(r.visible(0) || r.visible(1));
    EXPECT_TRUE(r.visible(out));
    EXPECT_NE(r.vw(out).m_picPanel->widget()->geometry(), QRect(0, 0, 1000, 600));
    // "Close" on the output view only ends the derived video.
    r.ctrl.vw_focus(out);
    r.ctrl.vws_close();
    // Only the derived video ends. Its view goes and the two file views remain.
    EXPECT_EQ(r.ctrl.m_VidOp, VIDOP_NONE);
    EXPECT_EQ(r.ctrl.m_NumVws, 2);
}

TEST(Commands, CloseKeepsTheSourcesOfARunningDerivedVideo) {
    Rig r;
    r.add(3);
    r.ctrl.vw_select(2, false, false);
    r.ctrl.setVidOp(VIDOP_SPLIT);
    const int out = r.ctrl.m_VwIdxOp;
    // The output view is appended behind the three file views, which is why the loop below can
    // name it as 3.
    ASSERT_EQ(out, 3);
    for (int i : {0, 1, 3})
        r.ctrl.vw_select(i, true, false); // all four selected, 2 the only source
    ASSERT_EQ(r.ctrl.numVwsSel(), 4);
    r.ctrl.vw_focus(0);
    r.ctrl.vws_close();
    // Every selected file view is a source now: all stay, with the derived video.
    EXPECT_EQ(r.ctrl.m_NumVws, 4);
    EXPECT_EQ(r.ctrl.m_VidOp, VIDOP_SPLIT);
    EXPECT_EQ(r.ctrl.numVwsSel(), 4);
    // A passive view joins no source list and closes.
    r.ctrl.vw_select(0, false, false);
    // Going passive drops view 0 from the selection, so the toggle further down selects it again
    // and the count is 1.
    r.ctrl.vws_active(false);
    r.ctrl.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    r.ctrl.vw_select(0, true, false);
    r.ctrl.vw_focus(0);
    ASSERT_EQ(r.ctrl.numVwsSel(), 1);
    r.ctrl.vws_close();
    EXPECT_EQ(r.ctrl.m_NumVws, 3);
    // Removing view 0 moves the views behind it down by one, so the output view goes from 3 to 2.
    // The stored index has to follow, or it would name the wrong view.
    EXPECT_EQ(r.vw(r.ctrl.m_VwIdxOp).m_VwType, VWTYPE_VIDOP);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
}

TEST(Commands, DisplayCommandsNeedSelectedSources) {
    Rig r;
    r.add(2);
    // The views start out different, 5 lines and none. The common command must give both 3 instead
    // of deciding for each view whether to switch on or off; the same number again clears them.
    r.ctrl.vw_linesHoriz(0, 5);
    r.ctrl.vws_linesHoriz(3);
    EXPECT_EQ(r.vw(0).m_NumHorizLines, 3);
    EXPECT_EQ(r.vw(1).m_NumHorizLines, 3);
    r.ctrl.vws_linesHoriz(3);
    EXPECT_EQ(r.vw(0).m_NumHorizLines, 0);
    r.ctrl.vw_select(0, false, false);
    // The first call leaves view 0 as the only selected one and this one toggles it off, so
    // nothing is selected and the commands below have no target.
    r.ctrl.vw_select(0, true, false);
    ASSERT_EQ(r.ctrl.numVwsSel(), 0);
    r.ctrl.vws_rotate(90);
    r.ctrl.vws_mirror();
    EXPECT_EQ(r.vw(0).Rotation(), 0);
    EXPECT_FALSE(r.vw(1).Mirror());
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
}

TEST(AutoRepeat, HeldStepRepeatsAfter200msThenEvery10msUntilTheEnd) {
    for (bool forward : {true, false}) {
        Rig r;
        r.add(1, 10);
        CTL& tl = r.tl(0);
        if (!forward)
            r.ctrl.vidTimeGoto(tl.m_TimeMax, true);
        const int start = r.vw(0).vxVVw_AVIFrame();
        const CTL::Btn btn = forward ? CTL::BtnStepForward : CTL::BtnStepBack;
        // The signal is raised directly, without a real press. The first step is taken at once,
        // before the timer has ticked, so the frame moves by one.
        emit tl.btn(btn)->MouseDown(1, 0, 1, 1);
        forms::FormTimer& t = r.timer();
        EXPECT_TRUE(t.enabled());
        EXPECT_EQ(t.interval(), 200);
        EXPECT_EQ(r.ctrl.m_timAction, forward ? TIMACTION_STEPFORWARD : TIMACTION_STEPBACK);
        EXPECT_EQ(r.vw(0).vxVVw_AVIFrame(), start + (forward ? 1 : -1));
        int ticks = 0;
        // Raising Timer by hand avoids waiting. The limit of 50 lets a timer that does not stop
        // fail the test instead of hanging it.
        while (t.enabled() && ticks < 50) {
            emit t.Timer();
            ++ticks;
            EXPECT_EQ(t.interval(), 10);
        }
        EXPECT_FALSE(t.enabled());
        const int last = r.vw(0).m_AviNumFrames - 1;
        // Ten frames loaded as fields give 20 pictures, so the last index is 19. The press has
        // taken one step, which leaves 18 for the ticks and room for one more that finds the end.
        EXPECT_LE(ticks, last);
        EXPECT_EQ(r.vw(0).vxVVw_AVIFrame(), forward ? last : 0);
        EXPECT_EQ(tl.m_Time, forward ? tl.m_TimeMax : tl.m_TimeMin);
        EXPECT_EQ(r.ctrl.m_timAction, forward ? TIMACTION_STEPFORWARD : TIMACTION_STEPBACK);
        emit tl.btn(btn)->MouseUp(1, 0, 1, 1);
        EXPECT_FALSE(t.enabled());
    }
}

// A message box that opens under a held step button (a damaged frame said, an error) takes the
// button's release: the hold ends there instead of stepping on to the end of the video.
TEST(AutoRepeat, AMessageUnderAHeldButtonEndsTheHold) {
    Rig r;
    r.add(1, 10);
    CTL& tl = r.tl(0);
    bool modal = false;
    // Replaces the question whether a message box is open, so the test can answer it without
    // opening one.
    r.ctrl.modalOpen = [&] { return modal; };
    emit tl.btn(CTL::BtnStepForward)->MouseDown(1, 0, 1, 1);
    forms::FormTimer& t = r.timer();
    emit t.Timer();
    ASSERT_EQ(r.vw(0).vxVVw_AVIFrame(), 2);
    modal = true;
    // This tick finds the box open: it must stop the timer before stepping, so the frame stays at
    // 2, reached by the press and the first tick.
    emit t.Timer();
    EXPECT_FALSE(t.enabled());
    EXPECT_EQ(r.vw(0).vxVVw_AVIFrame(), 2);
}

// A step that takes longer than the repeat's interval (a slow picture) leaves the button's release
// waiting in the queue behind the next tick: the tick handles it first and does not step again.
TEST(AutoRepeat, AReleaseWaitingBehindATickCostsNoStep) {
    for (const bool forward : {true, false}) {
        Rig r;
        r.add(1, 10);
        CTL& tl = r.tl(0);
        if (!forward)
            r.ctrl.vidTimeGoto(tl.m_TimeMax, true);
        const int start = r.vw(0).vxVVw_AVIFrame();
        const int dir = forward ? 1 : -1;
        forms::PictureBox& button = *tl.btn(forward ? CTL::BtnStepForward : CTL::BtnStepBack);
        emit button.MouseDown(1, 0, 1, 1);
        forms::FormTimer& t = r.timer();
        emit t.Timer();
        // One step from the press and one from the tick: forward from 0 to 2, backward from 19 to
        // 17.
        ASSERT_EQ(r.vw(0).vxVVw_AVIFrame(), start + 2 * dir);
        // The release is posted, not sent, so it waits in the queue, which then owns the event.
        // The next tick has to take it out before it decides on a step.
        QCoreApplication::postEvent(button.widget(),
                                    new QMouseEvent(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1),
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        emit t.Timer();
        EXPECT_FALSE(t.enabled());
        EXPECT_EQ(r.vw(0).vxVVw_AVIFrame(), start + 2 * dir);
    }
}

TEST(AutoRepeat, ZoomRepeatsUntilReleasedAndAShortClickNeverTicks) {
    Rig r;
    r.add(1);
    CVw& v = r.vw(0);
    forms::FormTimer& t = r.timer();
    // The zoom at rest is kept so that the step made by the press itself can be told from those
    // made by the ticks.
    const int32_t z00 = v.vxVVw()->Zoom();
    // A zoom click: left button with Shift and Ctrl zooms once, then holds the timer.
    v.vxVVw_SpecialMouseDown(1 | 12, 10, 10, 10, 10);
    const int32_t z0 = v.vxVVw()->Zoom();
    EXPECT_GT(z0, z00);
    EXPECT_EQ(r.ctrl.m_timAction, TIMACTION_ZOOMIN);
    EXPECT_TRUE(t.enabled());
    EXPECT_EQ(t.interval(), 200);
    emit t.Timer();
    EXPECT_EQ(t.interval(), 10);
    const int32_t z1 = v.vxVVw()->Zoom();
    EXPECT_GT(z1, z0);
    emit t.Timer();
    EXPECT_GT(v.vxVVw()->Zoom(), z1);
    EXPECT_TRUE(t.enabled());
    // Swapping the action while the timer runs reaches the zoom-out branch without a second press.
    r.ctrl.m_timAction = TIMACTION_ZOOMOUT;
    const int32_t z2 = v.vxVVw()->Zoom();
    emit t.Timer();
    EXPECT_LT(v.vxVVw()->Zoom(), z2);
    v.vxVVw_SpecialMouseUp(2 | 12, 10, 10, 10, 10);
    EXPECT_FALSE(t.enabled());
    // Any other action does nothing.
    r.ctrl.m_timAction = 7;
    const int32_t z3 = v.vxVVw()->Zoom();
    // The timer is already off; raising the signal by hand still reaches the handler, which must
    // leave the zoom alone for an action it does not know.
    emit t.Timer();
    EXPECT_EQ(v.vxVVw()->Zoom(), z3);
}

TEST(ReplayEvents, CopyDoneOpensTheSavedFileOnlyWhenAsked) {
    Rig r;
    r.add(1);
    for (bool load : {false, true}) {
        r.ctrl.m_loadSaved = load;
        r.ctrl.m_fileNameSaved = vwtest::video(QStringLiteral("ctx_saved.mp4"), 5);
        r.ctrl.m_aviModeSaved = 1;
        // A pointer other than 0 is set beforehand, because otherwise the reset at the end of the
        // copy could not be seen.
        r.ctrl.m_picPanel->setMousePointer(11);
        const int n = r.ctrl.m_NumVws;
        r.ctrl.m_vxAvi_AVIMergeCutDone(0);
        EXPECT_EQ(r.ctrl.m_NumVws, n + (load ? 1 : 0));
        EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
        // The event reads this flag but leaves it as it was set.
        EXPECT_EQ(r.ctrl.m_loadSaved, load);
    }
    // Only the second round added a view. It has index 1, shows the saved file and has taken the
    // focus.
    EXPECT_EQ(r.vw(1).m_AviFileName, r.ctrl.m_fileNameSaved);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 1);
}

} // namespace
