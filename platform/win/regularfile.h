#pragma once
// Reading small files the program keeps (configuration, registry store) without trusting what
// lies under the name: a named pipe would block the read for ever and a device can be endless.
#include <QByteArray>
#include <QString>
#include <optional>

namespace win {

struct FileRead {
    enum Status { Ok, Missing, Unreadable };
    Status status = Missing;
    QByteArray bytes; // only with Ok
};

// What lies under a name, following links.
enum class FileKind { Missing, Regular, DanglingLink, Other };
FileKind fileKind(const QString& path);

// The whole file when the name (after links) is a regular file of at most maxBytes; Missing when
// nothing is there (or the link dangles); Unreadable for anything else.
FileRead readRegularFile(const QString& path, qint64 maxBytes);

// What keeps such a file from being read or replaced, for a message that names it and says why.
struct FileProblem {
    enum Kind { TooLarge, NotAFile, SystemError, NotAFolder };
    Kind kind = SystemError;
    QString path;
    qint64 limitBytes = 0; // the largest file read (TooLarge)
    QString systemReason;  // the system's words (SystemError), through Qt, which has them translated
    int systemError = 0;   // the errno behind them (SystemError), 0 when unknown
};

// Why readRegularFile refuses the file; nullopt when it reads or nothing is there.
std::optional<FileProblem> readProblem(const QString& path, qint64 maxBytes);

// A problem of the system's reason (a failed open, create or commit).
FileProblem systemProblem(const QString& path, const QString& reason);
// The same from the errno of the failed call.
FileProblem errnoProblem(const QString& path, int err);

} // namespace win
