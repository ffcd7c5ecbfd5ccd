#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "components/measure/interfaces.h"
#include "platform/com/factory.h"
#include "platform/win/folders.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test gets its own three root folders.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        m_base = testsupport::hermeticRoot() + QStringLiteral("/startup%1").arg(++n);
        for (auto [csidl, sub] :
             {std::pair{win::CSIDL_COMMON_APPDATA, "common"}, std::pair{win::CSIDL_APPDATA, "roaming"},
              std::pair{win::CSIDL_LOCAL_APPDATA, "local"}}) {
            QDir().mkpath(m_base + "/" + sub);
            win::setSpecialFolderOverride(csidl, m_base + "/" + sub);
        }
        measure::registerMeasureClasses();
        M_Rc::rcOffset = 0; // as at program start
        MMain::iniFile.clear();
        MMain::frms = {};
        MMain::frmsFactory = {};
    }
    void TearDown() override {
        for (int c : {win::CSIDL_COMMON_APPDATA, win::CSIDL_APPDATA, win::CSIDL_LOCAL_APPDATA})
            win::setSpecialFolderOverride(c, std::nullopt);
        qputenv("LANG", "en_US.UTF-8");
        for (auto& f : MMain::frms)
            delete f.data();
        MMain::vxData = {};
    }
    QString ini() const { return m_base + "/roaming/Vexa/Velmora/velmora.ini"; }
    void writeIni(const QByteArray& content) {
        QDir().mkpath(m_base + "/roaming/Vexa/Velmora");
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString m_base;
};

TEST_F(Startup, FirstStartCreatesFoldersAndTwoLineIni) {
    testsupport::ScopedMsgRecorder rec;
    qputenv("LANG", "de_DE.UTF-8");
    ASSERT_TRUE(MMain::Init());
    for (const char* sub : {"common", "roaming", "local"})
        EXPECT_TRUE(QFileInfo(m_base + "/" + sub + "/Vexa/Velmora").isDir()) << sub;
    EXPECT_EQ(readFile(ini()), "[Settings]\nLCID=1031\n");
    EXPECT_EQ(MMain::iniFile, ini());
    EXPECT_EQ(M_Rc::rcOffset, 0);
    EXPECT_EQ(MMain::drwColorDefault, 0x80FFFF);
    EXPECT_TRUE(MMain::vxData);
    EXPECT_EQ(MMain::dirTmp.back(), QLatin1Char('/'));
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(Startup, ExistingIniIsNeverRewritten) {
    testsupport::ScopedMsgRecorder rec;
    writeIni("[Settings]\n; no key here\n");
    const auto before = QFileInfo(ini()).lastModified();
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(readFile(ini()), "[Settings]\n; no key here\n");
    EXPECT_EQ(QFileInfo(ini()).lastModified(), before);
    EXPECT_EQ(M_Rc::rcOffset, 4000); // LANG=en_US: the default locale id
}

struct LcidCase {
    QByteArray ini;
    int32_t offset;
};

TEST_F(Startup, LanguageFromIni) {
    const LcidCase cases[] = {
        {"[Settings]\nLCID=1036\n", 16000}, // French
        {"[Settings]\nLCID=1042\n", 20000}, // Korean offset
        {"[Settings]\nLCID=3082\n", 4000},  // no entry of its own
        {"[Settings]\nLCID=abc\n", 4000},   // not a number reads 0
        {"[SETTINGS]\nlcid=2052\n", 12000}, // case-insensitive
        {"\x00\x01\xff garbage\n", 4000},   // corrupt: the default
    };
    for (const auto& c : cases) {
        testsupport::ScopedMsgRecorder rec;
        writeIni(c.ini);
        ASSERT_TRUE(MMain::Init());
        EXPECT_EQ(M_Rc::rcOffset, c.offset) << c.ini.toStdString();
        EXPECT_TRUE(rec->boxes.empty());
    }
}

TEST_F(Startup, FrenchTextsAndKoreanFallsBackToEnglishWithoutBoxes) {
    testsupport::ScopedMsgRecorder rec;
    writeIni("[Settings]\nLCID=1036\n");
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(M_Rc::getRcStr(3249), "Voulez-vous vraiment quitter ?");
    writeIni("[Settings]\nLCID=1042\n");
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(M_Rc::getRcStr(3249), "Do you really want to exit?");
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(Startup, UnreadableIniGivesDefaultLanguage) {
    testsupport::ScopedMsgRecorder rec;
    writeIni("[Settings]\nLCID=1036\n");
    QFile::setPermissions(ini(), {});
    qputenv("LANG", "es_ES.UTF-8");
    ASSERT_TRUE(MMain::Init());
    QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (M_Rc::rcOffset == 16000)
        GTEST_SKIP() << "running with permission override";
    EXPECT_EQ(M_Rc::rcOffset, 24000);
}

TEST_F(Startup, MissingCommonFolderStopsBeforeAnyFolderIsCreated) {
    testsupport::ScopedMsgRecorder rec;
    win::setSpecialFolderOverride(win::CSIDL_COMMON_APPDATA, QString());
    MMain::frmsFactory[0] = [] { return new QLabel; };
    EXPECT_FALSE(MMain::Main());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              QString::fromUtf8("Verzeichnis kann nicht initialisiert werden: CSIDL_COMMON_APPDATA"));
    EXPECT_EQ(rec->boxes[0].style, 16);
    EXPECT_EQ(rec->boxes[0].title, "Velmora");
    EXPECT_FALSE(QFileInfo(m_base + "/roaming/Vexa").exists());
    EXPECT_FALSE(MMain::frms[0]); // no window
}

TEST_F(Startup, MissingDataLibraryStopsStartUp) {
    testsupport::ScopedMsgRecorder rec;
    com::revokeClass(measure::CLSID_DataFactory);
    EXPECT_FALSE(MMain::Init());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nMMain.vars_init()\r\nSource: VEXAData\r\n"));
    EXPECT_FALSE(QFileInfo(m_base + "/roaming/Vexa").exists());
}

TEST_F(Startup, UncreatableIniReportsAndStartsInDefaultLanguage) {
    testsupport::ScopedMsgRecorder rec;
    QDir().mkpath(m_base + "/roaming/Vexa/Velmora/velmora.ini"); // a folder where the file should be
    qputenv("LANG", "fr_FR.UTF-8");
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(M_Rc::rcOffset, 16000);
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_File.createIniFile()\r\nSource: "));
    EXPECT_TRUE(rec->boxes[1].text.startsWith("ERROR\r\nMMain.iniFile_create()\r\n"));
}

TEST_F(Startup, MainShowsTheMainWindowAndCountsControlsFromZero) {
    testsupport::ScopedMsgRecorder rec;
    MMain::frmsFactory[0] = [] { return new QLabel; };
    ASSERT_TRUE(MMain::Main());
    ASSERT_TRUE(MMain::frms[0]);
    EXPECT_TRUE(qobject_cast<QWidget*>(MMain::frms[0].data())->isVisible());
    EXPECT_EQ(M_GUI::getId(), "0");
    EXPECT_EQ(M_GUI::getId(), "1");
    EXPECT_EQ(M_GUI::getId(), "2");
}

} // namespace
