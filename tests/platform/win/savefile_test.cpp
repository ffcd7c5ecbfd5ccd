// Files the program replaces whole (the settings, the component store) stay as they were when the new
// contents cannot be written: on a real full disk, and past a file size limit.
#include "platform/win/privateprofile.h"
#include "platform/win/registry.h"
#include "platform/win/savefile.h"
#include "tests/components/vxavi/writefixture.h"
#include "tests/support/fullfs.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// What a file already holds: larger than the limit below, so that any rewrite of it fails there.
const QByteArray kOldIni = "[Settings]\nLCID=1031\nNote=" + QByteArray(3000, 'n') + "\n";
const QByteArray kOldStore = "HKEY_CURRENT_USER\\\\Software\\\\VEXA\tNote\t" + QByteArray(3000, 'n') + "\n";
constexpr rlim_t kLimit = 1024;

// One way of replacing a file: the errno it gave (0 for success).
struct Writer {
    const char* what;
    const char* file;
    const QByteArray& old;
    std::function<int(const QString&)> write;
};

const Writer kWriters[] = {
    {"whole file", "t.bin", kOldIni,
     [](const QString& p) {
         QSaveFile f(p);
         return win::saveAll(f, QByteArray(8000, 'x'));
     }},
    // As Qt 6.4 lost it: a short write that sits in Qt's buffer until the commit.
    {"buffered write", "t.bin", kOldIni,
     [](const QString& p) {
         QSaveFile f(p);
         if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(21, 'x')) != 21)
             return -1;
         f.write(QByteArray(4000, 'y'));
         return win::commitAll(f);
     }},
    {"settings", "velmora.ini", kOldIni,
     [](const QString& p) {
         std::optional<win::FileProblem> problem;
         if (win::writePrivateProfileString("Settings", "LCID", "1036", p, &problem))
             return 0;
         return problem ? problem->systemError : -1;
     }},
    {"component store", "registry.tsv", kOldStore,
     [](const QString& p) {
         win::reg::setStorePath(p);
         const auto back = qScopeGuard([] { win::reg::setStorePath(QString()); });
         if (win::reg::setValue("HKCR\\CLSID\\{X}\\InprocServer32", "", "/elsewhere/VXVView.so"))
             return 0;
         const auto problem = win::reg::writeProblem();
         return problem && problem->path == p ? problem->systemError : -1;
     }},
};

// Runs every writer over its old file in a folder of its own from `folder()`, with writes failing
// after `failNow()` until what it returns goes; each must give `err` and leave the old file alone.
void expectEveryWriterKeepsTheFile(const std::function<QString()>& folder,
                                   const std::function<std::shared_ptr<void>(const QString&)>& failNow,
                                   int err) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.what);
        const QString dir = folder();
        ASSERT_FALSE(dir.isEmpty());
        const QString file = dir + "/" + w.file;
        ASSERT_TRUE(writeFile(file, w.old));
        std::shared_ptr<void> failing = failNow(dir);
        ASSERT_TRUE(failing);
        const int got = w.write(file);
        failing.reset();
        EXPECT_EQ(got, err);
        EXPECT_EQ(readFile(file), w.old);
        QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("filler");
        EXPECT_EQ(left, QStringList{w.file}) << "no temporary file stays";
    }
}

TEST(SaveFile, OnAFullFileSystemTheFileStaysAsItWasAndTheDiskIsSaidFull) {
    std::vector<std::unique_ptr<testsupport::FullFileSystem>> systems;
    testsupport::FullFileSystem probe(64 * 1024);
    if (!probe.ok())
        GTEST_SKIP() << probe.why().toStdString();
    expectEveryWriterKeepsTheFile(
        [&] {
            systems.push_back(std::make_unique<testsupport::FullFileSystem>(64 * 1024));
            return systems.back()->ok() ? systems.back()->path() : QString();
        },
        [&](const QString&) { return systems.back()->fill() ? std::make_shared<int>(0) : nullptr; }, ENOSPC);
}

TEST(SaveFile, PastTheFileSizeLimitTheFileStaysAsItWasAndTheLimitIsSaid) {
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    expectEveryWriterKeepsTheFile(
        [&] {
            dirs.push_back(std::make_unique<QTemporaryDir>());
            return dirs.back()->path();
        },
        [](const QString&) -> std::shared_ptr<void> {
            auto limit = std::make_shared<writefixture::FileSizeLimit>(kLimit);
            return limit->ok() ? limit : nullptr;
        },
        EFBIG);
}

// Without a failure each writer replaces the file (the table above tests what it claims).
TEST(SaveFile, EachWriterReplacesTheFileWhenTheWriteSucceeds) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.what);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(w.file);
        ASSERT_TRUE(writeFile(file, w.old));
        EXPECT_EQ(w.write(file), 0);
        EXPECT_NE(readFile(file), w.old);
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{w.file});
    }
}

TEST(SaveFile, AFullFileSystemIsMadeOrTheReasonGiven) {
    testsupport::FullFileSystem fs(64 * 1024);
    if (!fs.ok())
        GTEST_SKIP() << fs.why().toStdString();
    ASSERT_TRUE(fs.fill());
    QFile f(fs.path() + "/more");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_EQ(f.write("x", 1), -1);
}

} // namespace
