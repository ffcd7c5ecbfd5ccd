/*
 * Checks M_GUI's helpers on controls of a form: ids, searches in combos and lists, button
 * pictures, values set by the program, removal, and texts looked up from Tags. Results are read
 * back from the controls. Failures are expected as recorded message boxes that name the helper,
 * since the helpers report an error and return instead of throwing. The fixture starts each test
 * in English with the id counter at zero, so names and texts can be written out literally. The
 * last test joins the parts by building a window, switching its language, taking it apart and
 * building it again.
 */
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "resources/stringtable.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Controls deleted later stay in memory until this event is handled, and no event loop runs in
// these tests to do it. The null receiver means objects of any kind.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes the base id with the language offset already added: 4000 + 1911 is the English text for
// 1911.
QString text(int32_t absoluteId) {
    return rc::StringTable::builtIn().get(absoluteId).value_or("<missing>");
}

class Gui : public ::testing::Test {
protected:
    void SetUp() override {
        MRc::Init();
        M_GUI::Init();
        M_Rc::rcOffset = 4000;
    }
    void TearDown() override {
        M_Rc::rcOffset = 0;
        flushDeletes();
    }
    // The result is null if the progId makes a control of another class than T. Without a
    // container the control goes straight onto the form.
    template <class T> T* add(const char* progId, const QString& name, forms::Control* cont = nullptr) {
        return qobject_cast<T*>(frm.controls().Add(QString::fromLatin1(progId), name, cont));
    }
    forms::Form frm;
};

// The first id is "0" even after other tests took some, because SetUp calls Init.
TEST_F(Gui, GetIdCountsFromZero) {
    EXPECT_EQ(M_GUI::getId(), "0");
    EXPECT_EQ(M_GUI::getId(), "1");
    EXPECT_EQ(M_GUI::getId(), "2");
}

// Combo rows count from 0 and list rows from 1, but both searches give -1 for no match. They take
// the first match and respect case: with the rows a/1911, b/2930, a/2930 the number 2930 gives 1
// and "a" gives 0.
TEST_F(Gui, ComboAndListSearches) {
    auto* cbo = add<forms::UniCombo>("UniToolbox.UniCombo.10", "cbo");
    EXPECT_EQ(M_GUI::cboUni_rcNr2idx(cbo, 1911), -1);
    EXPECT_EQ(M_GUI::cboUni_str2idx(cbo, "a"), -1);
    M_GUI::cboUni_cboUni_addItem(cbo, "a", 1911);
    M_GUI::cboUni_cboUni_addItem(cbo, "b", 2930);
    M_GUI::cboUni_cboUni_addItem(cbo, "a", 2930);
    EXPECT_EQ(M_GUI::cboUni_rcNr2idx(cbo, 2930), 1);
    EXPECT_EQ(M_GUI::cboUni_str2idx(cbo, "a"), 0);
    EXPECT_EQ(M_GUI::cboUni_str2idx(cbo, "A"), -1);

    auto* lv = add<forms::UniListView>("UniToolbox.UniListView.10", "lv");
    for (const char* k : {"CHS", "DEU", "ENU"})
        lv->listItems().Add(k, k);
    EXPECT_EQ(M_GUI::lstItemsUni_key2idx(&lv->listItems(), "CHS"), 1);
    EXPECT_EQ(M_GUI::lstItemsUni_key2idx(&lv->listItems(), "ENU"), 3);
    EXPECT_EQ(M_GUI::lstItemsUni_key2idx(&lv->listItems(), "KOR"), -1);
    EXPECT_EQ(M_GUI::lstItemsUni_key2idx(&lv->listItems(), "enu"), -1);

    testsupport::ScopedMsgRecorder rec;
    EXPECT_EQ(M_GUI::cboUni_rcNr2idx(nullptr, 1), 0); // an error yields the default
    EXPECT_EQ(rec->boxes.size(), 1u);
}

// The three names are passed by reference and come back as full paths, so they are set again
// before each call. The backslash in the folder name must end up as a slash.
TEST_F(Gui, CheckButtonPictures) {
    const QString prog = testsupport::hermeticRoot() + "/prog-gui";
    QDir().mkpath(prog + "/Img/_32x32");
    for (const char* n : {"circle.ico", "circle_hot.ico", "circle_dis.ico"}) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::green);
        ASSERT_TRUE(img.save(prog + "/Img/_32x32/" + n, "ICO")) << n;
    }
    forms::setProgramFolderOverride(prog);
    auto* chk = add<forms::UniCheck>("UniToolboxVB.UniCheck", "chk");
    QString normal = "circle.ico", disabled = "circle_dis.ico", hot = "circle_hot.ico";
    M_GUI::chkUni_setPic(chk, "Img\\_32x32", normal, disabled, hot);
    EXPECT_EQ(normal, prog + "/Img/_32x32/circle.ico");
    EXPECT_FALSE(chk->pictureDisabled().isNull());

    // An empty disabled name clears that picture and still loads the other two.
    normal = "circle.ico", disabled = "", hot = "circle_hot.ico";
    // Cleared so that a hot picture seen afterwards must come from this call and not from the one
    // before.
    chk->setPictureHot(QPixmap());
    M_GUI::chkUni_setPic(chk, "Img\\_32x32", normal, disabled, hot);
    EXPECT_FALSE(chk->pictureNormal().isNull());
    EXPECT_TRUE(chk->pictureDisabled().isNull());
    EXPECT_FALSE(chk->pictureHot().isNull());
    EXPECT_EQ(disabled, "");

    // A missing file leaves the pictures after it unset.
    chk->setPictureHot(QPixmap());
    testsupport::ScopedMsgRecorder rec;
    // The pictures are loaded in the order normal, disabled, hot. The missing second one ends the
    // call, so the third stays empty.
    normal = "circle.ico", disabled = "missing.ico", hot = "circle_hot.ico";
    M_GUI::chkUni_setPic(chk, "Img\\_32x32", normal, disabled, hot);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_GUI.chkUni_setPic()\r\n"));
    EXPECT_TRUE(chk->pictureHot().isNull());
    // The override is global, so it is lifted for the tests that follow.
    forms::setProgramFolderOverride(std::nullopt);
}

// Setting a value raises Click just as a person's click does. The flag is up only during the
// first, so a handler can tell them apart: it sees true, then false. The click also turns the
// value from 1 back to 0.
TEST_F(Gui, SetValueRaisesTheGuardFlagForTheClickHandler) {
    auto* chk = add<forms::UniCheck>("UniToolboxVB.UniCheck", "chk");
    std::vector<bool> flagSeen;
    QObject::connect(chk, &forms::Control::Click, [&] { flagSeen.push_back(M_GUI::bChkUniSetValue); });
    M_GUI::chkUni_setValue(chk, 1);
    chk->userClick();
    EXPECT_EQ(flagSeen, std::vector<bool>({true, false}));
    EXPECT_FALSE(M_GUI::bChkUniSetValue);
    EXPECT_EQ(chk->value(), 0);

    testsupport::ScopedMsgRecorder rec;
    M_GUI::chkUni_setValue(chk, 7); // not a value of the button: reported, flag lowered again
    EXPECT_EQ(rec->boxes.size(), 1u);
    EXPECT_FALSE(M_GUI::bChkUniSetValue);
}

// The last argument decides whether a failure is silent. With true an unknown name and even a null
// form pass without a box; with false the unknown name is reported.
TEST_F(Gui, RemoveControlQuietOrLoud) {
    testsupport::ScopedMsgRecorder rec;
    M_GUI::frm_rmCtrl(&frm, "none", true);
    M_GUI::frm_rmCtrl(nullptr, "none", true);
    EXPECT_TRUE(rec->boxes.empty());
    M_GUI::frm_rmCtrl(&frm, "none", false);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_GUI.frm_rmCtrl()\r\nSource: "));
    frm.controls().Add("VB.Label", "lbl");
    M_GUI::frm_rmCtrl(&frm, "lbl", false);
    EXPECT_EQ(frm.controls().Count(), 0);
}

TEST_F(Gui, TextsFromTags) {
    testsupport::ScopedMsgRecorder rec;
    auto* btn = add<forms::UniButton>("UniToolbox.UniButton.10", "btn");
    btn->setTag("1911");
    M_GUI::ctrl_setRcStr(btn);
    EXPECT_EQ(btn->toolTipText(), "Open video"); // an empty caption takes the text as its tooltip
    EXPECT_EQ(btn->caption(), "");
    btn->setCaption("x");
    // Emptied to show that a button with a caption gets its text there and the tooltip is not
    // written as well.
    btn->setToolTipText("");
    M_GUI::ctrl_setRcStr(btn);
    EXPECT_EQ(btn->caption(), "Open video");
    EXPECT_EQ(btn->toolTipText(), "");

    auto* cbo = add<forms::UniCombo>("UniToolbox.UniCombo.10", "cbo");
    M_GUI::cboUni_cboUni_addItem(cbo, "keep", 0);
    M_GUI::cboUni_cboUni_addItem(cbo, "x", 1020);
    // A row's ItemData is its text id. Zero means no text to look up, so "keep" stays, while the
    // number 1020 survives the change and can serve the next language.
    M_GUI::cboUni_setRcStr(cbo);
    EXPECT_EQ(cbo->List(0), "keep");
    EXPECT_EQ(cbo->ItemData(0), 0);
    EXPECT_EQ(cbo->List(1), "Time");
    EXPECT_EQ(cbo->ItemData(1), 1020);
    EXPECT_TRUE(rec->boxes.empty());

    auto* lbl = add<forms::Label>("UniToolbox.UniLabel.10", "lbl");
    lbl->setTag("12a");
    M_GUI::ctrl_setRcStr(lbl); // a Tag that is not a number
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_GUI.ctrl_setRcStr()\r\n"));
    // A label is no menu, so this ends in the branch for unknown kinds, and the box names the
    // class it was given.
    M_GUI::mnu_setRcStr(lbl);
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_TRUE(rec->boxes[1].text.startsWith("ERROR\r\nM_GUI.mnu_setRcStr(): UniLabel: Else"));
}

// Ten controls of mixed kinds, named as the owners name them, re-captioned in two languages,
// removed in reverse order and added again under the same names.
TEST_F(Gui, WindowOfTenControls) {
    testsupport::ScopedMsgRecorder rec;
    frm.setTag("2930");
    QStringList names;
    // Each call takes the next id, so the name depends on the order in which build() asks: the
    // first is frmTest_picBg_0, the second frmTest_lblA_1.
    auto name = [&](const char* role) {
        names << QStringLiteral("frmTest") + QLatin1String(role) + M_GUI::getId();
        return names.back();
    };
    // Containers come before what they hold. The "-" captions send a text to the caption; the
    // picture box and the check button have none and get theirs as a tooltip.
    auto build = [&] {
        names.clear();
        auto* pic = add<forms::PictureBox>("VB.PictureBox", name("_picBg_"));
        pic->setTag("3249");
        auto* lbl = add<forms::Label>("VB.Label", name("_lblA_"), pic);
        lbl->setCaption("-");
        lbl->setTag("1020");
        auto* ulbl = add<forms::Label>("UniToolbox.UniLabel.10", name("_lblB_"));
        ulbl->setCaption("-");
        ulbl->setTag("1006");
        auto* chk = add<forms::UniCheck>("UniToolboxVB.UniCheck", name("_chkOpen_"), pic);
        chk->setTag("1911");
        auto* btn = add<forms::UniButton>("UniToolbox.UniButton.10", name("_btn_"));
        btn->setCaption("-");
        btn->setTag("3221");
        auto* fra = add<forms::UniFrame>("UniToolbox.UniFrame.10", name("_fra_"));
        fra->setCaption("-");
        fra->setTag("3222");
        auto* txt = add<forms::UniText>("UniToolbox.UniText.10", name("_txt_"), fra);
        txt->setTag("3001");
        auto* cbo = add<forms::UniCombo>("UniToolbox.UniCombo.10", name("_cbo_"), fra);
        M_GUI::cboUni_cboUni_addItem(cbo, "-", 3002);
        M_GUI::cboUni_cboUni_addItem(cbo, "-", 3003);
        auto* mnu = add<forms::UniMenu>("UniToolbox.UniMenu.10", name("_mnu_"));
        mnu->Menus().Add("frmTest_File", "File").Tag = "2930";
        mnu->Menus().Add("frmTest_File_Brd1", "-", "frmTest_File");
        auto* sld = add<forms::Slider>("MSComctlLib.Slider", name("_sld_"), pic);
        sld->setToolTipText("1.0");
        ASSERT_EQ(frm.controls().Count(), 10);
    };
    // Goes by position, from 0 for the picture box to 9 for the slider, so it depends on the order
    // in build().
    auto checkTexts = [&](int32_t off) {
        auto c = [&](int i) { return frm.controls().at(i); };
        EXPECT_EQ(frm.caption(), text(off + 2930));
        EXPECT_EQ(c(0)->toolTipText(), text(off + 3249));
        EXPECT_EQ(c(1)->get("Caption").toString(), text(off + 1020));
        EXPECT_EQ(c(2)->get("Caption").toString(), text(off + 1006));
        EXPECT_EQ(c(3)->toolTipText(), text(off + 1911));
        EXPECT_EQ(c(4)->get("Caption").toString(), text(off + 3221));
        EXPECT_EQ(c(5)->get("Caption").toString(), text(off + 3222));
        EXPECT_EQ(c(6)->get("Text").toString(), text(off + 3001));
        auto* cbo = qobject_cast<forms::UniCombo*>(c(7));
        EXPECT_EQ(cbo->List(0), text(off + 3002));
        EXPECT_EQ(cbo->List(1), text(off + 3003));
        EXPECT_EQ(cbo->ItemData(1), 3003);
        auto* mnu = qobject_cast<forms::UniMenu*>(c(8));
        EXPECT_EQ(mnu->Menus().Item("frmTest_File").Caption(), text(off + 2930));
        // The separator has no Tag, so its dash must survive.
        EXPECT_EQ(mnu->Menus().Item("frmTest_File_Brd1").Caption(), "-");
        EXPECT_EQ(c(9)->toolTipText(), "1.0"); // no Tag: untouched
    };

    build();
    const QStringList first = names;
    // Going back to 0 shows that Tags and ItemData outlast a change of language; a text replaced
    // for good would fail in the third round.
    for (int32_t off : {0, 4000, 0}) {
        M_Rc::rcOffset = off;
        M_GUI::frm_setRcStr(&frm);
        checkTexts(off);
    }
    // If both languages had the same text, the loop above would prove nothing.
    EXPECT_NE(text(2930), text(4000 + 2930));

    // Reverse order removes children before their containers: the combo and the text box go before
    // the frame that holds them.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        M_GUI::frm_rmCtrl(&frm, names[i], false);
    EXPECT_EQ(frm.controls().Count(), 0);
    // The old controls have to be really gone before their names are used again.
    flushDeletes();

    // The same names again (as after an unload and a new load with a reset counter).
    M_GUI::Init();
    build();
    // The numbers start from 0 again because of the Init call before build().
    EXPECT_EQ(names, QStringList({"frmTest_picBg_0", "frmTest_lblA_1", "frmTest_lblB_2", "frmTest_chkOpen_3",
                                  "frmTest_btn_4", "frmTest_fra_5", "frmTest_txt_6", "frmTest_cbo_7",
                                  "frmTest_mnu_8", "frmTest_sld_9"}));
    EXPECT_EQ(names, first);
    M_Rc::rcOffset = 4000;
    M_GUI::frm_setRcStr(&frm);
    checkTexts(4000);
    EXPECT_TRUE(rec->boxes.empty());
}

} // namespace
