#pragma once
// For targets whose parser opens a file by name: the input bytes as that file.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace fuzzinput {

// Writes the bytes over one file in a folder kept for the whole run; returns its path, or an empty
// string when it cannot be written.
inline QString asFile(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace fuzzinput
