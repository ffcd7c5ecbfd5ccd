#include "app/services/m_file.h"

#include "app/services/guard.h"
#include "platform/win/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace M_File {

TextStream::TextStream(std::unique_ptr<QSaveFile> file) : m_file(std::move(file)) {}
TextStream::~TextStream() = default; // an uncommitted file is discarded

void TextStream::WriteLine(const QString& line) {
    if (!m_file || !m_file->isOpen())
        svc::raise(win::ErrInvalidCall, QStringLiteral("The file is not open"));
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    if (m_file->write(bytes) != bytes.size())
        svc::raise(win::ErrPermissionDenied, m_file->errorString());
}

void TextStream::Close() {
    if (!m_file || !m_file->isOpen())
        return;
    if (!m_file->commit())
        svc::raise(win::ErrPermissionDenied, m_file->errorString());
}

void createDir(const QString& path) {
    svc::guard("M_File.createDir()", [&] {
        if (QFileInfo(path).isDir())
            return;
        QDir parent = QFileInfo(QDir::cleanPath(path)).dir();
        if (!parent.exists())
            svc::raise(win::ErrPathNotFound, QStringLiteral("Path not found: ") + parent.path());
        if (!parent.mkdir(QFileInfo(QDir::cleanPath(path)).fileName()))
            svc::raise(win::ErrPermissionDenied, QStringLiteral("Cannot create the folder ") + path);
    });
}

std::unique_ptr<TextStream> createIniFile(const QString& path) {
    return svc::guard("M_File.createIniFile()", [&]() -> std::unique_ptr<TextStream> {
        auto f = std::make_unique<QSaveFile>(path);
        if (!f->open(QIODevice::WriteOnly | QIODevice::Text))
            svc::raise(win::ErrPathNotFound, f->errorString() + QStringLiteral(": ") + path);
        return std::make_unique<TextStream>(std::move(f));
    });
}

bool existFile(const QString& path) {
    return svc::guard("M_File.existFile()", [&] {
        const QFileInfo fi(path);
        return fi.exists() && !fi.isDir();
    });
}

void rmFile(const QString& path) {
    svc::guard("M_File.rmFile()", [&] {
        const QFileInfo fi(path);
        if (!fi.exists() || fi.isDir())
            return;
        if (!QFile::remove(path))
            svc::raise(win::ErrPermissionDenied, QStringLiteral("Permission denied: ") + path);
    });
}

QString getDirPath(int32_t csidl) {
    return svc::guard("M_File.getDirPath()", [&] {
        const QString p = win::specialFolder(csidl);
        return p.isEmpty() ? QString() : p + QLatin1Char('/');
    });
}

QString getDirPathTmp() {
    return svc::guard("M_File.getDirPathTmp()", [] {
        const QString p = win::tempFolder();
        return p.isEmpty() ? QString() : p + QLatin1Char('/');
    });
}

} // namespace M_File
