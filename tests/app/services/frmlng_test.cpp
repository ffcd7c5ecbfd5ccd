// The language dialog: it marks the current language, writes the chosen one's locale id and
// re-captions every window in it, and leaves everything as it was when nothing changes.
#include "app/services/frmlng.h"
#include "app/services/m_gui.h"
#include "app/services/m_ini.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "platform/forms/kinds.h"
#include "resources/stringtable.h"
#include "tests/components/vxavi/writefixture.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/fullfs.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/textfit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Takes the full id, which is a text's base id plus the language's offset: 1601 in English is
// 5601. A missing entry gives a text that no caption should equal, so it shows in the failure
// message.
QString text(int32_t absoluteId) {
    return rc::StringTable::builtIn().get(absoluteId).value_or("<missing>");
}

// A window of the program as the language change sees it: texts from its tags.
class TestWindow : public forms::Form {
    Q_OBJECT
public:
    // The captions start as "x", so one that is never rewritten can't pass. The check button is
    // left without a caption because its text must arrive in the tooltip.
    TestWindow() {
        setTag(QStringLiteral("1601"));
        auto* b = qobject_cast<forms::UniButton*>(controls().Add("UniToolbox.UniButton.10", "btn"));
        b->setTag(QStringLiteral("2907"));
        b->setCaption("x");
        auto* l = qobject_cast<forms::Label*>(controls().Add("UniToolbox.UniLabel.10", "lbl"));
        l->setTag(QStringLiteral("3236"));
        l->setCaption("x");
        auto* mnu = qobject_cast<forms::UniMenu*>(controls().Add("UniToolbox.UniMenu.10", "mnu"));
        mnu->Menus().Add("opt", "x").Tag = QStringLiteral("1601");
        mnu->Menus().Add("lng", "x", "opt").Tag = QStringLiteral("1614");
        // A toolbar button without a caption carries its text as its tooltip.
        controls().Add("UniToolboxVB.UniCheck", "chk")->setTag(QStringLiteral("2805"));
    }
    QString menu(const char* key) {
        return qobject_cast<forms::UniMenu*>(controls().Item("mnu"))->Menus().Item(key).Caption();
    }
    // Q_INVOKABLE makes both callable by name through the meta object, so a caller needs to know
    // only that it has a form. The resize merely counts, which lets the tests see how often a
    // language change reached this window.
    Q_INVOKABLE void ctrls_setRcStr() { M_GUI::frm_setRcStr(this); }
    Q_INVOKABLE void ctrls_resize() { ++resized; }
    int resized = 0;
};

// Ties a list key to the two numbers a language goes by: the offset added to text ids while the
// program runs, and the locale id kept in the ini file.
struct Lang {
    const char* code;
    int32_t offset;
    int32_t lcid;
};
// The order matters twice. It is the order expected of the rows in the dialog, and it makes each
// step of the apply test a real change, beginning from English and ending with offset 8000.
const Lang kLangs[] = {{"CHS", 12000, 2052}, {"DEU", 0, 1031},     {"ENU", 4000, 1033},
                       {"FRA", 16000, 1036}, {"ESP", 24000, 1034}, {"PTG", 8000, 2070}};

// Starts each test in English with an ini file that says so, and registers a plain window and the
// dialog itself as the program's windows, so both can be seen to follow a change.
class FrmLng : public ::testing::Test {
protected:
    void SetUp() override {
        MRc::Init();
        M_GUI::Init();
        M_Rc::rcOffset = 4000;
        // Numbered folders keep one test's ini file, or the folder put in its place, away from the
        // next test.
        static int n = 0;
        const QString dir = testsupport::hermeticRoot() + QStringLiteral("/frmlng%1").arg(++n);
        QDir().mkpath(dir);
        MMain::iniFile = dir + QStringLiteral("/velmora.ini");
        writeIni("[Settings]\nLCID=1033\n");
        MMain::frms = {};
        MMain::frms[0] = &main;
        MMain::frms[2] = &dlg;
    }
    // The window table is emptied first, as it points at members that are about to be destroyed.
    // The reload of Qt's texts goes by rcOffset, so it has to stand between the two assignments:
    // 4000 for English, then 0 as the value left to other tests.
    void TearDown() override {
        MMain::frms = {};
        // Qt's own texts back to English for the tests that follow.
        M_Rc::rcOffset = 4000;
        M_Rc::qtTr_load();
        M_Rc::rcOffset = 0;
    }
    void writeIni(const QByteArray& content) {
        QFile f(MMain::iniFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray readIni() const {
        QFile f(MMain::iniFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The default -1 is no language's id, so a missing entry or file can't match an expected one.
    int32_t lcid() const { return M_Ini::num_get("Settings", "LCID", -1, MMain::iniFile); }
    // Marks the row as a person would, without applying anything; that takes Apply or OK. Rows
    // count from 1, and an unknown code leaves the selection as it was.
    void choose(const QString& code) {
        forms::ListItems& items = dlg.lvwLng()->listItems();
        for (int i = 1; i <= items.Count(); ++i)
            if (items.Item(i).Key() == code)
                items.Item(i).setSelected(true);
    }
    QString selectedKey() {
        forms::ListItem* it = dlg.lvwLng()->SelectedItem();
        return it ? it->Key() : QStringLiteral("<none>");
    }

    // Declared before the windows, so it is made first and destroyed last, and a box raised while
    // they are built or torn down is still recorded.
    testsupport::ScopedMsgRecorder rec;
    TestWindow main;
    frmLng dlg;
};

TEST_F(FrmLng, ListsSixLanguagesWithFlagsAndMarksTheCurrentOne) {
    for (const Lang& l : kLangs) {
        SCOPED_TRACE(l.code);
        // Set before Load, because the dialog marks the row and takes its texts for the offset it
        // finds while loading.
        M_Rc::rcOffset = l.offset;
        dlg.Load();
        forms::ListItems& items = dlg.lvwLng()->listItems();
        ASSERT_EQ(items.Count(), 6);
        for (int i = 1; i <= 6; ++i) {
            const Lang& row = kLangs[i - 1];
            forms::ListItem& it = items.Item(i);
            EXPECT_EQ(it.Key(), row.code);
            EXPECT_EQ(it.Text(), row.code);
            EXPECT_EQ(it.Icon, it.SmallIcon);
            const QPixmap flag = dlg.imlCountries()->picture(it.Icon);
            EXPECT_EQ(flag.size(), QSize(32, 32)) << "picture " << it.Icon;
            // The list widget counts from 0 and listItems() from 1, so row i has item i - 1.
            EXPECT_FALSE(dlg.lvwLng()->list().item(i - 1)->icon().isNull());
        }
        EXPECT_EQ(selectedKey(), l.code);
        EXPECT_EQ(dlg.windowTitle(), text(1601 + l.offset));
        EXPECT_EQ(dlg.cptForm()->caption(), text(1614 + l.offset));
        EXPECT_EQ(dlg.btnApply()->caption(), text(2805 + l.offset));
        dlg.btnCancel()->userClick();
        EXPECT_FALSE(dlg.loaded());
        // The rows must be gone after closing, or the next Load in this loop would find six
        // already there and end with twelve.
        EXPECT_EQ(items.Count(), 0);
    }
    // Six different flags.
    QList<QImage> seen;
    // These are the flags' places in the image list. Comparing each picture with the ones before
    // it shows that all six differ, where the size check above would also pass six copies of one.
    for (int idx : {22, 10, 6, 8, 24, 19}) {
        const QImage img = dlg.imlCountries()->picture(idx).toImage();
        EXPECT_FALSE(seen.contains(img)) << idx;
        seen << img;
    }
    EXPECT_TRUE(rec->boxes.empty());
}

// Besides the six offered languages this takes 20000, for which the dialog also shows its note, so
// that layout is measured too. The cut texts are joined and compared with an empty string, which
// makes a failure print them.
TEST_F(FrmLng, EveryLanguagesTextsFitWhole) {
    for (int32_t offset : {0, 4000, 8000, 12000, 16000, 24000, 20000}) {
        SCOPED_TRACE(offset);
        M_Rc::rcOffset = offset;
        dlg.Load();
        EXPECT_EQ(testsupport::cutTexts(dlg).join('\n').toStdString(), "");
        dlg.btnCancel()->userClick();
    }
}

TEST_F(FrmLng, OkWithoutAChangeWritesNothing) {
    // Carriage returns and a remark after the value are details that a rewrite could lose, so
    // comparing the bytes shows more than reading the number back.
    writeIni("[Settings]\r\nLCID=1033 ; kept as it is\r\n");
    const QByteArray before = readIni();
    dlg.Load();
    dlg.btnOk()->userClick();
    EXPECT_EQ(readIni(), before);
    EXPECT_EQ(M_Rc::rcOffset, 4000);
    EXPECT_EQ(main.resized, 0);
    EXPECT_FALSE(dlg.loaded());
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(FrmLng, ApplyInEveryLanguageWritesItsLcidAndRecaptionsEveryWindow) {
    dlg.Load();
    // From English through all six, each one different from the one before.
    for (const Lang& l : kLangs) {
        SCOPED_TRACE(l.code);
        choose(l.code);
        dlg.btnApply()->userClick();
        EXPECT_EQ(lcid(), l.lcid);
        EXPECT_EQ(M_Rc::rcOffset, l.offset);
        EXPECT_EQ(main.windowTitle(), text(1601 + l.offset));
        EXPECT_EQ(qobject_cast<forms::UniButton*>(main.controls().Item("btn"))->caption(),
                  text(2907 + l.offset));
        EXPECT_EQ(qobject_cast<forms::Label*>(main.controls().Item("lbl"))->caption(), text(3236 + l.offset));
        EXPECT_EQ(main.menu("opt"), text(1601 + l.offset));
        EXPECT_EQ(main.menu("lng"), text(1614 + l.offset));
        EXPECT_EQ(main.controls().Item("chk")->toolTipText(), text(2805 + l.offset));
        // The dialog itself follows and stays open, its choice still marked.
        EXPECT_EQ(dlg.btnOk()->caption(), text(1302 + l.offset));
        EXPECT_EQ(dlg.btnCancel()->caption(), text(2907 + l.offset));
        EXPECT_EQ(dlg.cptForm()->caption(), text(1614 + l.offset));
        EXPECT_TRUE(dlg.loaded());
        EXPECT_EQ(selectedKey(), l.code);
    }
    // One resize for each of the six changes, so no window was handled twice.
    EXPECT_EQ(main.resized, 6);
    // Back to English with OK closes the dialog.
    ASSERT_EQ(M_Rc::rcOffset, 8000);
    choose("ENU");
    dlg.btnOk()->userClick();
    EXPECT_EQ(lcid(), 1033);
    // A literal here, as text() alone would also agree with a table that held the wrong words.
    EXPECT_EQ(main.windowTitle(), "Options");
    EXPECT_FALSE(dlg.loaded());
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// A choice that is only marked lives as long as the open dialog: neither the ini file nor the
// offset may take it over, and the next Load starts from the current language again.
TEST_F(FrmLng, CancelKeepsTheLanguage) {
    dlg.Load();
    choose("FRA");
    dlg.btnCancel()->userClick();
    EXPECT_EQ(lcid(), 1033);
    EXPECT_EQ(M_Rc::rcOffset, 4000);
    EXPECT_FALSE(dlg.loaded());
    // Opened again, it marks the current language, not the one chosen before.
    dlg.Load();
    EXPECT_EQ(selectedKey(), "ENU");
    // Escape from the list is Cancel, Enter is OK.
    choose("ESP");
    // Sent to the inner list widget, which has the keys first while a person moves through the
    // rows. The dialog has to act on them even so.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg.lvwLng()->list(), &esc);
    EXPECT_FALSE(dlg.loaded());
    EXPECT_EQ(lcid(), 1033);
    dlg.Load();
    choose("ESP");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg.lvwLng()->list(), &enter);
    EXPECT_FALSE(dlg.loaded());
    EXPECT_EQ(lcid(), 1034);
}

// With such an offset no row matches, so nothing is selected and both buttons have nothing to
// apply. Apply leaves the dialog open and OK closes it, but the ini file keeps its 1033 and the
// offset stays 20000 or 28000.
TEST_F(FrmLng, ALanguageNotOfferedOpensUnselectedWithANoteAndOkChangesNothing) {
    for (int32_t offset : {20000, 28000}) { // Korean, Thai
        SCOPED_TRACE(offset);
        M_Rc::rcOffset = offset;
        const QByteArray before = readIni();
        dlg.Load();
        EXPECT_EQ(selectedKey(), "<none>");
        EXPECT_EQ(dlg.lvwLng()->listItems().Count(), 6);
        // Their blocks hold no texts: the note is the English one.
        EXPECT_TRUE(dlg.lblNote()->visible());
        // Id 3300 in the English block, 7300, whatever the current offset is.
        EXPECT_EQ(dlg.lblNote()->caption(), text(3300 + 4000));
        // The note has to lie within the dialog and cover neither the list nor the OK button.
        const QRect note = dlg.lblNote()->widget()->geometry();
        EXPECT_TRUE(dlg.rect().contains(note));
        EXPECT_FALSE(note.intersects(dlg.lvwLng()->widget()->geometry()));
        EXPECT_FALSE(note.intersects(dlg.btnOk()->widget()->geometry()));
        dlg.btnApply()->userClick();
        EXPECT_TRUE(dlg.loaded());
        dlg.btnOk()->userClick();
        EXPECT_FALSE(dlg.loaded());
        EXPECT_EQ(readIni(), before);
        EXPECT_EQ(M_Rc::rcOffset, offset);
        EXPECT_EQ(main.resized, 0);
    }
    // An offered language shows no note.
    M_Rc::rcOffset = 4000;
    dlg.Load();
    EXPECT_FALSE(dlg.lblNote()->visible());
    dlg.btnCancel()->userClick();
    // Adds one failure per box with its text, which tells more than a wrong count would.
    for (const auto& b : rec->boxes)
        ADD_FAILURE() << b.text.toStdString();
}

// The note speaks of the current language: once an offered one is applied it goes, and the buttons
// move up into its room.
TEST_F(FrmLng, TheNoteGoesOnceAnOfferedLanguageIsApplied) {
    M_Rc::rcOffset = 20000; // Korean
    dlg.Load();
    ASSERT_TRUE(dlg.lblNote()->visible());
    // Kept to compare with the height after Apply, which must be smaller once the note has gone.
    const int withNote = dlg.height();
    choose("FRA");
    dlg.btnApply()->userClick();
    EXPECT_EQ(M_Rc::rcOffset, 16000);
    EXPECT_EQ(lcid(), 1036);
    EXPECT_FALSE(dlg.lblNote()->visible());
    const int without = dlg.height();
    EXPECT_LT(without, withNote);
    // The dialog must not shrink past its buttons.
    EXPECT_TRUE(dlg.rect().contains(dlg.btnApply()->widget()->geometry()));
    // Opened again it has none either.
    dlg.btnCancel()->userClick();
    dlg.Load();
    EXPECT_FALSE(dlg.lblNote()->visible());
    // Losing the note while open and opening without one have to lead to the same layout.
    EXPECT_EQ(dlg.height(), without);
    dlg.btnCancel()->userClick();
    EXPECT_TRUE(rec->boxes.empty());
}

// A choice the configuration file cannot keep is still applied, and the person is told so in the
// language just chosen, with the file and why.
TEST_F(FrmLng, ALanguageThatCannotBeKeptIsSaidInIt) {
    ASSERT_TRUE(QFile::remove(MMain::iniFile));
    // A folder under the file's name can't be opened for writing whatever rights the user has, so
    // this also holds for a run with full rights.
    ASSERT_TRUE(QDir().mkdir(MMain::iniFile)); // a folder where the file should be
    dlg.Load();
    choose("ESP");
    dlg.btnApply()->userClick();
    // The language changes first for the running program, and the failed save does not take it
    // back. The box therefore has to be in Spanish already.
    EXPECT_EQ(M_Rc::rcOffset, 24000);
    EXPECT_EQ(dlg.btnApply()->caption(), text(2805 + 24000));
    EXPECT_EQ(main.windowTitle(), text(1601 + 24000));
    ASSERT_EQ(rec->boxes.size(), 1u);
    // The whole text is compared: what can't be kept, then on a new line the path and the reason.
    EXPECT_EQ(rec->boxes[0].text, "No se pueden guardar ajustes como el idioma.\n" + MMain::iniFile +
                                      ": no es un archivo normal");
    EXPECT_EQ(rec->boxes[0].style, 48);
    EXPECT_TRUE(QFileInfo(MMain::iniFile).isDir());
    dlg.btnCancel()->userClick();
    // Works only on an empty folder, which it is if nothing was written into it.
    QDir().rmdir(MMain::iniFile);
}

// A write of the settings that fails part way (a full disk, a file size limit) used to leave an empty
// file: it leaves the file as it was, and the person hears why, once, in the language just chosen.
TEST_F(FrmLng, ASettingsWriteThatFailsKeepsTheFileAndSaysWhyInTheNewLanguage) {
    // These 21 bytes must survive both failures, a size limit and a full disk.
    const QByteArray old = "[Settings]\nLCID=1033\n";
    {
        SCOPED_TRACE("file size limit");
        writeIni(old);
        dlg.Load();
        choose("ESP");
        {
            // Far below the 21 bytes of even the old content, so the write has to break off. The
            // inner block confines the limit to the click, and the checks after it run without
            // one.
            writefixture::FileSizeLimit limit(8);
            ASSERT_TRUE(limit.ok());
            dlg.btnApply()->userClick();
        }
        EXPECT_EQ(M_Rc::rcOffset, 24000);
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text, "No se pueden guardar ajustes como el idioma.\n" + MMain::iniFile +
                                          ": El archivo supera el tamaño que permite el sistema.");
        EXPECT_EQ(readIni(), old);
        dlg.btnCancel()->userClick();
        // The second part counts its boxes from zero again.
        rec->boxes.clear();
    }
    {
        SCOPED_TRACE("full disk");
        testsupport::FullFileSystem fs(64 * 1024);
        // Where such a file system can't be set up, the rest is skipped. The size limit part has
        // already run by then.
        if (!fs.ok())
            GTEST_SKIP() << fs.why().toStdString();
        MMain::iniFile = fs.path() + "/velmora.ini";
        // Written before the disk is filled, as there would be no room for it afterwards.
        writeIni(old);
        ASSERT_TRUE(fs.fill());
        // The first part left Spanish in force. Back in English, German is a real change and would
        // be written.
        M_Rc::rcOffset = 4000;
        dlg.Load();
        choose("DEU");
        dlg.btnApply()->userClick();
        EXPECT_EQ(M_Rc::rcOffset, 0);
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text,
                  QString::fromUtf8("Einstellungen wie die Sprache können nicht gespeichert "
                                    "werden.\n") +
                      MMain::iniFile + QString::fromUtf8(": Der Datenträger ist voll."));
        EXPECT_EQ(readIni(), old);
        // Hidden files are listed too, so a partly written temporary file left next to the
        // settings would be found under any name.
        EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"filler", "velmora.ini"}));
        dlg.btnCancel()->userClick();
    }
}

// Qt's own texts, as its standard buttons and its file dialog show them.
QStringList qtTexts() {
    // Both dialogs are built anew on each call and never shown, so their texts are those of the
    // translation in force at that moment.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QFileDialog files;
    // Needed for the lookup below: only Qt's own file dialog has this label as a child, a native
    // one has none.
    files.setOption(QFileDialog::DontUseNativeDialog);
    const auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            box.button(QMessageBox::Cancel)->text(), lookIn ? lookIn->text() : QStringLiteral("<none>")};
}

// English comes last, so each step is a change and the way back from a translation is covered too.
// The ampersands in the expected texts mark the shortcut letters.
TEST_F(FrmLng, QtsOwnButtonsAndDialogsSpeakTheChosenLanguage) {
    struct Case {
        const char* code;
        QStringList texts;
    };
    const Case cases[] = {
        {"DEU", {"&Ja", "&Nein", "Abbrechen", "Suchen in:"}},
        {"PTG", {"&Sim", "&Não", "Cancelar", "Procurar em:"}},
        {"FRA", {"&Oui", "&Non", "Annuler", "Voir dans :"}},
        {"ESP", {"&Sí", "&No", "Cancelar", "Ver en:"}},
        {"CHS", {"是(&Y)", "否(&N)", "取消", "查找范围："}},
        {"ENU", {"&Yes", "&No", "Cancel", "Look in:"}},
    };
    dlg.Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        choose(c.code);
        dlg.btnApply()->userClick();
        EXPECT_EQ(qtTexts().join('|').toStdString(), c.texts.join('|').toStdString());
    }
    // The program's own texts stay those of its table.
    EXPECT_EQ(dlg.btnCancel()->caption(), text(2907 + 4000));
    dlg.btnCancel()->userClick();
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(FrmLng, OpensModallyOverItsOwnerThroughThePresenter) {
    testsupport::ScopedFakeDialogs dialogs;
    // The queued function plays the person: it runs while the dialog is modal, inside showModal,
    // so the choice and the click happen at the point where a real dialog would wait.
    dialogs->modalAnswers.push_back([this](QWidget& w) {
        EXPECT_EQ(&w, &dlg);
        EXPECT_EQ(selectedKey(), "ENU");
        choose("PTG");
        dlg.btnOk()->userClick();
    });
    dlg.showModal(&main);
    ASSERT_EQ(dialogs->modalWindows.size(), 1u);
    // The second part of the record is the owner the dialog was opened over.
    EXPECT_EQ(dialogs->modalWindows[0].second, &main);
    EXPECT_EQ(lcid(), 2070);
    EXPECT_EQ(main.windowTitle(), text(1601 + 8000));
    EXPECT_FALSE(dlg.loaded());

    // Closed without a button: unloaded, nothing applied.
    dialogs->modalAnswers.push_back([this](QWidget&) { choose("DEU"); });
    dlg.showModal(&main);
    // Still Portuguese from the first round: marking German without a button had no effect.
    EXPECT_EQ(lcid(), 2070);
    EXPECT_FALSE(dlg.loaded());
    EXPECT_TRUE(rec->boxes.empty());
}

} // namespace

#include "frmlng_test.moc"
