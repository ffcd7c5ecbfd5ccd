/*
 * Mounts a tmpfs of limited size on a temporary folder and fills it until writes fail. The
 * constructor either mounts or stores the reason in m_why, and m_mounted then decides whether
 * fill() writes and the destructor unmounts.
 */
#include "tests/support/fullfs.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

FullFileSystem::FullFileSystem(qint64 bytes) {
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_why = QStringLiteral("cannot mount a small file system to fill (%1): a full disk needs root")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

FullFileSystem::~FullFileSystem() {
    // A lazy unmount does not fail because files there are still open. It must come before m_dir,
    // destroyed after this body, removes the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool FullFileSystem::fill() {
    if (!m_mounted)
        return false;
    const QByteArray name = QFile::encodeName(m_dir.path() + QStringLiteral("/filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    int err = 0;
    for (;;) {
        // Smaller and smaller writes take the last bytes of a page too.
        size_t size = sizeof block;
        ssize_t n = 0;
        // Halving goes 4096, 2048, down to 1 and then 0; at 0 the last n is still -1 with ENOSPC,
        // which ends the outer loop as full.
        while (size > 0 && (n = ::write(fd, block, size)) < 0 && errno == ENOSPC)
            size /= 2;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    ::close(fd);
    return err == ENOSPC;
}

} // namespace testsupport
