/*
 * Checks a registry kept in a text file, one value per line with key, value name and data parted
 * by tabs and special characters escaped with a backslash. The fixture gives each test an empty
 * folder and points the store there; the tests then go through the registry calls, or write the
 * file directly to plant damage. Two rules run through them: lines that cannot be understood
 * survive a rewrite byte for byte, and a store that is not a regular file is left alone. Trouble
 * with the store is also expected to be reported without repetition.
 */
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override { win::reg::setStorePath(m_dir.filePath("reg.tsv")); }
    // The store path is shared by the whole process, so it is set back to empty here, before m_dir
    // is destroyed and takes the folder with it.
    void TearDown() override { win::reg::setStorePath(QString()); }
    QByteArray storeBytes() {
        QFile f(m_dir.filePath("reg.tsv"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir m_dir;
};

TEST_F(Registry, ValuesKeysAndCaseInsensitivity) {
    const QString clsid = "HKEY_CLASSES_ROOT\\CLSID\\{AAAA}";
    ASSERT_TRUE(win::reg::setValue(clsid + "\\InprocServer32", "", "/lib/x.so"));
    ASSERT_TRUE(win::reg::setValue(clsid + "\\InprocServer32", "ThreadingModel", "Apartment"));
    EXPECT_EQ(win::reg::value("hkcr\\clsid\\{aaaa}\\inprocserver32"), "/lib/x.so");
    EXPECT_EQ(win::reg::value(clsid + "\\InprocServer32", "threadingmodel"), "Apartment");
    EXPECT_TRUE(win::reg::keyExists("HKCR\\CLSID"));
    EXPECT_FALSE(win::reg::value(clsid, "missing"));
    // No value was ever set on {AAAA} itself; it is listed because a key below it holds one. The
    // name comes back as it was written, though the lookup ignores case.
    EXPECT_EQ(win::reg::subKeys("HKCR\\CLSID"), QStringList{"{AAAA}"});
    EXPECT_FALSE(win::reg::setValue("HKEY_LOCAL_MACHINE\\X", "", "v")); // not a stored root
}

TEST_F(Registry, DeleteTreeRemovesEverythingBelow) {
    win::reg::setValue("HKCR\\A\\B\\C", "", "1");
    win::reg::setValue("HKCR\\AB", "", "2"); // a sibling sharing a prefix stays
    EXPECT_TRUE(win::reg::deleteTree("HKCR\\A"));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\A\\B\\C"));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\A"));
    EXPECT_EQ(win::reg::value("HKCR\\AB"), "2");
    EXPECT_FALSE(win::reg::deleteTree("HKCR\\A"));
}

TEST_F(Registry, ValuesWithSeparatorsRoundTrip) {
    // Holds the three characters the file format uses itself: the tab between cells, the line
    // break between values and the backslash that starts an escape.
    const QString tricky = "a\tb\nc\\d";
    win::reg::setValue("HKCU\\Software\\VEXA\\Components", "CheckLog", tricky);
    EXPECT_EQ(win::reg::value("HKEY_CURRENT_USER\\Software\\VEXA\\Components", "CheckLog"), tricky);
}

TEST_F(Registry, UnreadableLinesAreNotRead) {
    QFile f(m_dir.filePath("reg.tsv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("HKEY_CLASSES_ROOT\\X\tonly-two-cells\nbad\\q\n");
    f.close();
    EXPECT_FALSE(win::reg::keyExists("HKCR\\X"));
    // Three cells, but still refused: \X and \e are not known escapes. With the backslash doubled
    // in the file text, as in the next check, the key decodes to HKEY_CLASSES_ROOT\X.
    EXPECT_FALSE(win::reg::parseStore("HKEY_CLASSES_ROOT\\X\tname\tbad\\escape"));
    EXPECT_TRUE(win::reg::parseStore("HKEY_CLASSES_ROOT\\\\X\tname\tok\n")); // backslashes are escaped
}

TEST_F(Registry, ADamagedStoreLosesNothingOnTheNextWrite) {
    ASSERT_TRUE(win::reg::setValue("HKCR\\CLSID\\{A}\\InprocServer32", "", "/lib/a.so"));
    ASSERT_TRUE(win::reg::setValue("HKCU\\Software\\VEXA", "CheckLog", "1"));
    const QByteArray damaged[] = {
        "HKEY_LOCAL_MACHINE\\Software\\x",            // another root, and an unknown escape
        "HKEY_CLASSES_ROOT\\\\X\tonly-two-cells",     // two cells
        "HKEY_CLASSES_ROOT\\\\Z\tname\t\xfc latin-1", // not UTF-8
    };
    {
        QFile f(m_dir.filePath("reg.tsv"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Each line gets a carriage return and is followed by an empty line. The carriage return
        // counts as part of the bytes to keep, which is why the later search includes it.
        for (const QByteArray& line : damaged)
            f.write(line + "\r\n" + "\n");
    }
    EXPECT_EQ(win::reg::value("HKCR\\CLSID\\{A}\\InprocServer32"), "/lib/a.so");
    ASSERT_TRUE(win::reg::setValue("HKCR\\CLSID\\{B}\\InprocServer32", "", "/lib/b.so"));
    EXPECT_EQ(win::reg::value("HKCR\\CLSID\\{A}\\InprocServer32"), "/lib/a.so");
    EXPECT_EQ(win::reg::value("HKCU\\Software\\VEXA", "CheckLog"), "1");
    EXPECT_EQ(win::reg::value("HKCR\\CLSID\\{B}\\InprocServer32"), "/lib/b.so");
    const QByteArray after = storeBytes();
    for (const QByteArray& line : damaged)
        EXPECT_TRUE(after.contains("\n" + line + "\r\n")) << line.toStdString();
    EXPECT_TRUE(win::reg::detail::rewriteKeepsEverything(after));
    // Rewriting the rewritten store changes nothing, so kept lines do not gather extra escapes,
    // line ends or blank lines with each write.
    EXPECT_EQ(win::reg::detail::rewriteStore(after), after);
}

TEST_F(Registry, AStoreThatIsNoRegularFileIsNeitherReadNorWritten) {
    const QString store = m_dir.filePath("reg.tsv");
    struct Case {
        const char* what;
        std::function<bool()> make;
    } const cases[] = {
        {"named pipe", [&] { return ::mkfifo(QFile::encodeName(store).constData(), 0600) == 0; }},
        {"link to an endless device", [&] { return QFile::link("/dev/zero", store); }},
        {"dangling link", [&] { return QFile::link(m_dir.filePath("nowhere/reg.tsv"), store); }},
        {"folder", [&] { return QDir().mkdir(store); }},
    };
    for (const Case& c : cases) {
        QFile::remove(store);
        QDir().rmdir(store);
        ASSERT_TRUE(c.make()) << c.what;
        const QFileInfo before(store);
        // Said as what it is, so that the person can be told why nothing registers.
        const auto problem = win::reg::storeProblem();
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->kind, win::FileProblem::NotAFile) << c.what;
        EXPECT_EQ(problem->path, store) << c.what;
        EXPECT_FALSE(win::reg::keyExists("HKCR\\A")) << c.what;
        EXPECT_FALSE(win::reg::setValue("HKCR\\A", "", "1")) << c.what;
        EXPECT_FALSE(win::reg::deleteTree("HKCR\\A")) << c.what;
        const QFileInfo after(store);
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.what;
        EXPECT_EQ(after.isFile(), before.isFile()) << c.what;
        // The dangling link points into a folder that does not exist; a write that made missing
        // parent folders would leave it behind.
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("nowhere"))) << c.what;
    }
    QFile::remove(store);
    QDir().rmdir(store);
}

// Standard error is told once about a store in one state, however many reads and writes meet it: a
// registration writes many values.
TEST_F(Registry, AStoreThatCannotBeReadOrKeepsLinesIsSaidOnce) {
    // Static so that the handler can use it without a capture: qInstallMessageHandler takes a
    // plain function pointer, and a lambda with captures does not convert to one.
    static QStringList said;
    said.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { said << m; });
    const QString store = m_dir.filePath("reg.tsv");
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 14; ++i)
            f.write("not a key " + QByteArray::number(i) + "\tx\n");
    }
    // Each round stores a different value name, so the contents of the store change 22 times while
    // its 14 unreadable lines stay.
    for (int i = 0; i < 22; ++i)
        ASSERT_TRUE(win::reg::setValue("HKCR\\CLSID\\{A}\\InprocServer32", QString::number(i), "v"));
    EXPECT_EQ(said, QStringList{"registry store " + store + ": 14 unreadable lines kept as they are"});
    said.clear();
    ASSERT_TRUE(QFile::remove(store));
    ASSERT_TRUE(QDir().mkdir(store));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(win::reg::keyExists("HKCR\\CLSID"));
        EXPECT_FALSE(win::reg::setValue("HKCR\\X", "", "1"));
    }
    EXPECT_EQ(said, QStringList{"registry store " + store + " cannot be read; it is left untouched"});
    said.clear();
    // Once it reads again, a store that breaks again is said again.
    ASSERT_TRUE(QDir().rmdir(store));
    // A write that succeeds ends the failing state, so the same fault afterwards counts as new and
    // gives one more message.
    ASSERT_TRUE(win::reg::setValue("HKCR\\X", "", "1"));
    ASSERT_TRUE(QFile::remove(store));
    ASSERT_TRUE(QDir().mkdir(store));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\X"));
    EXPECT_EQ(said.size(), 1);
    qInstallMessageHandler(before);
    QDir().rmdir(store);
}

} // namespace
