#include "platform/win/regularfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

FileKind fileKind(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (!path.isEmpty() && ::stat(name.constData(), &st) == 0)
        return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
    if (errno != ENOENT && errno != ENOTDIR)
        return FileKind::Other;
    if (!path.isEmpty() && ::lstat(name.constData(), &st) == 0)
        return FileKind::DanglingLink;
    return FileKind::Missing;
}

FileRead readRegularFile(const QString& path, qint64 maxBytes) {
    FileRead r;
    if (path.isEmpty())
        return r;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so opening a pipe with no writer returns at once; the type is then checked on
    // what was opened, not on the name, which may change in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        r.status = (errno == ENOENT || errno == ENOTDIR) ? FileRead::Missing : FileRead::Unreadable;
        return r;
    }
    r.status = FileRead::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        QByteArray bytes;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || bytes.size() + n > maxBytes) // a file growing past the limit is refused too
                break;
            if (n == 0) {
                r.status = FileRead::Ok;
                r.bytes = std::move(bytes);
                break;
            }
            bytes.append(buf, n);
        }
    }
    ::close(fd);
    return r;
}

FileProblem systemProblem(const QString& path, const QString& reason) {
    FileProblem p;
    p.path = path;
    p.systemReason = reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(EIO)) : reason;
    return p;
}

FileProblem errnoProblem(const QString& path, int err) {
    FileProblem p = systemProblem(path, qt_error_string(err ? err : EIO));
    p.systemError = err ? err : EIO;
    return p;
}

std::optional<FileProblem> readProblem(const QString& path, qint64 maxBytes) {
    // The system's words for what keeps the file shut (through Qt, which has them translated). Only
    // a name that stat could not look at, or a regular file, is opened: a pipe could block.
    auto cannotOpen = [&] {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return errnoProblem(path, errno);
        ::close(fd);
        return errnoProblem(path, EIO);
    };
    if (path.isEmpty())
        return std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return cannotOpen();
    }
    FileProblem problem;
    problem.path = path;
    if (!S_ISREG(st.st_mode)) {
        problem.kind = FileProblem::NotAFile;
        return problem;
    }
    if (st.st_size > maxBytes) {
        problem.kind = FileProblem::TooLarge;
        problem.limitBytes = maxBytes;
        return problem;
    }
    if (readRegularFile(path, maxBytes).status == FileRead::Ok)
        return std::nullopt;
    return cannotOpen();
}

} // namespace win
