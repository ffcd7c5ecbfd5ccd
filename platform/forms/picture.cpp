#include "platform/forms/picture.h"

#include "platform/forms/control.h"
#include "platform/forms/raise.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace forms {
namespace {
std::optional<QString>& override_() {
    static std::optional<QString> o;
    return o;
}
} // namespace

QString programFolder() {
    if (override_())
        return *override_();
    return QCoreApplication::applicationDirPath();
}

void setProgramFolderOverride(std::optional<QString> folder) {
    override_() = std::move(folder);
}

QString programPath(const QString& relative) {
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(programFolder() + QLatin1Char('/') + rel);
}

QPixmap LoadPicture(const QString& path) {
    if (path.isEmpty())
        return QPixmap();
    const QFileInfo fi(path);
    if (!fi.isFile())
        detail::fileNotFound(path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage img = reader.read();
    if (img.isNull())
        detail::fail(ErrInvalidPicture, QStringLiteral("Invalid picture: ") + path);
    return QPixmap::fromImage(img);
}

} // namespace forms
