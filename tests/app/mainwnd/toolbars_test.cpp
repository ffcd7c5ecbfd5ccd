// The main window's toolbars and File menu: the enabled and pressed state of every button and entry in
// the states a person meets, what a click does, the line-width pop-up, and the keys that reach them.
#include "app/mainwnd/frmmain.h"

#include "app/services/frmlng.h"
#include "app/services/m_gui.h"
#include "app/services/mmain.h"
#include "app/view/m_vxgs.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/server.h"
#include "platform/forms/kinds.h"
#include "platform/win/registry.h"
#include "tests/app/view/viewfakes.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/agent.h"
#include "tests/support/msgrecorder.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Widens the view tests' registration by the two controls and the agent that the toolbar commands
// need. It has to be in place before a frmMain is built.
struct Registered : vwtest::Registered {
    Registered() {
        vxavi::registerVxAVICtrl();
        vxvidmix::registerVxVidMix();
        // The stroboscope's and the mix's background agent.
        EXPECT_TRUE(testsupport::registerAgentOnce(QString::fromUtf8(VXAGENT_PATH)));
        // The offset picks the language of the texts: at 4000 the tests read "&File", at 0 they
        // read "&Datei" for the same entry.
        M_Rc::rcOffset = 4000;
    }
    // The offset outlives the window, so it goes back to 0 for whichever test runs next.
    ~Registered() { M_Rc::rcOffset = 0; }
};

// A name paired with a pointer to member, so that one table serves each window a test builds. The
// names are the words of the strings that enabledOf and pressedOf return.
struct Button {
    const char* name;
    forms::UniCheck* frmMain::*member;
};
// Every button in the order of creation: main bar, draw bar, measure bar.
const Button kButtons[] = {
    {"Open", &frmMain::m_chkTbMainOpen},
    {"Switch", &frmMain::m_chkTbMainSwitch},
    {"Split", &frmMain::m_chkTbMainSplit},
    {"Mix", &frmMain::m_chkTbMainMix},
    {"Strobo", &frmMain::m_chkTbMainStrobo},
    {"Draw", &frmMain::m_chkTbMainDraw},
    {"Measure", &frmMain::m_chkTbMainMeasure},
    {"RmLast", &frmMain::m_chkTbMainRmLast},
    {"RmAll", &frmMain::m_chkTbMainRmAll},
    {"LineColor", &frmMain::m_chkTbDrawLineColor},
    {"LineWidth", &frmMain::m_chkTbDrawLineWidth},
    {"Text", &frmMain::m_chkTbDrawText},
    {"Freehand", &frmMain::m_chkTbDrawFreehand},
    {"Line", &frmMain::m_chkTbDrawLine},
    {"Rect", &frmMain::m_chkTbDrawRect},
    {"Circle", &frmMain::m_chkTbDrawCircle},
    {"Cross", &frmMain::m_chkTbDrawCross},
    {"Dist", &frmMain::m_chkTbMeasureDist},
    {"Angle3Pt", &frmMain::m_chkTbMeasureAngle3Pt},
    {"AngleHoriz", &frmMain::m_chkTbMeasureAngleHoriz},
    {"AngleVert", &frmMain::m_chkTbMeasureAngleVert},
    {"Angle2Line", &frmMain::m_chkTbMeasureAngle2Line},
    {"Clock", &frmMain::m_chkTbMeasureClock},
};

// Joins the names of the enabled buttons with blanks, in the order of kButtons. An expected string
// must therefore keep that order too; with nothing enabled the result is empty.
QString enabledOf(const frmMain& f) {
    QStringList out;
    for (const Button& b : kButtons)
        if ((f.*b.member)->enabled())
            out << QLatin1String(b.name);
    return out.join(QLatin1Char(' '));
}

// Works like enabledOf, but takes a button as pressed only at value 1; a button with another value
// is left out. A disabled button still counts if its value is 1.
QString pressedOf(const frmMain& f) {
    QStringList out;
    for (const Button& b : kButtons)
        if ((f.*b.member)->value() == 1)
            out << QLatin1String(b.name);
    return out.join(QLatin1Char(' '));
}

// Looks the entry up by its full key, for example frmMain_File_Close. The result refers into the
// window's own menu and must not outlive f.
forms::MenuItem& entry(frmMain& f, const char* key) {
    return f.m_mnuMain->Menus().Item(QLatin1String(key));
}

// The window with n views of the numbered test video; the last one focused and selected.
struct Window {
    // With n = 3 the views 0, 1 and 2 are loaded, and view 2 ends up selected and focused. With n
    // = 0 only the closing refresh runs, so a test starts from settled buttons either way.
    explicit Window(int n = 0) {
        for (int i = 0; i < n; ++i)
            f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);
        if (n > 0) {
            f.m_VwCtrl->vw_select(n - 1, false, false);
            f.m_VwCtrl->vw_focus(n - 1);
        }
        f.ctrls_enable(true);
    }
    // Unloads the window while all members still exist. The inner recorder is there for message
    // boxes raised during unloading, apart from those that the test checks in rec.
    ~Window() {
        testsupport::ScopedMsgRecorder quiet;
        f.unloadFor(frmMain::vbAppWindows);
    }
    // One line drawn in the focused view.
    void drawLine() {
        // Needs a focused view, as the index is used unchecked. The line goes straight into the
        // view's graphics object and past the window, so a test that wants RmLast and RmAll to
        // follow calls ctrls_enable(true) afterwards.
        CVw* v = f.m_VwCtrl->Vws(f.m_VwCtrl->m_VwIdxFocus);
        M_VxGS::vxGi_new(VXGS_TYPE_LINE, v->vxGis(), 10, 10, 255, 1, 0, 0, 49, -1, false);
    }
    // The order of these three members matters: controls and language are set up first, then the
    // recorder, and the window is built last. Destruction runs the other way, so the window goes
    // before the offset is reset.
    Registered reg;
    testsupport::ScopedMsgRecorder rec;
    frmMain f;
};

const char* const kMainIdle = "Open Switch Split Mix Strobo Draw";
// The 21 names enabled with a focused view, no open bar and no drawing: of the 23 buttons only
// RmLast and RmAll are missing. The pieces are joined by the compiler, so each one but the last
// has to end in a blank.
const char* const kWithFocus =
    "Open Switch Split Mix Strobo Draw Measure LineColor LineWidth Text Freehand Line "
    "Rect Circle Cross Dist Angle3Pt AngleHoriz AngleVert Angle2Line Clock";

TEST(Toolbars, BarsButtonsPicturesAndTooltips) {
    Window w;
    frmMain& f = w.f;
    // Both lower bars start at y 77, three rows below the main bar, which covers 8 to 73. They
    // overlap sideways, so they could not be shown together.
    EXPECT_EQ(f.m_picBgTbMain->widget()->geometry(), QRect(5, 8, 690, 66));
    EXPECT_EQ(f.m_picBgTbDraw->widget()->geometry(), QRect(229, 77, 320, 40));
    EXPECT_EQ(f.m_picBgTbMeasure->widget()->geometry(), QRect(334, 77, 240, 40));
    EXPECT_TRUE(f.m_picBgTbMain->visible());
    EXPECT_FALSE(f.m_picBgTbDraw->visible());
    EXPECT_FALSE(f.m_picBgTbMeasure->visible());
    // Positions count from the left edge of the button's own bar, so the list starts again at 0
    // for the draw and the measure bar. Main buttons are 66 apart except for a gap of 10 after
    // Switch (66 + 66 + 10 = 142). The eight draw buttons at 40 each fill the bar's 320, the six
    // measure buttons its 240.
    QStringList lefts;
    for (const Button& b : kButtons)
        lefts << QString::number((f.*b.member)->left());
    EXPECT_EQ(
        lefts.join(QLatin1Char(' ')),
        QStringLiteral("0 66 142 208 274 350 416 482 548 0 40 80 120 160 200 240 280 0 40 80 120 160 200"));
    EXPECT_EQ(f.m_chkTbMainOpen->width(), 66);
    EXPECT_EQ(f.m_chkTbDrawCircle->height(), 40);
    for (const Button& b : kButtons) {
        forms::UniCheck& c = *(f.*b.member);
        EXPECT_TRUE(c.caption().isEmpty()) << b.name;
        EXPECT_FALSE(c.pictureNormal().isNull()) << b.name;
        EXPECT_FALSE(c.pictureDisabled().isNull()) << b.name;
        EXPECT_FALSE(c.pictureHot().isNull()) << b.name; // freehand's is spelt freeHand_hot
        EXPECT_TRUE(c.name().startsWith(QStringLiteral("frmMain_chkTb"))) << b.name;
        // Reachable with Tab and pressed with Space.
        EXPECT_TRUE(c.widget()->focusPolicy() & Qt::TabFocus) << b.name;
    }
    EXPECT_EQ(f.m_chkTbMainOpen->toolTipText(), QStringLiteral("Open video"));
    EXPECT_EQ(f.m_chkTbMainRmLast->toolTipText(), QStringLiteral("Undo (Drawings, Measurements)"));
    EXPECT_EQ(f.m_chkTbMeasureAngle2Line->toolTipText(), QStringLiteral("2-Line-Angle"));
    EXPECT_EQ(f.m_chkTbMainOpen->pictureNormal().size(), QSize(60, 59));
    EXPECT_EQ(f.m_chkTbDrawCircle->pictureNormal().size(), QSize(32, 32));
}

// The state of every button and of Save as and Close in each state the controller can be in.
TEST(Toolbars, StateFollowsTheController) {
    // One row of the table: the number of views to load, an optional step that changes the state,
    // and what the window must show after the next refresh. The enabled and pressed lists are
    // compared as whole strings, so a button too many fails as surely as a missing one.
    struct Case {
        const char* what;
        int views;
        std::function<void(Window&)> set;
        const char* enabled;
        const char* pressed;
        bool close;  // File > Close
        bool saveAs; // File > Save as: a focused view on the screen with its picture
    };
    // Changes the mode field alone; the buttons learn of it in the refresh that the loop makes
    // after set.
    const auto passive = [](Window& w) { w.f.m_VwCtrl->m_VwCtrlMode = VWCTRLMODE_PASSIVE; };
    // LineColor and LineWidth are enabled in every row, even without a view, while the other draw
    // buttons and the measure buttons need a focused one.
    const Case cases[] = {
        {"no view", 0, {}, "Open Switch Split Mix Strobo Draw LineColor LineWidth", "", false, false},
        {"one active view", 1, {}, kWithFocus, "", true, true},
        {"one active view with a drawing", 1, [](Window& w) { w.drawLine(); },
         "Open Switch Split Mix Strobo Draw Measure RmLast RmAll LineColor LineWidth Text Freehand Line Rect "
         "Circle "
         "Cross Dist Angle3Pt AngleHoriz AngleVert Angle2Line Clock",
         "", true, true},
        {"views shown passive", 1,
         [&](Window& w) {
             // The line is drawn to show that passive mode outweighs it: RmLast and RmAll stay out
             // of the expected list although there is something to remove.
             w.drawLine();
             passive(w);
         },
         "Open Switch LineColor LineWidth Text Freehand Line Rect Circle Cross Dist Angle3Pt AngleHoriz "
         "AngleVert "
         "Angle2Line Clock",
         "Switch", true, true},
        {"one view made passive, none focused", 1,
         [](Window& w) {
             // The view still exists, so Close stays enabled, but without a focus Save as and the
             // drawing buttons go.
             w.f.m_VwCtrl->vw_active(0, false);
             w.f.m_VwCtrl->m_VwIdxFocus = -1;
         },
         "Open Switch Split Mix Strobo Draw LineColor LineWidth", "", true, false},
        {"a passive view focused while all are shown", 1,
         [&](Window& w) {
             // Differs from "views shown passive" in that the view itself is made inactive first.
             // The focus is then set again, which brings the drawing buttons back but not Save as.
             w.f.m_VwCtrl->vw_active(0, false);
             w.f.m_VwCtrl->vw_focus(0);
             passive(w);
         },
         "Open Switch LineColor LineWidth Text Freehand Line Rect Circle Cross Dist Angle3Pt AngleHoriz "
         "AngleVert Angle2Line Clock",
         "Switch", true, false}, // its control is closed: the picture would be black
        {"three selected views", 3,
         [](Window& w) {
             // The constructor has selected view 2 already; these two calls add 0 and 1 to it.
             w.f.m_VwCtrl->vw_select(0, true, true);
             w.f.m_VwCtrl->vw_select(1, true, true);
         },
         kWithFocus, "", true, true},
        {"playback running", 2,
         [](Window& w) {
             // The check inside the step keeps the row honest: if playback did not start, the row
             // would merely repeat the state of two idle views.
             w.f.m_VwCtrl->vidOp_do(true, false);
             EXPECT_TRUE(w.f.m_VwCtrl->m_IsVidOperating);
         },
         kWithFocus, "", true, true},
        {"a derived mix shown", 2,
         [](Window& w) {
             // View 1 is selected from the constructor, so adding view 0 gives the mix its two
             // sources. The click goes through the button here, and the derived view raises the
             // count from 2 to 3.
             w.f.m_VwCtrl->vw_select(0, true, true);
             w.f.m_chkTbMainMix->userClick();
             EXPECT_EQ(w.f.m_VwCtrl->m_VidOp, VIDOP_MIX);
             EXPECT_EQ(w.f.m_VwCtrl->m_NumVws, 3);
         },
         kWithFocus, "Mix", true, true},
        {"a stroboscope and a circle chosen", 1,
         [](Window& w) {
             // Only the two fields are set and no stroboscope is run, which shows that the refresh
             // takes the pressed buttons from the controller's fields.
             w.f.m_VwCtrl->m_VidOp = VIDOP_STROBO;
             w.f.m_VwCtrl->m_VwAction = VWACTION_CIRCLE;
         },
         kWithFocus, "Strobo Circle", true, true},
        {"an angle in its later clicks", 1, [](Window& w) { w.f.m_VwCtrl->m_VwAction = VWACTION_ANGLE2L; },
         kWithFocus, "Angle2Line", true, true},
    };
    // Each row gets a window of its own, so a mode or focus set by one row cannot leak into the
    // next.
    for (const Case& c : cases) {
        Window w(c.views);
        // Calling an empty std::function throws, so rows whose step is {} have to pass it by.
        if (c.set)
            c.set(w);
        // Most steps write to the controller directly, and the buttons catch up only here.
        w.f.ctrls_enable(true);
        EXPECT_EQ(enabledOf(w.f), QLatin1String(c.enabled)) << c.what;
        EXPECT_EQ(pressedOf(w.f), QLatin1String(c.pressed)) << c.what;
        EXPECT_EQ(entry(w.f, "frmMain_File_SaveAs").Enabled(), c.saveAs) << c.what;
        EXPECT_EQ(entry(w.f, "frmMain_File_Close").Enabled(), c.close) << c.what;
        EXPECT_TRUE(entry(w.f, "frmMain_File_OpenVideo").Enabled()) << c.what;
        EXPECT_TRUE(entry(w.f, "frmMain_File_Exit").Enabled()) << c.what;
        EXPECT_TRUE(w.f.m_sldTbMainVidSpeed->enabled()) << c.what;
        // Goes through the boxes one by one instead of checking for an empty list, so a failure
        // shows the message's text beside the row's name.
        for (const auto& b : w.rec->boxes)
            ADD_FAILURE() << c.what << ": " << b.text.toStdString();
    }
}

// Walks one window through opening, swapping and closing the two bars. The steps build on one
// another: focus, view action and open bar carry over from each block to the next.
TEST(Toolbars, DrawAndMeasureOpenOneBarAtATime) {
    Window w(1);
    frmMain& f = w.f;
    f.m_chkTbMainDraw->userClick();
    EXPECT_TRUE(f.m_picBgTbDraw->visible());
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw"));
    // An open bar disables Open, Switch and the derived videos.
    EXPECT_EQ(enabledOf(f), QString(kWithFocus).remove(QStringLiteral("Open Switch Split Mix Strobo ")));
    // It stays in front of the views' area.
    QWidget* client = f.m_picBgTbDraw->widget()->parentWidget();
    // Qt stacks sibling widgets in the order of the parent's child list, so a higher index means
    // painted on top.
    EXPECT_GT(client->children().indexOf(f.m_picBgTbDraw->widget()),
              client->children().indexOf(f.m_VwCtrl->m_picPanel->widget()));

    // Opening one bar closes the other and releases its button, whereas a click on the button of
    // the open bar closes it, as the last Draw click below shows.
    f.m_chkTbMainMeasure->userClick();
    EXPECT_FALSE(f.m_picBgTbDraw->visible());
    EXPECT_TRUE(f.m_picBgTbMeasure->visible());
    EXPECT_EQ(pressedOf(f), QStringLiteral("Measure"));
    f.m_chkTbMainDraw->userClick();
    EXPECT_TRUE(f.m_picBgTbDraw->visible());
    EXPECT_FALSE(f.m_picBgTbMeasure->visible());
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw"));
    f.m_chkTbMainDraw->userClick();
    EXPECT_FALSE(f.m_picBgTbDraw->visible());
    EXPECT_EQ(pressedOf(f), QString());
    EXPECT_EQ(enabledOf(f), QString(kWithFocus));

    // Without a focused view the measure bar closes at the next refresh; the draw bar stays.
    f.m_chkTbMainMeasure->userClick();
    // Clearing the index by hand leaves the open bar alone; it is the refresh on the next line
    // that closes it.
    f.m_VwCtrl->m_VwIdxFocus = -1;
    f.ctrls_enable(true);
    EXPECT_FALSE(f.m_picBgTbMeasure->visible());
    EXPECT_EQ(pressedOf(f), QString());
    // In the same refresh the buttons that wait for no bar open see it closed.
    EXPECT_EQ(enabledOf(f), QStringLiteral("Open Switch Split Mix Strobo Draw LineColor LineWidth"));
    f.m_chkTbMainDraw->userClick();
    // The action is set while no view has the focus, so the Line button stays disabled and
    // released although the controller holds VWACTION_LINE. It shows as pressed further down, once
    // view 0 is focused again.
    f.m_VwCtrl->m_VwAction = VWACTION_LINE;
    f.ctrls_enable(true);
    EXPECT_TRUE(f.m_picBgTbDraw->visible());
    EXPECT_EQ(enabledOf(f), QStringLiteral("Draw LineColor LineWidth"));
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw"));

    // Switched off: every button disabled, the selectors released, the measure bar closed.
    f.m_VwCtrl->m_VwIdxFocus = 0;
    f.ctrls_enable(true);
    f.m_chkTbMainMeasure->userClick();
    EXPECT_FALSE(f.m_picBgTbDraw->visible());
    // The open measure bar keeps Split disabled, and its value is left at 0 even though the
    // operation is set. Line, by contrast, is pressed from the action chosen earlier, although the
    // draw bar that holds it is closed.
    f.m_VwCtrl->m_VidOp = VIDOP_SPLIT;
    f.ctrls_enable(true);
    EXPECT_EQ(pressedOf(f), QStringLiteral("Measure Line"));
    // Nothing in the controller is reset before this call: focus, action and operation are still
    // set, and the buttons are released all the same.
    f.ctrls_enable(false);
    EXPECT_EQ(enabledOf(f), QString());
    EXPECT_EQ(pressedOf(f), QString());
    EXPECT_FALSE(f.m_picBgTbMeasure->visible());
    EXPECT_FALSE(f.m_sldTbMainVidSpeed->enabled());
    EXPECT_TRUE(w.rec->boxes.empty());
}

// A shown draw or measure bar hides no view's caption (the file name and the selection's highlight;
// it once lay over the first view's): the views make room below it, whatever their number, and take
// the room back when it closes.
TEST(Toolbars, AShownBarHidesNoViewsCaption) {
    // Different numbers of views give different arrangements, and each has to keep its captions
    // clear of the bar.
    for (const int n : {1, 2, 4}) {
        SCOPED_TRACE(n);
        Window w(n);
        frmMain& f = w.f;
        // The window has to be shown and its events handled first, as isVisible and the geometries
        // below mean little before the layout has run.
        f.show();
        f.resize(1000, 800);
        QCoreApplication::processEvents();
        for (int i = 0; i < n; ++i)
            f.m_VwCtrl->vw_select(i, true, false);
        // The area with both bars closed is the yardstick for the rest of the test. Its top of 77
        // is also the top of both bars, so a bar opened without moving the views would cover them.
        const QRect area = f.m_VwCtrl->m_picPanel->widget()->geometry();
        ASSERT_EQ(area.top(), 77);
        const struct {
            const char* name;
            forms::UniCheck* frmMain::*button;
            forms::PictureBox* frmMain::*bar;
        } bars[] = {{"draw", &frmMain::m_chkTbMainDraw, &frmMain::m_picBgTbDraw},
                    {"measure", &frmMain::m_chkTbMainMeasure, &frmMain::m_picBgTbMeasure}};
        for (const auto& b : bars) {
            SCOPED_TRACE(b.name);
            (f.*b.button)->userClick();
            // Gives posted resize and layout events their turn; the positions measured next would
            // otherwise be those from before the click.
            QCoreApplication::processEvents();
            const QWidget* bar = (f.*b.bar)->widget();
            ASSERT_TRUE(bar->isVisible());
            for (int i = 0; i < n; ++i) {
                const QWidget* caption = f.m_VwCtrl->Vws(i)->m_lblFile->widget();
                ASSERT_TRUE(caption->isVisible()) << i;
                // Caption and bar have different parents, so both rectangles are brought into the
                // window's coordinates before they are compared.
                const QRect shown(caption->mapTo(&f, QPoint(0, 0)), caption->size());
                EXPECT_FALSE(shown.intersects(QRect(bar->mapTo(&f, QPoint(0, 0)), bar->size())))
                    << "view " << i << " caption " << shown.top() << " bar bottom "
                    << bar->mapTo(&f, QPoint(0, 0)).y() + bar->height();
            }
            // Below the bar, down to where it ended before.
            const QRect below = f.m_VwCtrl->m_picPanel->widget()->geometry();
            // QRect::bottom() is the last row inside the rectangle, hence the + 1; the 3 is the
            // gap below the bar. A bar at 77 with a height of 40 ends at row 116, so the views
            // start at 120. Both geometries share one parent and can be compared directly.
            EXPECT_EQ(below.top(), bar->geometry().bottom() + 1 + 3);
            EXPECT_EQ(below.bottom(), area.bottom());
            EXPECT_EQ(below.width(), area.width());
            (f.*b.button)->userClick();
            QCoreApplication::processEvents();
            // Comparing with the first area on each pass shows that opening and closing loses no
            // pixel, and it gives the second bar the same start.
            EXPECT_EQ(f.m_VwCtrl->m_picPanel->widget()->geometry(), area);
        }
        EXPECT_TRUE(w.rec->boxes.empty());
    }
}

// A click that the state no longer allows (a change the buttons have not followed yet) does nothing,
// says nothing and leaves no button pressed; the refresh after it shows the controller's state.
TEST(Toolbars, ARefusedClickLeavesNoButtonPressed) {
    const auto noFocus = [](Window& w) { w.f.m_VwCtrl->m_VwIdxFocus = -1; };
    // Each row names a button and a change that makes its command impossible. The change is
    // written without a refresh, so the button still looks enabled when it is clicked.
    const struct {
        const char* button;
        forms::UniCheck* frmMain::*member;
        std::function<void(Window&)> stale;
    } cases[] = {
        {"RmLast", &frmMain::m_chkTbMainRmLast, noFocus},
        {"RmAll", &frmMain::m_chkTbMainRmAll, noFocus},
        {"Measure", &frmMain::m_chkTbMainMeasure, noFocus},
        {"Circle", &frmMain::m_chkTbDrawCircle, noFocus},
        {"Split", &frmMain::m_chkTbMainSplit,
         [](Window& w) { w.f.m_VwCtrl->m_VwCtrlMode = VWCTRLMODE_PASSIVE; }},
        {"Switch", &frmMain::m_chkTbMainSwitch, [](Window& w) { w.f.m_picBgTbMeasure->setVisible(true); }},
    };
    for (const auto& c : cases) {
        Window w(1);
        frmMain& f = w.f;
        // Without a drawing RmLast and RmAll would be disabled from the start and could not be
        // clicked. The single line also shows afterwards whether one of them removed something.
        w.drawLine();
        if (c.member == &frmMain::m_chkTbDrawCircle)
            f.m_chkTbMainDraw->userClick();
        f.ctrls_enable(true);
        // The button has to be enabled before the change; on a disabled one the click would prove
        // nothing.
        ASSERT_TRUE((f.*c.member)->enabled()) << c.button;
        c.stale(w);
        // Read after the change, because the Split row itself switches to passive; an earlier
        // value would make that row fail.
        const int32_t mode = f.m_VwCtrl->m_VwCtrlMode;
        (f.*c.member)->userClick();
        int32_t items = 0;
        f.m_VwCtrl->Vws(0)->vxGis()->ObjectCount(&items);
        EXPECT_EQ(items, 1) << c.button;
        EXPECT_EQ(f.m_VwCtrl->m_VwAction, VWACTION_NONE) << c.button;
        EXPECT_EQ(f.m_VwCtrl->m_VidOp, VIDOP_NONE) << c.button;
        EXPECT_EQ(f.m_VwCtrl->m_VwCtrlMode, mode) << c.button;
        EXPECT_EQ((f.*c.member)->value(), 0) << c.button;
        // The lists are taken right after the click and then compared with those after one more
        // refresh. Equal lists mean that the refused click has already brought all buttons in line
        // with the controller.
        const QString enabled = enabledOf(f), pressed = pressedOf(f);
        f.ctrls_enable(true);
        EXPECT_EQ(enabled, enabledOf(f)) << c.button;
        EXPECT_EQ(pressed, pressedOf(f)) << c.button;
        for (const auto& b : w.rec->boxes)
            ADD_FAILURE() << c.button << ": " << b.text.toStdString();
    }
}

TEST(Toolbars, SwitchKeepsItsValueWhileABarIsOpen) {
    Window w(1);
    frmMain& f = w.f;
    // With the bar open, a refresh leaves Switch alone instead of copying the mode into it; the
    // last lines show that it follows again once the bar is closed.
    f.m_chkTbMainDraw->userClick();
    // The views shown passive under the open bar: Switch is disabled and not touched, the bar stays.
    f.m_VwCtrl->m_VwCtrlMode = VWCTRLMODE_PASSIVE;
    f.ctrls_enable(true);
    EXPECT_FALSE(f.m_chkTbMainSwitch->enabled());
    EXPECT_EQ(f.m_chkTbMainSwitch->value(), 0);
    EXPECT_FALSE(f.m_chkTbMainDraw->enabled());
    EXPECT_TRUE(f.m_picBgTbDraw->visible());
    // Passive mode has disabled Draw, so the bar could not be closed by a click. The mode goes
    // back to active first, then the bar is closed, then passive is set again.
    f.m_VwCtrl->m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    f.ctrls_enable(true);
    f.m_chkTbMainDraw->userClick();
    f.m_VwCtrl->m_VwCtrlMode = VWCTRLMODE_PASSIVE;
    f.ctrls_enable(true);
    EXPECT_EQ(f.m_chkTbMainSwitch->value(), 1);
}

TEST(Toolbars, SelectorsChooseOneViewActionForAllViews) {
    Window w(2);
    frmMain& f = w.f;
    f.m_chkTbMainDraw->userClick();
    f.m_chkTbDrawCircle->userClick();
    EXPECT_EQ(f.m_VwCtrl->m_VwAction, VWACTION_CIRCLE);
    // View 1 has the focus, so finding the action in view 0 shows that the choice goes to views
    // without the focus as well.
    EXPECT_EQ(f.m_VwCtrl->Vws(0)->VwAction(), VWACTION_CIRCLE);
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw Circle"));
    f.m_chkTbDrawLine->userClick();
    EXPECT_EQ(f.m_VwCtrl->m_VwAction, VWACTION_LINE);
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw Line"));
    f.m_chkTbDrawLine->userClick(); // the pressed one again: no action
    EXPECT_EQ(f.m_VwCtrl->m_VwAction, VWACTION_NONE);
    EXPECT_EQ(f.m_VwCtrl->Vws(1)->VwAction(), VWACTION_NONE);
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw"));
    f.m_chkTbMainMeasure->userClick();
    f.m_chkTbMeasureDist->userClick();
    EXPECT_EQ(f.m_VwCtrl->m_VwAction, VWACTION_DIST);
    EXPECT_EQ(pressedOf(f), QStringLiteral("Measure Dist"));
    // A derived video the controller does not start leaves its button released.
    f.m_chkTbMainMeasure->userClick();
    // The measure bar was closed just before, as Split and Switch are disabled while a bar is
    // open. Both checks compare the button with the controller's own state, so they hold whether
    // or not the command was carried out.
    f.m_chkTbMainSplit->userClick();
    EXPECT_EQ(f.m_chkTbMainSplit->value(), f.m_VwCtrl->m_VidOp == VIDOP_SPLIT ? 1 : 0);
    f.m_chkTbMainSwitch->userClick();
    EXPECT_EQ(f.m_chkTbMainSwitch->value(), f.m_VwCtrl->m_VwCtrlMode == VWCTRLMODE_PASSIVE ? 1 : 0);
    EXPECT_TRUE(w.rec->boxes.empty());
}

TEST(Toolbars, OneShotButtonsActAndComeBackUp) {
    // Declared before the window and so destroyed after it: the fake dialogs stay in place until
    // the window has unloaded.
    testsupport::ScopedFakeDialogs dlg;
    Window w(1);
    frmMain& f = w.f;
    // Two lines, so that removing the last one leaves one behind and RmAll stays enabled. A third
    // is added later, which makes RmAll clear two at once.
    w.drawLine();
    w.drawLine();
    f.ctrls_enable(true);
    int32_t n = 0;
    CVw* v = f.m_VwCtrl->Vws(0);
    f.m_chkTbMainRmLast->userClick();
    v->vxGis()->ObjectCount(&n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f.m_chkTbMainRmLast->value(), 0);
    EXPECT_TRUE(f.m_chkTbMainRmAll->enabled());
    w.drawLine();
    f.m_chkTbMainRmAll->userClick();
    v->vxGis()->ObjectCount(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f.m_chkTbMainRmAll->value(), 0);
    EXPECT_FALSE(f.m_chkTbMainRmAll->enabled());
    EXPECT_FALSE(f.m_chkTbMainRmLast->enabled());

    // The colour: a choice reaches every view; cancelling keeps the colour.
    f.m_chkTbMainDraw->userClick();
    // The answers are used up in order, one per dialog: the first picks a colour, std::nullopt
    // stands for Cancel.
    dlg->colorAnswers = {0x00FF00, std::nullopt};
    f.m_chkTbDrawLineColor->userClick();
    EXPECT_EQ(f.m_VwCtrl->m_DrwColor, 0x00FF00);
    EXPECT_EQ(f.m_chkTbDrawLineColor->value(), 0);
    f.m_chkTbDrawLineColor->userClick();
    EXPECT_EQ(f.m_VwCtrl->m_DrwColor, 0x00FF00);
    EXPECT_EQ(f.m_chkTbDrawLineColor->value(), 0);
    ASSERT_EQ(dlg->colorRequests.size(), 2u);
    // The requests show which colour the dialog opens with: the default the first time, the colour
    // just chosen the second time.
    EXPECT_EQ(dlg->colorRequests[0].first, MMain::drwColorDefault);
    EXPECT_EQ(dlg->colorRequests[1].first, 0x00FF00);
    EXPECT_EQ(pressedOf(f), QStringLiteral("Draw"));
    EXPECT_TRUE(w.rec->boxes.empty());
}

TEST(Toolbars, LineWidthPopUpMarksAndSetsTheWidth) {
    testsupport::ScopedFakeDialogs dlg;
    Window w(1);
    frmMain& f = w.f;
    EXPECT_FALSE(entry(f, "frmMain_LineWidth").Visible()); // never in the menu bar
    f.m_chkTbMainDraw->userClick();
    // The first pop-up chooses entry 3; the empty key in the second stands for a menu closed
    // without a choice.
    dlg->menuAnswers = {QStringLiteral("frmMain_LineWidth_3"), QString()};
    f.m_chkTbDrawLineWidth->userClick();
    ASSERT_EQ(dlg->menus.size(), 1u);
    EXPECT_EQ(dlg->menus[0], QStringList({"frmMain_LineWidth_1", "frmMain_LineWidth_2", "frmMain_LineWidth_3",
                                          "frmMain_LineWidth_4", "frmMain_LineWidth_5", "frmMain_LineWidth_6",
                                          "frmMain_LineWidth_7", "frmMain_LineWidth_8"}));
    // The mark is set when the menu is about to open and does not move with the choice. After the
    // first pop-up the width is 3 while entry 1 is still ticked; the next opening moves the mark.
    EXPECT_TRUE(entry(f, "frmMain_LineWidth_1").Checked()); // as it was shown
    EXPECT_EQ(entry(f, "frmMain_LineWidth_8").Caption(), QStringLiteral("8"));
    EXPECT_EQ(f.m_VwCtrl->m_LineWidth, 3);
    EXPECT_EQ(f.m_chkTbDrawLineWidth->value(), 0);
    // Shown again: the mark at 3; nothing chosen keeps it.
    f.m_chkTbDrawLineWidth->userClick();
    EXPECT_TRUE(entry(f, "frmMain_LineWidth_3").Checked());
    EXPECT_FALSE(entry(f, "frmMain_LineWidth_1").Checked());
    EXPECT_EQ(f.m_VwCtrl->m_LineWidth, 3);
    EXPECT_TRUE(w.rec->boxes.empty());
}

// The check column of each entry of a menu as it is painted.
std::vector<QImage> checkColumns(QMenu& menu) {
    // The menu may not have been laid out yet, and actionGeometry is of use only after it has its
    // style and size.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage all = menu.grab().toImage();
    std::vector<QImage> out;
    for (QAction* a : menu.actions()) {
        // With a row 22 high starting at x 0 and y 22, the copy begins at (2, 24) and is 20 wide
        // and 18 high.
        const QRect r = menu.actionGeometry(a);
        // The mark sits left of the caption, which starts about one row height in; the menu's frame
        // lies over the first and last rows.
        out.push_back(all.copy(r.x() + 2, r.y() + 2, r.height() - 2, r.height() - 4));
    }
    return out;
}

TEST(Toolbars, LineWidthPopUpShowsOneMarkStyle) {
    testsupport::ScopedFakeDialogs dlg;
    Window w(1);
    frmMain& f = w.f;
    f.m_chkTbMainDraw->userClick();
    std::vector<QImage> shown;
    // Runs for each pop-up and overwrites shown, so after both clicks the pictures are those of
    // the second one, where the mark has moved from 1 to 3.
    dlg->onMenu = [&](QMenu& m) { shown = checkColumns(m); };
    dlg->menuAnswers = {QStringLiteral("frmMain_LineWidth_3"), QString()};
    f.m_chkTbDrawLineWidth->userClick();
    f.m_chkTbDrawLineWidth->userClick();
    ASSERT_EQ(shown.size(), 8u);
    // Entry 1 was ticked before; now, like 2, which never was, it shows no mark at all.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[7], shown[1]);
    EXPECT_NE(shown[2], shown[1]); // the mark at 3
    for (int n = 1; n <= 8; ++n) {
        const QAction* a = entry(f, ("frmMain_LineWidth_" + QByteArray::number(n)).constData()).action();
        // An entry that is checkable but not checked may be painted with an empty box, depending
        // on the style. So only the marked entry may be checkable, not merely checked.
        EXPECT_EQ(a->isCheckable(), n == 3) << n;
    }
    EXPECT_TRUE(w.rec->boxes.empty());
}

// Closes the window by the system while the pop-up is open.
class ClosesDuringThePopUp final : public forms::DialogPresenter {
public:
    explicit ClosesDuringThePopUp(frmMain& f) : m_f(f) {}
    std::optional<QStringList> fileDialog(const forms::FileDialogRequest&) override { return std::nullopt; }
    std::optional<int32_t> colorDialog(int32_t, int32_t, QWidget*) override { return std::nullopt; }
    // The window is unloaded inside the call that the line-width click is waiting for. The fifth
    // entry is then returned as if it had been chosen, so the click handler gets a real choice for
    // a window that is gone. value(4) gives a null pointer if the menu is shorter.
    QAction* popupMenu(QMenu& menu) override {
        m_f.unloadFor(frmMain::vbAppWindows);
        return menu.actions().value(4);
    }

private:
    // Only a reference, so the presenter must not be used after the window's life ends; the test
    // puts the previous one back before that.
    frmMain& m_f;
};

TEST(Toolbars, ClosingDuringTheLineWidthPopUpTouchesNothingAfterwards) {
    Window w(1);
    frmMain& f = w.f;
    f.show();
    f.m_chkTbMainDraw->userClick();
    // Set after the Draw click and taken back right after the pop-up; the previous presenter is
    // kept in prev meanwhile.
    auto prev = forms::setDialogPresenter(std::make_unique<ClosesDuringThePopUp>(f));
    f.m_chkTbDrawLineWidth->userClick();
    forms::setDialogPresenter(std::move(prev));
    // The controller and button pointers are null by now, so a handler that went on to apply the
    // width would have had nothing to apply it to. Window's destructor unloads a second time,
    // which unloadFor has to bear.
    EXPECT_FALSE(f.m_isLoaded);
    EXPECT_EQ(f.m_VwCtrl, nullptr);
    EXPECT_EQ(f.m_chkTbDrawLineWidth, nullptr);
    for (const auto& b : w.rec->boxes)
        ADD_FAILURE() << b.text.toStdString();
}

TEST(Toolbars, OpenAddsTheChosenVideosAndTheArrowsStepThem) {
    testsupport::ScopedFakeDialogs dlg;
    Window w;
    frmMain& f = w.f;
    f.show();
    const QString file = vwtest::video(QStringLiteral("clip.mp4"));
    // One answer for one dialog; the answer is itself a list because several files can be chosen
    // at once.
    dlg->fileAnswers = {QStringList{file}};
    f.m_chkTbMainOpen->userClick();
    ASSERT_EQ(dlg->fileRequests.size(), 1u);
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    EXPECT_EQ(f.m_chkTbMainOpen->value(), 0);
    EXPECT_TRUE(entry(f, "frmMain_File_SaveAs").Enabled());
    // The arrows step the focused view, so the focus is set before a key is sent.
    f.m_VwCtrl->vw_focus(0);
    CVw& v = *f.m_VwCtrl->Vws(0);
    ASSERT_EQ(v.vxVVw_AVIFrame(), 0);
    // The keys go to the view first, which leaves the arrows to the window.
    QWidget* view = v.m_picPanel->widget();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(v.vxVVw_AVIFrame(), 2);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(v.vxVVw_AVIFrame(), 1);
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier); // not a step
    EXPECT_EQ(v.vxVVw_AVIFrame(), 1);
    // While this flag is set the arrows belong to the text, so the frame has to stay at 1.
    v.m_IsTextInput = true; // a text being typed
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(v.vxVVw_AVIFrame(), 1);
    v.m_IsTextInput = false;
    // The speed slider keeps its arrows.
    QTest::keyClick(f.m_sldTbMainVidSpeed->widget(), Qt::Key_Right);
    EXPECT_EQ(f.m_sldTbMainVidSpeed->value(), 6);
    EXPECT_EQ(v.vxVVw_AVIFrame(), 1);
    EXPECT_TRUE(w.rec->boxes.empty());
}

TEST(MainMenu, EntriesTextsAndKeys) {
    Window w;
    frmMain& f = w.f;
    QStringList keys, captions, shortcuts;
    // The collection also holds the line-width entries, which the prefix check leaves out.
    for (int i = 0; i < f.m_mnuMain->Menus().Count(); ++i) {
        forms::MenuItem& it = f.m_mnuMain->Menus().at(i);
        if (!it.Key().startsWith(QStringLiteral("frmMain_File")))
            continue;
        // Cuts off "frmMain_", which is 8 characters long: frmMain_File_Exit becomes File_Exit.
        keys << it.Key().mid(8);
        captions << it.Caption();
        shortcuts << it.action()->shortcut().toString();
    }
    EXPECT_EQ(keys, QStringList({"File", "File_OpenVideo", "File_SaveAs", "File_Close", "File_Brd1",
                                 "File_Lng", "File_Brd2", "File_Exit"}));
    EXPECT_EQ(captions,
              QStringList({"&File", "Open video", "Save &as", "Close", "-", "Language", "-", "&Quit"}));
    EXPECT_EQ(shortcuts, QStringList({"", "Ctrl+O", "Ctrl+S", "Ctrl+W", "", "", "", "Ctrl+Q"}));
    EXPECT_TRUE(entry(f, "frmMain_File_Brd1").action()->isSeparator());
    // Another language re-captions them.
    M_Rc::rcOffset = 0;
    // Changing the offset alone does not touch texts that are already set; this call reads them
    // anew.
    f.ctrls_setRcStr();
    EXPECT_EQ(entry(f, "frmMain_File").Caption(), QStringLiteral("&Datei"));
    EXPECT_EQ(f.m_chkTbMainOpen->toolTipText(), QStringLiteral("Video öffnen"));
    M_Rc::rcOffset = 4000;
}

TEST(MainMenu, ChosenEntriesReachTheirCommands) {
    testsupport::ScopedFakeDialogs dlg;
    Window w(1);
    frmMain& f = w.f;
    frmLng lng;
    // The command finds the language window through this table, which holds a plain pointer to a
    // local object.
    MMain::frms[2] = &lng;
    dlg->modalAnswers = {nullptr};
    f.m_mnuMain->choose(entry(f, "frmMain_File_Lng"));
    ASSERT_EQ(dlg->modalWindows.size(), 1u);
    EXPECT_EQ(dlg->modalWindows[0].first, &lng);
    EXPECT_EQ(dlg->modalWindows[0].second, &f);

    // Chosen straight from the menu, without the toolbar's pop-up, and the width still reaches
    // both the controller and the view.
    f.m_mnuMain->choose(entry(f, "frmMain_LineWidth_5"));
    EXPECT_EQ(f.m_VwCtrl->m_LineWidth, 5);
    EXPECT_EQ(f.m_VwCtrl->Vws(0)->m_LineWidth, 5);

    // Quit asks first; No keeps the program.
    w.rec->answers = {win::IDNO};
    f.m_mnuMain->choose(entry(f, "frmMain_File_Exit"));
    ASSERT_EQ(w.rec->boxes.size(), 1u);
    EXPECT_EQ(w.rec->boxes[0].text, QStringLiteral("Do you really want to exit?"));
    EXPECT_TRUE(f.m_isLoaded);
    w.rec->answers = {win::IDYES};
    f.m_mnuMain->choose(entry(f, "frmMain_File_Exit"));
    EXPECT_FALSE(f.m_isLoaded);
    // lng is declared after w and is destroyed before it, so the table is emptied here; otherwise
    // it would point to a dead window while w unloads.
    MMain::frms = {};
}

TEST(MainMenu, KeysReachTheEntriesAndButtons) {
    Window w;
    frmMain& f = w.f;
    f.show();
    f.activateWindow();
    // Shortcuts work only in the active window, so without it the key checks below would fail for
    // the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QStringList chosen;
    QObject::connect(f.m_mnuMain, &forms::UniMenu::MenuSelect,
                     [&](forms::MenuItem* it) { chosen << it->Key().mid(8); });
    // Save as and Close wait for a view.
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    // The shortcut of a disabled action does not fire, so nothing has been recorded yet.
    QTest::keyClick(&f, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(chosen, QStringList());
    // No ctrls_enable call follows: loading and focusing must themselves enable Save as and Close
    // for the keys. Ctrl+W is sent last because it takes the view away.
    f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);
    f.m_VwCtrl->vw_focus(0);
    QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&f, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(chosen, QStringList({"File_OpenVideo", "File_SaveAs", "File_Close"}));
    // The closed last view took Save as and Close with it.
    EXPECT_EQ(f.m_VwCtrl->m_NumVws, 0);
    EXPECT_FALSE(entry(f, "frmMain_File_SaveAs").Enabled());
    EXPECT_FALSE(entry(f, "frmMain_File_Close").Enabled());
    // Save as needs a view again, or its access key in the opened menu would choose nothing.
    f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);

    // Alt+F opens the File menu, whose access keys choose an entry.
    QTest::keyClick(&f, Qt::Key_F, Qt::AltModifier);
    QMenu* file = entry(f, "frmMain_File").subMenu();
    // The menu opens through the event loop, so the test waits up to two seconds for it instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }, 2000));
    QTest::keyClick(file, Qt::Key_A);
    // The fourth choice so far, after the three shortcuts. The A comes from the caption "Save
    // &as", and value(3) gives an empty string if nothing was added, which fails here without a
    // crash.
    EXPECT_EQ(chosen.value(3), QStringLiteral("File_SaveAs"));

    // Space presses the focused button.
    QTest::keyClick(f.m_chkTbMainDraw->widget(), Qt::Key_Space);
    EXPECT_TRUE(f.m_picBgTbDraw->visible());

    // Ctrl+Q asks before quitting.
    w.rec->answers = {win::IDNO};
    QTest::keyClick(&f, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(w.rec->boxes.size(), 1u);
    EXPECT_EQ(w.rec->boxes[0].text, QStringLiteral("Do you really want to exit?"));
    EXPECT_TRUE(f.m_isLoaded);
}

} // namespace
