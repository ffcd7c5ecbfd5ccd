/*
 * Runs start-up in throwaway folders and checks the language it picks, the folders and files it
 * makes or leaves alone, and the message boxes it shows. The fixture redirects the three special
 * folders and resets the globals; a test then prepares the ini file, LANG or the component store,
 * calls MMain::Init() or MMain::Main() and reads the recorded boxes. A recorder has to exist
 * before the call whose boxes it counts. Offset, windows, environment and store path belong to the
 * whole process, so what a test changes must be put back. The last test starts the real program as
 * a child process instead.
 */
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "components/measure/interfaces.h"
#include "platform/com/factory.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"
#include "tests/support/fullfs.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the marker "<missing>", so a comparison can tell it from an
// empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test gets its own three root folders.
class Startup : public ::testing::Test {
protected:
    // The static counter lives as long as the process, so the first test works in startup1, the
    // next in startup2, and none sees the files of another.
    void SetUp() override {
        static int n = 0;
        m_base = testsupport::hermeticRoot() + QStringLiteral("/startup%1").arg(++n);
        for (auto [csidl, sub] :
             {std::pair{win::CSIDL_COMMON_APPDATA, "common"}, std::pair{win::CSIDL_APPDATA, "roaming"},
              std::pair{win::CSIDL_LOCAL_APPDATA, "local"}}) {
            // Makes just the root itself. The Vexa/Velmora folders below it are left to start-up,
            // whose work the tests check.
            QDir().mkpath(m_base + "/" + sub);
            win::setSpecialFolderOverride(csidl, m_base + "/" + sub);
        }
        // Repeated for each test because one of them revokes the data factory class, and the tests
        // after it need it back.
        measure::registerMeasureClasses();
        M_Rc::rcOffset = 0; // as at program start
        MMain::iniFile.clear();
        MMain::frms = {};
        MMain::frmsFactory = {};
    }
    void TearDown() override {
        // std::nullopt takes the override away, while the null path used in a test below keeps an
        // override that names no folder.
        for (int c : {win::CSIDL_COMMON_APPDATA, win::CSIDL_APPDATA, win::CSIDL_LOCAL_APPDATA})
            win::setSpecialFolderOverride(c, std::nullopt);
        qputenv("LANG", "en_US.UTF-8");
        // Qt's own texts back to English for the tests that follow.
        M_Rc::rcOffset = 4000;
        // Loads the translation for the offset set just before, so it has to come before the
        // offset returns to 0.
        M_Rc::qtTr_load();
        M_Rc::rcOffset = 0;
        // Windows made through frmsFactory have no other owner here. An empty slot gives a null
        // pointer, which delete accepts.
        for (auto& f : MMain::frms)
            delete f.data();
        MMain::vxData = {};
    }
    QString ini() const { return m_base + "/roaming/Vexa/Velmora/velmora.ini"; }
    // A failed ASSERT in here leaves this helper, not the test that called it. The file is closed
    // on return, so the content is on disk before start-up reads it.
    void writeIni(const QByteArray& content) {
        QDir().mkpath(m_base + "/roaming/Vexa/Velmora");
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString m_base;
};

// With no ini file the language comes from LANG: de_DE becomes locale id 1031, which is written to
// the new file and gives offset 0.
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
    // The time stamp is compared as well as the content, since a rewrite with the same bytes would
    // pass the content check alone.
    const auto before = QFileInfo(ini()).lastModified();
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(readFile(ini()), "[Settings]\n; no key here\n");
    EXPECT_EQ(QFileInfo(ini()).lastModified(), before);
    EXPECT_EQ(M_Rc::rcOffset, 4000); // LANG=en_US: the default locale id
}

// The content is kept as bytes and written unchanged, without a text conversion.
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
    // Init() runs again and again in one process, so a value left from the case before would show:
    // 3082 must give 4000 although 1042 has just set 20000.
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
    // Builds a new box at each call, so the button gets its label from the translation that the
    // latest Init() loaded.
    const auto yes = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    };
    writeIni("[Settings]\nLCID=1036\n");
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(M_Rc::getRcStr(3249), "Voulez-vous vraiment quitter ?");
    EXPECT_EQ(yes(), "&Oui"); // Qt's own buttons speak it too
    writeIni("[Settings]\nLCID=1042\n");
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(M_Rc::getRcStr(3249), "Do you really want to exit?");
    // Also shows that the second Init() replaced the French button texts. Korean has an offset of
    // its own, 20000, but its texts and buttons come out in English.
    EXPECT_EQ(yes(), "&Yes");
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(Startup, AComponentStoreThatCannotBeReadIsSaidOnceAndKept) {
    const QString store = m_base + "/roaming/Vexa/registry.tsv";
    win::reg::setStorePath(store);
    // A failed ASSERT returns from the test at once, so a guard resets the store path instead of a
    // last statement that might not be reached.
    const auto back = qScopeGuard([] { win::reg::setStorePath(QString()); });
    QDir().mkpath(m_base + "/roaming/Vexa");
    // Fixes the language, because the box texts below are compared word for word.
    writeIni("[Settings]\nLCID=1033\n");
    {
        SCOPED_TRACE("larger than the store's limit");
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("HKEY_CURRENT_USER\\Software\tname\tvalue\n");
        // One byte over the limit: 64 * 1024 * 1024 is 67108864, and the file gets 67108865.
        // Growing it keeps the line already written, which is looked for again at the end of the
        // block.
        ASSERT_TRUE(f.resize(64 * 1024 * 1024 + 1)); // sparse: quick to make
        f.close();
        testsupport::ScopedMsgRecorder rec;
        ASSERT_TRUE(MMain::Init());
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text, "Videos cannot be shown until the settings file is repaired.\n" +
                                          store + ": larger than 64 MB");
        // Style 48 goes with messages after which start-up carries on; the missing common folder,
        // which stops it, is reported with 16.
        EXPECT_EQ(rec->boxes[0].style, 48);
        // The write has to fail instead of replacing the file with a new one. The unchanged size
        // and first line prove that the old content survived.
        EXPECT_FALSE(win::reg::setValue("HKCU\\Software\\X", "n", "v")); // never written over
        EXPECT_EQ(QFileInfo(store).size(), 64 * 1024 * 1024 + 1);
        EXPECT_TRUE(readFile(store).startsWith("HKEY_CURRENT_USER\\Software\tname\tvalue\n"));
        // Each block clears the path for the next, which puts something of another kind there. The
        // block also ends the recorder, so the count of boxes starts again at zero.
        ASSERT_TRUE(QFile::remove(store));
    }
    {
        SCOPED_TRACE("a folder in its place, in German");
        ASSERT_TRUE(QDir().mkpath(store));
        // The store's message follows the language of the ini file, so that language must be
        // settled before the message is put together.
        writeIni("[Settings]\nLCID=1031\n");
        testsupport::ScopedMsgRecorder rec;
        ASSERT_TRUE(MMain::Init());
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text,
                  "Videos können erst angezeigt werden, wenn die Einstellungsdatei repariert ist.\n" + store +
                      ": keine gewöhnliche Datei");
        ASSERT_TRUE(QDir(store).removeRecursively());
    }
    {
        // It reads as no file at all, but nothing can be registered through it.
        SCOPED_TRACE("a link to nothing");
        // The first argument is the target, the second the link itself. The target's folder does
        // not exist, and the check at the end of the block shows that neither start-up nor
        // setValue() made it.
        ASSERT_TRUE(QFile::link(m_base + "/nowhere/registry.tsv", store));
        writeIni("[Settings]\nLCID=1033\n");
        testsupport::ScopedMsgRecorder rec;
        ASSERT_TRUE(MMain::Init());
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text, "Videos cannot be shown until the settings file is repaired.\n" +
                                          store + ": not a regular file");
        EXPECT_EQ(rec->boxes[0].style, 48);
        // What opening a video says instead of the boxes of a view control that cannot be made.
        EXPECT_EQ(MMain::regStore_problemText(), rec->boxes[0].text);
        EXPECT_FALSE(win::reg::setValue("HKCU\\Software\\X", "n", "v"));
        EXPECT_TRUE(QFileInfo(store).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(m_base + "/nowhere"));
        ASSERT_TRUE(QFile::remove(store));
    }
    {
        SCOPED_TRACE("a store that reads, or none yet");
        testsupport::ScopedMsgRecorder rec;
        ASSERT_TRUE(MMain::Init());
        // The first Init() found no store. This write creates one, so the second Init() meets a
        // store that exists, and both must stay silent.
        ASSERT_TRUE(win::reg::setValue("HKCU\\Software\\X", "n", "v"));
        ASSERT_TRUE(MMain::Init());
        EXPECT_TRUE(rec->boxes.empty());
    }
}

// The language the file does not give is the user's default, and the person is told, in it, that
// a language chosen will not be kept, with the system's reason.
TEST_F(Startup, UnreadableIniGivesDefaultLanguageAndSaysSo) {
    testsupport::ScopedMsgRecorder rec;
    // The file says French and LANG says Spanish, so the resulting offset tells which of the two
    // was used: 16000 or 24000.
    writeIni("[Settings]\nLCID=1036\n");
    // An empty set takes reading and writing away from everyone, the owner included.
    QFile::setPermissions(ini(), {});
    qputenv("LANG", "es_ES.UTF-8");
    ASSERT_TRUE(MMain::Init());
    // Given back before the first check, so that a failed ASSERT does not leave a locked file and
    // readFile() can compare the content below.
    QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A user such as root reads the file whatever its permissions. Start-up then finds French and
    // there is no failure to test.
    if (M_Rc::rcOffset == 16000)
        GTEST_SKIP() << "running with permission override";
    EXPECT_EQ(M_Rc::rcOffset, 24000);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              "No se pueden guardar ajustes como el idioma.\n" + ini() + ": No se permite el acceso.");
    EXPECT_EQ(rec->boxes[0].style, 48);
    EXPECT_EQ(readFile(ini()), "[Settings]\nLCID=1036\n");
}

// The settings' folder as a link to nowhere (or a file) is said once, in the user's language, for
// the settings and the component store in it; nothing is made through the link, and start-up goes
// on. The store's later failure to take the program's registration is not said again.
TEST_F(Startup, ASettingsFolderThatIsNoneIsSaidOnceInTheUsersLanguage) {
    const QString vexa = m_base + "/roaming/Vexa";
    const QString store = vexa + "/registry.tsv";
    win::reg::setStorePath(store);
    const auto back = qScopeGuard([] { win::reg::setStorePath(QString()); });
    const struct {
        const char* what;
        // Sets up the faulty folder and returns whether that worked, so a broken preparation is
        // not taken for a result of start-up.
        std::function<bool()> make;
        QString where;
    } cases[] = {
        {"the folder a link to nowhere", [&] { return QFile::link(m_base + "/nowhere", vexa); }, vexa},
        {"its inner folder a file",
         [&] {
             // Opening for writing creates the empty file. The folder has to be made first, which
             // the order of the && below ensures.
             QFile f(vexa + "/Velmora");
             return QDir().mkpath(vexa) && f.open(QIODevice::WriteOnly);
         },
         vexa + "/Velmora"},
    };
    qputenv("LANG", "de_DE.UTF-8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two removals because the cases leave different things: this one takes a link away
        // without touching its target, the next clears a real folder. Either may find nothing to
        // do, so their results are not checked.
        QFile::remove(vexa);
        QDir(vexa).removeRecursively();
        ASSERT_TRUE(c.make());
        testsupport::ScopedMsgRecorder rec;
        ASSERT_TRUE(MMain::Init());
        EXPECT_EQ(M_Rc::rcOffset, 0);
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text,
                  QString::fromUtf8("Einstellungen wie die Sprache können nicht gespeichert "
                                    "werden.\n") +
                      c.where + QString::fromUtf8(": kein Ordner"));
        EXPECT_EQ(rec->boxes[0].style, 48);
        // The other roots' folders are made as ever.
        EXPECT_TRUE(QFileInfo(m_base + "/common/Vexa/Velmora").isDir());
        EXPECT_TRUE(QFileInfo(m_base + "/local/Vexa/Velmora").isDir());
        // Where the store is lost with the folder, registering fails without a word more.
        if (c.where == vexa) {
            // Checked just for the link. In the other case Vexa is a real folder, with Velmora as
            // the file inside it, so the store's own place still exists.
            EXPECT_FALSE(win::reg::setValue("HKCU\\Software\\X", "n", "v"));
        }
        // Would report a failed registration, but the folder has already been named as the cause,
        // so the count stays at one.
        MMain::regStore_writeMsg();
        EXPECT_EQ(rec->boxes.size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(m_base + "/nowhere"));
    }
    // The last case's file is still there: start-up did not replace it with a folder.
    EXPECT_TRUE(QFileInfo(vexa + "/Velmora").isFile());
    QDir(vexa).removeRecursively();
    // A folder that is one again: nothing to say.
    testsupport::ScopedMsgRecorder rec;
    // The earlier problem must not stick. With the folder usable again, a new Init() clears
    // dirProblem and shows no box.
    ASSERT_TRUE(MMain::Init());
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_FALSE(MMain::dirProblem);
}

// A store that cannot be written (a full disk) is said once, with the file and why, in the user's
// language; the file stays as it was.
TEST_F(Startup, AStoreThatCannotBeWrittenIsSaidOnceAndKept) {
    // A small file system of 64 KB that can really be filled. Where it cannot be set up, the test
    // is skipped, not failed.
    testsupport::FullFileSystem fs(64 * 1024);
    if (!fs.ok())
        GTEST_SKIP() << fs.why().toStdString();
    const QString store = fs.path() + "/registry.tsv";
    win::reg::setStorePath(store);
    const auto back = qScopeGuard([] { win::reg::setStorePath(QString()); });
    // Written while there is room, so the store has content that a failed write could damage.
    ASSERT_TRUE(win::reg::setValue("HKCR\\CLSID\\{X}\\InprocServer32", "", "/elsewhere/VXVView.so"));
    const QByteArray before = readFile(store);
    writeIni("[Settings]\nLCID=1036\n");
    testsupport::ScopedMsgRecorder rec;
    ASSERT_TRUE(MMain::Init());
    // Filled after Init(), so start-up itself still has room and the two writes below are the ones
    // that fail.
    ASSERT_TRUE(fs.fill());
    EXPECT_FALSE(win::reg::setValue("HKCR\\CLSID\\{X}\\InprocServer32", "", "/here/VXVView.so"));
    EXPECT_FALSE(win::reg::setValue("HKCR\\CLSID\\{X}", "", "again"));
    // Two writes have failed by now, yet they lead to a single box.
    MMain::regStore_writeMsg();
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, QString::fromUtf8("Impossible d'écrire le fichier de paramètres.\n") +
                                      store + QString::fromUtf8(" : Le disque est plein."));
    // A comparison of all bytes, which would also notice a store cut short by the failed writes.
    EXPECT_EQ(readFile(store), before);
}

TEST_F(Startup, MissingCommonFolderStopsBeforeAnyFolderIsCreated) {
    testsupport::ScopedMsgRecorder rec;
    // A null path makes the common folder one that cannot be found. It is asked for before the
    // roaming one is created, as the check of roaming/Vexa shows.
    win::setSpecialFolderOverride(win::CSIDL_COMMON_APPDATA, QString());
    // With a factory in place Main() could build a window, so the empty slot at the end proves
    // that it stopped earlier.
    MMain::frmsFactory[0] = [] { return new QLabel; };
    EXPECT_FALSE(MMain::Main());
    ASSERT_EQ(rec->boxes.size(), 1u);
    // German, although LANG is not: the ini file has not been read yet, so the offset is still the
    // 0 that SetUp() gave it.
    EXPECT_EQ(rec->boxes[0].text,
              QString::fromUtf8("Verzeichnis kann nicht initialisiert werden: CSIDL_COMMON_APPDATA"));
    EXPECT_EQ(rec->boxes[0].style, 16);
    EXPECT_EQ(rec->boxes[0].title, "Velmora");
    EXPECT_FALSE(QFileInfo(m_base + "/roaming/Vexa").exists());
    EXPECT_FALSE(MMain::frms[0]); // no window
}

TEST_F(Startup, MissingDataLibraryStopsStartUp) {
    testsupport::ScopedMsgRecorder rec;
    // Stands for a data library that is not installed. Init() needs its class before it makes
    // folders, so nothing is left behind on disk.
    com::revokeClass(measure::CLSID_DataFactory);
    EXPECT_FALSE(MMain::Init());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nMMain.vars_init()\r\nSource: VEXAData\r\n"));
    EXPECT_FALSE(QFileInfo(m_base + "/roaming/Vexa").exists());
}

TEST_F(Startup, AFolderInPlaceOfTheIniIsSaidInOneSentenceAndKept) {
    testsupport::ScopedMsgRecorder rec;
    // mkpath() turns the last part of the path into a folder too, so the settings folder exists
    // and just the file's place is taken.
    QDir().mkpath(m_base + "/roaming/Vexa/Velmora/velmora.ini"); // a folder where the file should be
    qputenv("LANG", "fr_FR.UTF-8");
    ASSERT_TRUE(MMain::Init());
    EXPECT_EQ(M_Rc::rcOffset, 16000);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, QString::fromUtf8("Les paramètres tels que la langue ne peuvent pas être "
                                                    "conservés.\n") +
                                      ini() + QString::fromUtf8(" : pas un fichier ordinaire"));
    EXPECT_EQ(rec->boxes[0].style, 48);
    EXPECT_TRUE(QFileInfo(ini()).isDir()); // left as it was
}

TEST_F(Startup, MainShowsTheMainWindowAndCountsControlsFromZero) {
    testsupport::ScopedMsgRecorder rec;
    // The label has no parent. It is reached through frms[0] afterwards and deleted by TearDown().
    MMain::frmsFactory[0] = [] { return new QLabel; };
    ASSERT_TRUE(MMain::Main());
    ASSERT_TRUE(MMain::frms[0]);
    EXPECT_TRUE(qobject_cast<QWidget*>(MMain::frms[0].data())->isVisible());
    // Each call uses up a number, so the three checks depend on their order and on nothing having
    // asked for an id since Main() began.
    EXPECT_EQ(M_GUI::getId(), "0");
    EXPECT_EQ(M_GUI::getId(), "1");
    EXPECT_EQ(M_GUI::getId(), "2");
}

// Ends the run with a message when start-up does not come back: a hang must fail, not wait.
class Watchdog {
public:
    // The handler runs while the program may be stuck anywhere, so it keeps to write() and
    // _exit(), which are allowed in a signal handler. It ends the whole test run with code 3, not
    // just the current test. A process has one alarm, so two of these objects must not overlap.
    explicit Watchdog(unsigned seconds) {
        std::signal(SIGALRM, [](int) {
            static const char msg[] = "start-up did not come back: hung\n";
            (void)!::write(2, msg, sizeof msg - 1);
            ::_exit(3);
        });
        ::alarm(seconds);
    }
    ~Watchdog() {
        ::alarm(0);
        // Comes after the alarm is cancelled: the default action for SIGALRM ends the process, so
        // a late alarm would kill the run without a message.
        std::signal(SIGALRM, SIG_DFL);
    }
};

// Opening a pipe for reading normally waits for a writer, and /dev/zero never comes to an end, so
// treating either as an ordinary file would hang start-up.
TEST_F(Startup, IniThatIsNoRegularFileEndsPromptlyWithOneSentence) {
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
    } const cases[] = {
        {"named pipe",
         [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"link to an endless device", [](const QString& p) { return QFile::link("/dev/zero", p); }},
    };
    qputenv("LANG", "fr_FR.UTF-8");
    for (const Case& c : cases) {
        testsupport::ScopedMsgRecorder rec;
        QDir().mkpath(m_base + "/roaming/Vexa/Velmora");
        // Removes what the case before left there. For a link that is the link itself, not the
        // device it points to.
        QFile::remove(ini());
        ASSERT_TRUE(c.make(ini())) << c.what;
        {
            // The inner block limits the watch to Init(), which gets 30 seconds. The checks after
            // it run without an alarm.
            Watchdog dog(30);
            ASSERT_TRUE(MMain::Init()) << c.what;
        }
        EXPECT_EQ(M_Rc::rcOffset, 16000) << c.what; // the user's default language
        ASSERT_EQ(rec->boxes.size(), 1u) << c.what;
        EXPECT_TRUE(rec->boxes[0].text.endsWith(ini() + QString::fromUtf8(" : pas un fichier ordinaire")))
            << c.what;
        // Fails if an ordinary file has taken the place of the pipe or link. isFile() follows
        // links, hence the second condition.
        EXPECT_FALSE(QFileInfo(ini()).isFile() && !QFileInfo(ini()).isSymLink())
            << c.what << ": left as it was";
    }
}

// The environment of one case, restored afterwards.
class ScopedEnv {
public:
    // An unset variable is stored as nullopt and a set but empty one as an empty value, so the
    // destructor can bring back either state.
    ScopedEnv() {
        for (const char* v : kVars)
            m_saved.emplace_back(v, qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : m_saved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }
    // A case that changes a further variable needs it listed here, or the change lasts into the
    // tests that follow.
    static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                            "TMPDIR"};

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

TEST_F(Startup, EnvironmentPathsRoundTripByteForByteOrStopStartUp) {
    // Paths are put together as bytes. The lone byte FC is not valid UTF-8: decoded to a QString
    // it becomes a replacement character, and encoding that gives other bytes, so the folder could
    // not be found again. C3 BC, the same letter in UTF-8, comes back unchanged.
    const QByteArray root = QFile::encodeName(m_base);
    struct Case {
        const char* what;
        QByteArray home; // below the test's folder
        const char* var; // another variable set to a folder below the test's folder, or null
        QByteArray varValue;
        const char* stopsAt; // the start-up message, or null when start-up succeeds
    } const cases[] = {
        {"Latin-1 home",
         "/J\xfcrgen",
         nullptr,
         {},
         "Verzeichnis kann nicht initialisiert werden: CSIDL_COMMON_APPDATA"},
        {"Latin-1 configuration folder", "/home", "XDG_CONFIG_HOME", "/conf\xe9",
         "Verzeichnis kann nicht initialisiert werden: CSIDL_APPDATA"},
        {"Latin-1 temporary folder", "/home", "TMPDIR", "/tmp\xe9",
         "Tempor\xc3\xa4res Verzeichnis kann nicht initialisiert werden"},
        {"UTF-8 home", "/J\xc3\xbcrgen", nullptr, {}, nullptr},
    };
    // Without the overrides start-up works out its folders from the environment, which is what the
    // cases vary.
    for (int c : {win::CSIDL_COMMON_APPDATA, win::CSIDL_APPDATA, win::CSIDL_LOCAL_APPDATA})
        win::setSpecialFolderOverride(c, std::nullopt);
    for (const Case& c : cases) {
        testsupport::ScopedMsgRecorder rec;
        ScopedEnv env;
        const QByteArray home = root + c.home;
        // The system call takes the bytes as they are, where QDir would convert them. EEXIST is
        // accepted because two cases share "/home".
        ASSERT_TRUE(::mkdir(home.constData(), 0700) == 0 || errno == EEXIST) << c.what;
        qputenv("HOME", home);
        // Lets the folders fall back to places below HOME. The variable a case is about is set
        // after this, so it is not cleared again.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            qunsetenv(v);
        if (c.var)
            qputenv(c.var, root + c.varValue);
        // The expected messages are German, and an Init() of an earlier case may have changed the
        // offset.
        M_Rc::rcOffset = 0;
        const bool ok = MMain::Init();
        EXPECT_EQ(ok, c.stopsAt == nullptr) << c.what;
        if (c.stopsAt) {
            ASSERT_EQ(rec->boxes.size(), 1u) << c.what;
            EXPECT_EQ(rec->boxes[0].text, QString::fromUtf8(c.stopsAt)) << c.what;
        } else {
            EXPECT_TRUE(rec->boxes.empty()) << c.what;
            struct stat st {};
            // Asks for the file by the very bytes given in HOME, so a home folder that was
            // converted on the way would not be found.
            EXPECT_EQ(::stat((home + "/.config/Vexa/Velmora/velmora.ini").constData(), &st), 0) << c.what;
        }
        // Nothing may land in a folder named with a replacement character.
        for (const QString& name : QDir(m_base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            EXPECT_FALSE(name.contains(QChar::ReplacementCharacter)) << c.what << ": " << name.toStdString();
    }
    // A name the test folder's own clean-up cannot represent.
    ::rmdir((root + "/J\xfcrgen").constData());
}

// The program itself, as a headless run meets it: a start-up error ends it promptly and says why
// on standard error.
TEST_F(Startup, HeadlessProgramReportsAStartUpErrorOnStandardErrorAndEnds) {
    // The shell makes the odd byte itself, as octal 374 is FC, because QProcessEnvironment takes
    // text and could not carry it. exec puts the program in the shell's place, so the exit code
    // and kill() below concern the program.
    struct Case {
        const char* what;
        const char* script;
    } const cases[] = {
        {"Latin-1 home", "HOME=\"$(printf '%s/J\\374rgen' \"$ROOT\")\"; export HOME; mkdir -p \"$HOME\"; "
                         "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME; exec \"$EXE\""},
        {"no home at all", "unset HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME; exec \"$EXE\""},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Passed as variables and quoted in the script, so spaces in either path need no escaping.
        // The fixture's folder overrides do not reach the child process, which goes by its
        // environment alone.
        env.insert("ROOT", m_base);
        env.insert("EXE", QString::fromUtf8(VELMORA_EXE));
        // Lets Qt run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start("/bin/sh", {"-c", c.script});
        ASSERT_TRUE(p.waitForStarted(10000)) << c.what;
        const bool ended = p.waitForFinished(60000);
        // A program that hangs is ended before the ASSERT below leaves the test, so no process
        // stays behind.
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << c.what << ": the program waits for an answer nobody can give";
        // Tells a crash from an orderly end; the exit code is meaningful just for the latter.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), 1) << c.what;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Looks for the sentence inside the output, since Qt or the system may write lines of
        // their own there.
        EXPECT_TRUE(err.contains(QString::fromUtf8("[Velmora] Verzeichnis kann nicht initialisiert werden: "
                                                   "CSIDL_COMMON_APPDATA")))
            << c.what << ": " << err.toStdString();
        // EF BF BD is the replacement character in UTF-8, so this is the folder that would appear
        // if the name were decoded and written back.
        EXPECT_FALSE(QFileInfo::exists(m_base + QString::fromUtf8("/J\xef\xbf\xbdrgen"))) << c.what;
    }
    ::rmdir((QFile::encodeName(m_base) + "/J\xfcrgen").constData());
}

} // namespace
