#pragma once
// Replacing a file whole through QSaveFile with every failure seen. Qt 6.4's QSaveFile::commit()
// renames its temporary file over the target even when bytes it had buffered never reached the disk
// (the error of the flush at close is not kept): a full disk left an empty target. So the bytes go
// straight to the descriptor, each write checked, and the target is replaced only once all of them
// landed. Header only: the engine, the tools and the program use it alike.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <unistd.h>

namespace win {

// Writes all of `data` into `file` (open, not yet committed): 0, or the errno of the failure.
inline int writeAll(QSaveFile& file, const char* data, qint64 size) {
    // Bytes an earlier write() left in Qt's buffer go first, in order.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return errno ? errno : EIO;
    while (size > 0) {
        const ssize_t n = ::write(file.handle(), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= n;
    }
    return 0;
}

inline int writeAll(QSaveFile& file, const QByteArray& data) {
    return writeAll(file, data.constData(), data.size());
}

// Replaces the target by what was written: 0, or the errno of the failure, after which the target is
// as it was and the temporary file gone. A file that already failed (a write result the caller saw)
// is given up with cancelWriting() instead.
inline int commitAll(QSaveFile& file) {
    errno = 0;
    int err = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        err = errno ? errno : EIO;
    // Some file systems report a lack of room (or a quota) only when the data goes to the disk.
    else if (::fdatasync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    if (err) {
        file.cancelWriting();
        file.commit(); // removes the temporary file, leaves the target
        return err;
    }
    errno = 0;
    if (file.commit())
        return 0;
    return errno ? errno : EIO;
}

// Why `file` could not be opened: the folder's own trouble when it has one (missing or no folder,
// read-only, no permission), else what the failed call left in errno; 0 when nothing says (a folder
// under the target's name, for one).
inline int openError(const QSaveFile& file) {
    const int err = errno;
    const QFileInfo target(file.fileName());
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir())
        return ENOENT;
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return errno;
    // A folder that is there: a missing name below it means the file system makes no files there.
    if (target.isDir() || err == ENOENT || err == ENOTDIR)
        return 0;
    return err;
}

// Opens `file`, writes `data` and commits: 0, or the errno of the failure (the target untouched).
inline int saveAll(QSaveFile& file, const QByteArray& data) {
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int err = openError(file);
        return err ? err : EIO;
    }
    if (const int err = writeAll(file, data)) {
        file.cancelWriting();
        file.commit();
        return err;
    }
    return commitAll(file);
}

} // namespace win
