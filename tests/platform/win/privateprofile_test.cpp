/*
 * Checks reading and writing of INI files through the Windows-style profile calls. Reads are
 * checked by value: section and key are matched without regard to case, and the caller's default
 * comes back when either is missing. Writes are checked by the bytes left behind, since a write
 * has to keep comments, blank lines and the other sections in place. The later tests put pipes,
 * links, folders, oversized and unreadable files at the path and expect a refusal, with the cause
 * handed back as a FileProblem.
 */
#include "platform/win/privateprofile.h"
#include "tests/support/hermetic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Replaces t.ini in the folder, following a link if one has that name. The data is flushed and the
// file closed when f goes out of scope, so the caller can read the path at once.
QString writeFile(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct IntCase {
    const char* content;
    const char* section;
    const char* key;
    // 77 is the default the test passes in, so 77 here means the key was not found in the section.
    // A key that is found but holds no number gives 0 instead: LCID=abc and LCID= both expect 0,
    // while 12abc expects its leading 12.
    int32_t expected;
};

class IntRead : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntRead, MatchesPlatformSemantics) {
    QTemporaryDir dir;
    const auto& c = GetParam();
    const QString path = writeFile(dir, c.content);
    EXPECT_EQ(win::getPrivateProfileInt(QString::fromUtf8(c.section), QString::fromUtf8(c.key), 77, path),
              c.expected)
        << c.content;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntRead,
    ::testing::Values(IntCase{"[Settings]\nLCID=1036\n", "Settings", "LCID", 1036},
                      IntCase{"[settings]\nlcid = 1036 \n", "SETTINGS", "Lcid",
                              1036},                                               // case-insensitive, blanks
                      IntCase{"[Settings]\nLCID=12abc\n", "Settings", "LCID", 12}, // leading number
                      IntCase{"[Settings]\nLCID=abc\n", "Settings", "LCID", 0},    // not a number
                      IntCase{"[Settings]\nLCID=-1\n", "Settings", "LCID", -1},
                      IntCase{"[Settings]\nLCID=\n", "Settings", "LCID", 0},
                      IntCase{"[Settings]\nOther=5\n", "Settings", "LCID", 77}, // missing key
                      IntCase{"[Other]\nLCID=5\n", "Settings", "LCID", 77},     // missing section
                      IntCase{"LCID=5\n[Settings]\n", "Settings", "LCID", 77},  // key outside the section
                      IntCase{"[Settings]\r\nLCID=2052\r\n", "Settings", "LCID", 2052}, // CRLF
                      IntCase{"\xff\xfe\x00[garbage", "Settings", "LCID", 77}));        // binary junk

TEST(PrivateProfile, MissingFileGivesDefault) {
    EXPECT_EQ(win::getPrivateProfileInt("S", "K", 5, testsupport::hermeticRoot() + "/nope.ini"), 5);
    EXPECT_EQ(win::getPrivateProfileString("S", "K", "d", testsupport::hermeticRoot() + "/nope.ini"), "d");
}

TEST(PrivateProfile, WriteReplacesKeyAndKeepsOtherLines) {
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "; comment\n[A]\nx=1\n\n[Settings]\nlcid=1031\nOther=keep\n[B]\ny=2\n");
    // The section is found as [Settings] although it is asked for as settings, and its header
    // keeps its spelling. The key line is replaced whole, so lcid=1031 becomes LCID=1036 with the
    // caller's spelling, at the same place in the file.
    ASSERT_TRUE(win::writePrivateProfileString("settings", "LCID", "1036", path));
    EXPECT_EQ(readFile(path), "; comment\n[A]\nx=1\n\n[Settings]\nLCID=1036\nOther=keep\n[B]\ny=2\n");
}

TEST(PrivateProfile, WriteAddsKeyAtEndOfSectionAndNewSection) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "[Settings]\na=1\n\n[B]\ny=2\n");
    // The new key goes after a=1 and before the blank line that parts the sections, not directly
    // above [B]. A section that does not exist is added at the end of the file.
    ASSERT_TRUE(win::writePrivateProfileString("Settings", "LCID", "1033", path));
    ASSERT_TRUE(win::writePrivateProfileString("New", "k", "v", path));
    EXPECT_EQ(readFile(path), "[Settings]\na=1\nLCID=1033\n\n[B]\ny=2\n[New]\nk=v\n");
    EXPECT_EQ(win::getPrivateProfileString("new", "K", "", path), "v");
}

TEST(PrivateProfile, WriteCreatesFileAndFailsCleanlyWhenFolderMissing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fresh.ini");
    ASSERT_TRUE(win::writePrivateProfileString("Settings", "LCID", "1031", path));
    EXPECT_EQ(readFile(path), "[Settings]\nLCID=1031\n");
    EXPECT_FALSE(win::writePrivateProfileString("Settings", "LCID", "1", dir.filePath("no/such/dir/x.ini")));
    EXPECT_FALSE(win::writePrivateProfileString("Settings", "LCID", "1\n[Evil]", path)); // no line injection
    EXPECT_EQ(readFile(path), "[Settings]\nLCID=1031\n");
}

TEST(PrivateProfile, ReadOnlyFolderLeavesOriginalIntact) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "[Settings]\nLCID=1031\n");
    // The file itself stays writable; only the folder loses its write permission. A replacement
    // that makes a new file beside the old one and renames it cannot work there, and the old
    // contents must survive that.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool wrote = win::writePrivateProfileString("Settings", "LCID", "1036", path);
    // Given back before any check can leave the test, because QTemporaryDir needs write permission
    // to delete the file inside.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (wrote) // root ignores folder permissions
        GTEST_SKIP() << "running with permission override";
    EXPECT_EQ(readFile(path), "[Settings]\nLCID=1031\n");
}

// A named pipe with no writer would block an ordinary open for reading, and /dev/zero never
// reaches its end, so a read that did not look at the file type first could hang here rather than
// fail an expectation.
TEST(PrivateProfile, OnlyARegularFileIsReadOrReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    const QByteArray name = QFile::encodeName(path);
    struct Case {
        const char* what;
        std::function<bool()> make;
    } const cases[] = {
        {"named pipe", [&] { return ::mkfifo(name.constData(), 0600) == 0; }},
        {"link to an endless device", [&] { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"dangling link", [&] { return QFile::link(dir.filePath(QStringLiteral("elsewhere.ini")), path); }},
    };
    for (const Case& c : cases) {
        QFile::remove(path);
        ASSERT_TRUE(c.make()) << c.what;
        EXPECT_EQ(win::getPrivateProfileInt("Settings", "LCID", 7, path), 7) << c.what;
        EXPECT_FALSE(win::writePrivateProfileString("Settings", "LCID", "1036", path)) << c.what;
        // Opening the dangling link for writing in the ordinary way would create its target, so
        // the target's absence shows that nothing was written through the link.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere.ini")))) << c.what;
    }
    // A link to a regular file is read and written through.
    QFile::remove(path);
    // writeFile uses the name t.ini, the same as path, so the dangling link of the last case has
    // to be gone first; otherwise the file would be created at elsewhere.ini.
    const QString target = writeFile(dir, "[Settings]\nLCID=1031\n");
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(win::getPrivateProfileInt("Settings", "LCID", 7, link), 1031);
}

// What keeps a configuration file from being read or written is said with the file's name: ours
// where the system has no words for it, else the system's reason.
TEST(PrivateProfile, AFileThatCannotBeReadOrWrittenSaysWhy) {
    using Kind = win::FileProblem::Kind;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    const QByteArray name = QFile::encodeName(path);
    struct Case {
        const char* what;
        std::function<bool()> make;
        std::optional<Kind> read; // nullopt: reads (or reads as missing)
        Kind write;
        const char* reason; // the system's, when it gives one
    } const cases[] = {
        {"folder", [&] { return QDir().mkdir(path); }, Kind::NotAFile, Kind::NotAFile, ""},
        {"named pipe", [&] { return ::mkfifo(name.constData(), 0600) == 0; }, Kind::NotAFile, Kind::NotAFile,
         ""},
        {"dangling link", [&] { return QFile::link(dir.filePath(QStringLiteral("gone.ini")), path); },
         std::nullopt, Kind::NotAFile, ""},
        {"larger than 16 MiB",
         [&] {
             QFile f(path);
             // One byte over the limit: 16 * 1024 * 1024 is 16777216, and the file is 16777217
             // bytes long. resize sets the length without the test having to write the contents.
             return f.open(QIODevice::WriteOnly) && f.resize(16 * 1024 * 1024 + 1);
         },
         Kind::TooLarge, Kind::TooLarge, ""},
        {"no read permission",
         [&] {
             writeFile(dir, "[Settings]\nLCID=1031\n");
             return QFile::setPermissions(path, {});
         },
         Kind::SystemError, Kind::SystemError, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QDir().rmdir(path);
        ASSERT_TRUE(c.make());
        if (c.read == Kind::SystemError && QFile(path).open(QIODevice::ReadOnly)) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            continue; // root reads anything
        }
        const auto read = win::profileReadProblem(path);
        EXPECT_EQ(read.has_value(), c.read.has_value());
        if (read && c.read) {
            EXPECT_EQ(read->kind, *c.read);
            EXPECT_EQ(read->path, path);
            EXPECT_EQ(read->systemReason, QLatin1String(c.reason));
        }
        std::optional<win::FileProblem> write;
        EXPECT_FALSE(win::writePrivateProfileString("Settings", "LCID", "1036", path, &write));
        ASSERT_TRUE(write);
        EXPECT_EQ(write->kind, c.write);
        EXPECT_EQ(write->path, path);
        EXPECT_EQ(write->systemReason, QLatin1String(c.reason));
        if (c.write == Kind::TooLarge) {
            EXPECT_EQ(write->limitBytes, 16 * 1024 * 1024);
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A file in a folder that is not there: the system's reason; a file that reads: nothing to say.
    const QString lost = dir.filePath(QStringLiteral("no/such/folder/t.ini"));
    std::optional<win::FileProblem> write;
    EXPECT_FALSE(win::writePrivateProfileString("Settings", "LCID", "1036", lost, &write));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->kind, Kind::SystemError);
    EXPECT_FALSE(write->systemReason.isEmpty());
    // A file that is missing, here with its whole folder, is no read problem: reads give the
    // default. Only the write above has a reason to report.
    EXPECT_FALSE(win::profileReadProblem(lost));
    QFile::remove(path);
    QDir().rmdir(path);
    writeFile(dir, "[Settings]\nLCID=1031\n");
    EXPECT_FALSE(win::profileReadProblem(path));
}

} // namespace
