#pragma once
// A real full disk for tests: a small file system of its own (tmpfs) mounted on a new folder, which
// fill() then fills to the last byte. Mounting needs the right to (root); where it is missing, ok()
// is false and why() says so, for GTEST_SKIP.
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class FullFileSystem {
public:
    explicit FullFileSystem(qint64 bytes = 256 * 1024);
    ~FullFileSystem(); // unmounts
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }
    // The mounted folder.
    QString path() const { return m_dir.path(); }
    // Takes every byte left with a file of its own; true when a write then found no room (ENOSPC).
    bool fill();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

} // namespace testsupport
