#pragma once
// Reading small files the program keeps (configuration, registry store) without trusting what
// lies under the name: a named pipe would block the read for ever and a device can be endless.
#include <QByteArray>
#include <QString>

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

} // namespace win
