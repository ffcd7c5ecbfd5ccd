// The settings dialogs of the mix and the stroboscope: what they show when opened, the values their
// events report when the user moves a slider, values set from code, closing, and texts of the
// current language.
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/viewctrl/vwctrldlgs.h"
#include "platform/forms/kinds.h"
#include "resources/stringtable.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/textfit.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLocale>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

// Looks up an id that already includes the language offset, so callers add the offset themselves,
// for example 3231 + 4000. An id without an entry gives "<missing>", which then shows up as a
// plain mismatch in the comparison.
QString text(int32_t absoluteId) {
    return rc::StringTable::builtIn().get(absoluteId).value_or("<missing>");
}

// The user drags the slider's handle to `v`.
void drag(forms::Slider* s, int v) {
    // Qt bounds the position to the slider's range, so a drag can ask for a value below the
    // minimum and land on it. The handle is held down first because Qt emits sliderMoved only
    // while it is down.
    s->slider().setSliderDown(true);
    s->slider().setSliderPosition(v);
    s->slider().setSliderDown(false);
}

// The user presses a key on the slider.
void key(forms::Slider* s, Qt::Key k) {
    // sendEvent delivers synchronously, so the dialog's handlers have run when this returns, and
    // the slider needs no keyboard focus. The event can live on the stack because Qt does not take
    // ownership of it.
    QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(&s->slider(), &ev);
}

QString caption(forms::Form& f, const char* name) {
    return f.controls().Item(QString::fromLatin1(name))->get("Caption").toString();
}

// The view controller as far as the dialogs reach it: its two members and their handlers.
class FakeVwCtrl final : public CVwCtrlDlgIface {
public:
    // Each event is appended rather than overwriting the last, so the tests can check how many
    // were raised as well as their values.
    void m_frmPrpVidMix_params(int32_t a, double b, double c) override { mix.emplace_back(a, b, c); }
    void m_frmPrpVidMix_unload() override {
        ++mixUnloads;
        // Switching the mix off closes its dialog, which is just unloading.
        if (closeOnUnload && m_frmPrpVidMix)
            m_frmPrpVidMix->Unload();
    }
    void m_frmPrpVidStrobo_params(int32_t n, int32_t t) override { strobo.emplace_back(n, t); }
    void m_frmPrpVidStrobo_unload() override {
        // Counted before the nested Unload below: if that call raised the event again, this
        // handler would be entered a second time and the count would pass 1.
        ++stroboUnloads;
        if (closeOnUnload && m_frmPrpVidStrobo)
            m_frmPrpVidStrobo->Unload();
    }

    // Both members get this object as the receiver, so a dialog handed to set() raises its events
    // in the handlers above until reset() is called.
    DlgMember<frmPrpVidMix> m_frmPrpVidMix{*this};
    DlgMember<frmPrpVidStrobo> m_frmPrpVidStrobo{*this};
    std::vector<std::tuple<int32_t, double, double>> mix;
    std::vector<std::pair<int32_t, int32_t>> strobo;
    int mixUnloads = 0, stroboUnloads = 0;
    bool closeOnUnload = false;
};

// Members are destroyed in reverse order, so vc and its dialog members go first, while the dialogs
// they refer to still exist; the recorder goes last. Keep vc declared after the dialogs.
class SettingsDlg : public ::testing::Test {
protected:
    void SetUp() override {
        MRc::Init();
        M_GUI::Init();
        M_Rc::rcOffset = 4000;
        // Fixes the decimal separator, so that expected texts such as "0.5" do not depend on the
        // machine running the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The receiver is attached before any test calls Show, so an event raised by merely
        // opening a dialog would be recorded too.
        vc.m_frmPrpVidMix.set(&mixDlg);
        vc.m_frmPrpVidStrobo.set(&stroboDlg);
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        M_Rc::rcOffset = 0;
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
    }

    testsupport::ScopedMsgRecorder rec;
    frmPrpVidMix mixDlg;
    frmPrpVidStrobo stroboDlg;
    FakeVwCtrl vc;
};

TEST_F(SettingsDlg, MixOpensWithTheMixersInitialValues) {
    mixDlg.Show();
    EXPECT_TRUE(mixDlg.isVisible());
    EXPECT_EQ(mixDlg.m_BlendAlg, 1);
    EXPECT_EQ(mixDlg.m_Blend, 0.5);
    EXPECT_EQ(mixDlg.m_Color, 0.5);
    EXPECT_EQ(mixDlg.lblBlendVal()->caption(), "0.5");
    EXPECT_EQ(mixDlg.lblColorVal()->caption(), "0.5");
    EXPECT_EQ(mixDlg.sldBlendAlg()->toolTipText(), "Gain maximum Intensity");
    EXPECT_EQ(mixDlg.sldBlendAlg()->text(), "Gain maximum Intensity");
    EXPECT_EQ(mixDlg.sldBlend()->toolTipText(), "0.5");
    EXPECT_EQ(mixDlg.sldColor()->text(), "0.5");
    // At opening the colour slider differs from the blend slider: its text is filled but its
    // tooltip stays empty until the first move.
    EXPECT_EQ(mixDlg.sldColor()->toolTipText(), "") << "only once it was moved";
    // The two names over the sliders are centred over them.
    for (auto [lbl, sld] : {std::pair{"lblBlend", "sldBlend"}, std::pair{"lblBlendAlg", "sldBlendAlg"}}) {
        forms::Control* l = mixDlg.controls().Item(lbl);
        forms::Control* s = mixDlg.controls().Item(sld);
        // Compares twice the centre of each control, which avoids halving an odd width and losing
        // half a pixel.
        EXPECT_EQ(l->left() * 2 + l->width(), s->left() * 2 + s->width()) << lbl;
    }
    EXPECT_TRUE(vc.mix.empty()) << "opening reports nothing";
}

TEST_F(SettingsDlg, MixReportsAllValuesOnEveryMove) {
    mixDlg.Show();
    struct Case {
        const char* slider;
        int value; // -1: a key press to the right
        std::tuple<int32_t, double, double> params;
        const char* shown; // the slider's text
    };
    // The rows build on each other, as the dialog is not reset between them. The key press takes
    // the algorithm from 2 to 3, and the later rows keep that 3; likewise blend stays at 0.37
    // while colour moves. Slider positions are hundredths, so 37 is reported as 0.37. Reordering
    // rows changes the expected values.
    const Case cases[] = {
        {"sldBlendAlg", 2, {2, 0.5, 0.5}, "Gain maximum Intensitiy with Saturation"},
        {"sldBlendAlg", -1, {3, 0.5, 0.5}, "Laplace Pyramid with maximum Intensity"},
        {"sldBlend", 0, {3, 0.0, 0.5}, "0"},
        {"sldBlend", 100, {3, 1.0, 0.5}, "1"},
        {"sldBlend", 37, {3, 0.37, 0.5}, "0.37"},
        {"sldColor", 1, {3, 0.37, 0.01}, "0.01"},
        {"sldColor", 100, {3, 0.37, 1.0}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " " + std::to_string(c.value));
        vc.mix.clear();
        auto* s = qobject_cast<forms::Slider*>(mixDlg.controls().Item(c.slider));
        if (c.value < 0)
            key(s, Qt::Key_Right);
        else
            drag(s, c.value);
        // A whole drag of press, move and release has to give exactly one event here. ASSERT stops
        // the test before mix[0] is read from an empty vector.
        ASSERT_EQ(vc.mix.size(), 1u);
        EXPECT_EQ(vc.mix[0], c.params);
        EXPECT_EQ(s->text(), c.shown);
        EXPECT_EQ(s->toolTipText(), c.shown);
    }
    EXPECT_EQ(mixDlg.lblBlendVal()->caption(), "0.37");
    EXPECT_EQ(mixDlg.lblColorVal()->caption(), "1");
    // The colour slider stops at its minimum.
    drag(mixDlg.sldColor(), 0);
    // Position 0 is bounded to 1, and 1 / 100 gives 0.01. The last row left colour at 1.0, so this
    // value can only come from the drag.
    EXPECT_EQ(mixDlg.m_Color, 0.01);
}

TEST_F(SettingsDlg, NumbersAreWrittenAsTheUsersLocaleWritesThem) {
    // Replaces the English locale from SetUp before the dialog is shown; TearDown puts the system
    // locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    mixDlg.Show();
    EXPECT_EQ(mixDlg.lblBlendVal()->caption(), "0,5");
    drag(mixDlg.sldColor(), 1);
    EXPECT_EQ(mixDlg.lblColorVal()->caption(), "0,01");
}

TEST_F(SettingsDlg, BlendAlgorithmNamesAreTheSameInEveryLanguage) {
    // Numbers just outside 1 to 3 are included as well: they give an empty name, not an error.
    const std::pair<int32_t, const char*> names[] = {{1, "Gain maximum Intensity"},
                                                     {2, "Gain maximum Intensitiy with Saturation"},
                                                     {3, "Laplace Pyramid with maximum Intensity"},
                                                     {0, ""},
                                                     {4, ""}};
    for (int32_t offset : {4000, 12000, 0})
        for (auto [n, name] : names) {
            M_Rc::rcOffset = offset;
            EXPECT_EQ(mixDlg.blendAlg2str(n), name) << n;
        }
}

TEST_F(SettingsDlg, StroboOpensWithItsSliderValuesAndZeroLabels) {
    stroboDlg.Show();
    EXPECT_EQ(stroboDlg.m_NumFraFill, 1);
    EXPECT_EQ(stroboDlg.m_Threshold, 5);
    EXPECT_EQ(stroboDlg.sldNumFraFill()->toolTipText(), "1");
    EXPECT_EQ(stroboDlg.sldThreshold()->text(), "5");
    // The labels do not follow the sliders at opening: they read "0" beside positions 1 and 5
    // until a value is set or moved.
    EXPECT_EQ(stroboDlg.lblValNumFraFill()->caption(), "0");
    EXPECT_EQ(stroboDlg.lblValThreshold()->caption(), "0");
    EXPECT_TRUE(vc.strobo.empty());
}

TEST_F(SettingsDlg, StroboValuesFromCodeAreKeptAndShownWithinRangeWithoutAnEvent) {
    stroboDlg.Show();
    struct Case {
        int32_t n;
        int shown;
    };
    // The member keeps the number as given while the slider and label show it bounded to 1 to 100:
    // 150 is stored as 150 and shown as 100. In the first row the fill slider already stands at 1,
    // yet its label must still change from "0" to "1", so the label cannot depend on the slider
    // moving.
    for (const Case& c : {Case{0, 1}, Case{150, 100}, Case{42, 42}, Case{-7, 1}}) {
        SCOPED_TRACE(c.n);
        stroboDlg.NumFraFill(c.n);
        EXPECT_EQ(stroboDlg.m_NumFraFill, c.n);
        EXPECT_EQ(stroboDlg.sldNumFraFill()->value(), c.shown);
        EXPECT_EQ(stroboDlg.lblValNumFraFill()->caption(), QString::number(c.shown));
        EXPECT_EQ(stroboDlg.sldNumFraFill()->toolTipText(), QString::number(c.shown));
        stroboDlg.Threshold(c.n);
        EXPECT_EQ(stroboDlg.m_Threshold, c.n);
        EXPECT_EQ(stroboDlg.sldThreshold()->value(), c.shown);
        EXPECT_EQ(stroboDlg.lblValThreshold()->caption(), QString::number(c.shown));
    }
    EXPECT_TRUE(vc.strobo.empty());
}

TEST_F(SettingsDlg, StroboReportsBothValuesOnAClickOrMove) {
    stroboDlg.Show();
    drag(stroboDlg.sldThreshold(), 30); // a press on the handle, then the move
    key(stroboDlg.sldNumFraFill(), Qt::Key_Right);
    // Unlike the mix, the stroboscope also reports on the press, still with the old threshold: {1,
    // 5}. The move gives {1, 30}, the release adds nothing, and the key press raises the fill from
    // 1 to 2.
    const std::vector<std::pair<int32_t, int32_t>> want{{1, 5}, {1, 30}, {2, 30}};
    EXPECT_EQ(vc.strobo, want);
    EXPECT_EQ(stroboDlg.lblValThreshold()->caption(), "30");
    EXPECT_EQ(stroboDlg.lblValNumFraFill()->caption(), "2");
    EXPECT_EQ(stroboDlg.sldThreshold()->toolTipText(), "30");
}

TEST_F(SettingsDlg, ClosingRaisesUnloadOnce) {
    mixDlg.Show();
    stroboDlg.Show();
    // The two dialogs are closed by different routes, the caption bar's button and close(), and
    // each has to raise unload once.
    mixDlg.cptFrm()->widget()->findChild<QToolButton*>("btnClose")->click();
    stroboDlg.close();
    EXPECT_EQ(vc.mixUnloads, 1);
    EXPECT_EQ(vc.stroboUnloads, 1);
    EXPECT_FALSE(mixDlg.isVisible());
    EXPECT_FALSE(mixDlg.loaded());
    EXPECT_FALSE(stroboDlg.loaded());
    EXPECT_TRUE(vc.mix.empty());
    // Closed again (the main window unloading all), nothing more is raised.
    mixDlg.close();
    EXPECT_EQ(vc.mixUnloads, 1);
    // Opened again, it starts afresh.
    mixDlg.Show();
    EXPECT_TRUE(mixDlg.loaded());
}

TEST_F(SettingsDlg, AReceiverThatUnloadsTheDialogInsideUnloadDoesNoHarm) {
    vc.closeOnUnload = true;
    mixDlg.Show();
    stroboDlg.Show();
    mixDlg.close();
    // Unload is called directly here, so the nested call from the handler is tried inside Unload
    // itself as well as inside close().
    stroboDlg.Unload();
    EXPECT_EQ(vc.mixUnloads, 1);
    EXPECT_EQ(vc.stroboUnloads, 1);
    EXPECT_FALSE(mixDlg.loaded());
    EXPECT_FALSE(stroboDlg.isVisible());
}

TEST_F(SettingsDlg, ADialogTheViewControllerLetGoOfReachesNobody) {
    mixDlg.Show();
    // Detaches the receiver only; the dialog belongs to the fixture, can still be moved, and still
    // hides on Unload.
    vc.m_frmPrpVidMix.reset();
    drag(mixDlg.sldBlend(), 10);
    mixDlg.Unload();
    EXPECT_TRUE(vc.mix.empty());
    EXPECT_EQ(vc.mixUnloads, 0);
    EXPECT_FALSE(mixDlg.isVisible());
}

TEST_F(SettingsDlg, EveryLanguagesTextsFitWhole) {
    mixDlg.Show();
    stroboDlg.Show();
    for (int32_t offset : {0, 4000, 8000, 12000, 16000, 24000}) {
        SCOPED_TRACE(offset);
        M_Rc::rcOffset = offset;
        // The element type is spelled out because the two addresses have different pointer types,
        // from which no common list type can be deduced.
        for (forms::Form* dlg : std::initializer_list<forms::Form*>{&mixDlg, &stroboDlg}) {
            // Texts first, then the resize, so that the layout is worked out for the captions of
            // the language being checked.
            QMetaObject::invokeMethod(dlg, "ctrls_setRcStr");
            QMetaObject::invokeMethod(dlg, "ctrls_resize");
            EXPECT_EQ(testsupport::cutTexts(*dlg).join('\n').toStdString(), "")
                << dlg->objectName().toStdString();
        }
    }
}

TEST_F(SettingsDlg, TextsFollowTheLanguageThroughTheWindowList) {
    // The list is static and outlives the fixture, so it is emptied here and again at the end,
    // leaving no entry for this test's dialogs.
    MMain::frms = {};
    MMain::frms[4] = &mixDlg;
    MMain::frms[5] = &stroboDlg;
    mixDlg.Show();
    for (int32_t offset : {4000, 12000, 0, 8000, 16000, 24000}) {
        SCOPED_TRACE(offset);
        M_Rc::rcOffset = offset;
        MMain::frms_setRcStr();
        EXPECT_EQ(qobject_cast<QGroupBox*>(mixDlg.controls().Item("fraBlend")->widget())->title(),
                  text(3227 + offset));
        // Counts up through the names below, from 3228 for lblBlendAlg to 3234 for lblColor, so
        // their order must match the table. With offset 4000, lblBlend is expected to show text
        // 7231.
        int32_t id = 3228;
        for (const char* name :
             {"lblBlendAlg", "lblSpeed", "UniLabel1", "lblBlend", "lblVid1", "lblVid2", "lblColor"})
            EXPECT_EQ(caption(mixDlg, name), text(id++ + offset)) << name;
        // This dialog was never shown in this test; being in the list is enough for its texts to
        // be set.
        EXPECT_EQ(caption(stroboDlg, "lblNumFraFill"), text(1028 + offset));
        EXPECT_EQ(caption(stroboDlg, "lblThreshold"), text(3236 + offset));
    }
    // The values and the caption bar are no texts of the table.
    mixDlg.cptFrm()->setCaption("Mix 3");
    // Runs the text update once more over a caption set by hand, which has to survive it.
    MMain::frms_setRcStr();
    EXPECT_EQ(mixDlg.cptFrm()->caption(), "Mix 3");
    EXPECT_EQ(mixDlg.lblBlendVal()->caption(), "0.5");
    MMain::frms = {};
}

} // namespace
