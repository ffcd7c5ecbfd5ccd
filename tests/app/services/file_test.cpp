// The file helpers on what a user's disk may hold under a name.
#include "app/services/m_file.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives each test a folder of its own with helpers to put files in it and to read an error box.
// Names are built with at(), so a case touches nothing outside that folder unless it links there
// on purpose.
class FileHelpers : public ::testing::Test {
protected:
    // The counter is static, so it goes on across tests in one run: the first test gets files1,
    // the next files2. Read-only files, links and pipes left by one test can't stand in the way of
    // the same short names in another.
    void SetUp() override {
        static int n = 0;
        m_dir = testsupport::hermeticRoot() + QStringLiteral("/files%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    QString at(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    // An unreadable file gives "<missing>" and not an empty array, so a comparison tells a lost
    // file from an emptied one.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The permissions are narrowed only after the content is written and the file closed, as a
    // read-only file could not be opened for writing. False means that the preparation failed,
    // which callers turn into a failed assertion.
    bool write(const QString& path, const QByteArray& bytes, bool readOnly = false) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        return !readOnly || QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }
    // The error box's number line, or empty without a box.
    static QString numberOf(const testsupport::MsgRecorder& rec) {
        // Reads the last box. The prefix "Number: " has 8 characters, so the line "Number: 70"
        // gives "70". A box without such a line gives a text of its own, distinct from the empty
        // result for no box.
        if (rec.boxes.empty())
            return {};
        for (const QString& line : rec.boxes.back().text.split(QStringLiteral("\r\n")))
            if (line.startsWith(QStringLiteral("Number: ")))
                return line.mid(8);
        return QStringLiteral("<no number>");
    }
    QString m_dir;
};

// A name longer than any file system allows for one component.
const QString kLongName = QString(300, QLatin1Char('n'));

// Of the seven cases just the writable file may go, and just the read-only one may raise a box;
// the rest are left alone in silence. The pipe matters because a plain open of a pipe with no
// other end waits.
TEST_F(FileHelpers, RmFileDeletesOnlyAWritableFile) {
    struct Case {
        const char* what;
        // An empty name says that the object could not be made. The loop asserts on it, so a
        // failed mkfifo or link is not taken for a passed case.
        std::function<QString()> make; // returns the name to delete
        bool boxExpected;
        bool goneAfter;
    } const cases[] = {
        {"writable file", [&] { return write(at("w.txt"), "x") ? at("w.txt") : QString(); }, false, true},
        {"read-only file", [&] { return write(at("r.txt"), "x", true) ? at("r.txt") : QString(); }, true,
         false},
        {"folder", [&] { return QDir().mkdir(at("d")) ? at("d") : QString(); }, false, false},
        {"dangling link", [&] { return QFile::link(at("nowhere"), at("l")) ? at("l") : QString(); }, false,
         false},
        {"named pipe",
         [&] { return ::mkfifo(QFile::encodeName(at("p")).constData(), 0600) == 0 ? at("p") : QString(); },
         false, false},
        {"over-long name", [&] { return at(kLongName); }, false, false},
        {"missing", [&] { return at("missing"); }, false, false},
    };
    for (const Case& c : cases) {
        testsupport::ScopedMsgRecorder rec;
        const QString name = c.make();
        ASSERT_FALSE(name.isEmpty()) << c.what;
        // lstat looks at the name itself. With stat the dangling link would count as absent both
        // before and after, and its deletion would go unseen.
        struct stat before {};
        const bool existed = ::lstat(QFile::encodeName(name).constData(), &before) == 0;
        M_File::rmFile(name);
        struct stat after {};
        const bool exists = ::lstat(QFile::encodeName(name).constData(), &after) == 0;
        // A name that held nothing before must hold nothing after. For "missing" existed is false,
        // so the right side is true although goneAfter is false.
        EXPECT_EQ(!exists, c.goneAfter || !existed) << c.what;
        if (c.boxExpected) {
            ASSERT_EQ(rec->boxes.size(), 1u) << c.what;
            EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_File.rmFile()\r\n")) << c.what;
            EXPECT_EQ(numberOf(*rec), "70") << c.what; // permission denied
            EXPECT_EQ(read(name), "x") << c.what;
        } else {
            EXPECT_TRUE(rec->boxes.empty()) << c.what;
        }
    }
}

TEST_F(FileHelpers, CreateDirMakesOneLevelAndReportsWhatStandsInTheWay) {
    // The cases expect 58 where something other than a folder holds the name, and 76 where the
    // path can't be made. The over-long path has 40 parts of 200 characters and a slash, 8040 in
    // all: no part is too long by itself, but the whole is.
    struct Case {
        const char* what;
        std::function<QString()> make;
        const char* number; // the error box's number, or null for none
        bool folderAfter;
    } const cases[] = {
        {"new folder", [&] { return at("new"); }, nullptr, true},
        {"existing folder", [&] { return QDir().mkdir(at("old")) ? at("old/") : QString(); }, nullptr, true},
        {"dangling link", [&] { return QFile::link(at("nowhere"), at("l")) ? at("l") : QString(); }, "58",
         false},
        {"read-only file", [&] { return write(at("r"), "x", true) ? at("r") : QString(); }, "58", false},
        {"missing parent", [&] { return at("a/b"); }, "76", false},
        {"over-long name", [&] { return at(kLongName); }, "76", false},
        {"over-long path",
         [&] { return at(QString(40, QLatin1Char('/')).replace("/", kLongName.left(200) + "/")); }, "76",
         false},
    };
    for (const Case& c : cases) {
        testsupport::ScopedMsgRecorder rec;
        const QString name = c.make();
        ASSERT_FALSE(name.isEmpty()) << c.what;
        M_File::createDir(name);
        // isDir() follows links, so the second check keeps a link to a folder from passing as a
        // folder that was made.
        EXPECT_EQ(QFileInfo(name).isDir() && !QFileInfo(name).isSymLink(), c.folderAfter) << c.what;
        if (c.number) {
            ASSERT_EQ(rec->boxes.size(), 1u) << c.what;
            EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_File.createDir()\r\n")) << c.what;
            EXPECT_EQ(numberOf(*rec), c.number) << c.what;
        } else {
            EXPECT_TRUE(rec->boxes.empty()) << c.what;
        }
    }
    EXPECT_TRUE(QFileInfo(at("l")).isSymLink()) << "the link is left as it was";
    // What stood in the way was neither emptied nor replaced.
    EXPECT_EQ(read(at("r")), "x");
}

// Success gives a stream on an empty file; refusal gives a null stream, one box with 70, and
// leaves the name as it is. A link is refused even when its target is missing, since writing
// through it would create a file elsewhere.
TEST_F(FileHelpers, CreateIniFileReplacesOnlyAWritableRegularFile) {
    struct Case {
        const char* what;
        // Prepares the given name and returns whether that worked. Unlike in the tests above, the
        // name is chosen by the loop, v1.ini to v6.ini, so the cases can't meet each other's
        // files.
        std::function<bool(const QString&)> make;
        bool refused;
    } const cases[] = {
        {"no file", [](const QString&) { return true; }, false},
        {"writable file", [&](const QString& p) { return write(p, "old\n"); }, false},
        {"read-only file", [&](const QString& p) { return write(p, "old\n", true); }, true},
        {"named pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         true},
        {"link to an endless device", [](const QString& p) { return QFile::link("/dev/zero", p); }, true},
        {"dangling link", [&](const QString& p) { return QFile::link(at("elsewhere.ini"), p); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        testsupport::ScopedMsgRecorder rec;
        const QString name = at(QStringLiteral("v%1.ini").arg(++n));
        ASSERT_TRUE(c.make(name)) << c.what;
        const QFileInfo before(name);
        auto ts = M_File::createIniFile(name);
        EXPECT_EQ(!ts, c.refused) << c.what;
        if (ts) {
            // The content is compared after Close, and in full: nothing of "old" may remain, and
            // the line ends in a single line feed.
            ts->WriteLine("[Settings]");
            ts->Close();
            EXPECT_EQ(read(name), "[Settings]\n") << c.what;
            EXPECT_TRUE(rec->boxes.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(rec->boxes.size(), 1u) << c.what;
        EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_File.createIniFile()\r\n")) << c.what;
        EXPECT_EQ(numberOf(*rec), "70") << c.what;
        const QFileInfo after(name);
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.what;
        EXPECT_EQ(after.isFile(), before.isFile()) << c.what;
        // Had the dangling link been followed, its target would exist now.
        EXPECT_FALSE(QFileInfo::exists(at("elsewhere.ini"))) << c.what;
        if (before.isFile()) {
            EXPECT_EQ(read(name), "old\n") << c.what;
        }
    }
}

// Links are followed here: one to a regular file counts, one to nothing does not. Folders, pipes
// and an over-long name give false too.
TEST_F(FileHelpers, ExistFileMeansARegularFile) {
    ASSERT_TRUE(write(at("f"), "x"));
    ASSERT_TRUE(QFile::link(at("f"), at("link")));
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
    ASSERT_TRUE(QDir().mkdir(at("d")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("p")).constData(), 0600), 0);
    EXPECT_TRUE(M_File::existFile(at("f")));
    EXPECT_TRUE(M_File::existFile(at("link")));
    for (const char* name : {"dangling", "d", "p", "missing"})
        EXPECT_FALSE(M_File::existFile(at(name))) << name;
    EXPECT_FALSE(M_File::existFile(at(kLongName)));
}

} // namespace
