#include "platform/forms/picture.h"

#include "platform/forms/control.h"
#include "platform/forms/raise.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace forms {
namespace {
std::optional<QString>& override_() {
    static std::optional<QString> o;
    return o;
}
// Hot spots by QPixmap::cacheKey, which copies of a pixmap share. UI thread only, like pictures.
QHash<qint64, QPoint>& hotSpots() {
    static QHash<qint64, QPoint> h;
    return h;
}

// A cursor file is an icon directory of type 2 whose first entry holds the hot spot in place of
// the icon's planes and bit count.
std::optional<QPoint> readHotSpot(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray h = f.read(14);
    if (h.size() < 14)
        return std::nullopt;
    const auto u16 = [&](int at) { return int(uint8_t(h[at])) | (int(uint8_t(h[at + 1])) << 8); };
    if (u16(0) != 0 || u16(2) != 2 || u16(4) == 0)
        return std::nullopt;
    return QPoint(u16(10), u16(12));
}
} // namespace

QString programFolderFor(const QString& exeDir) {
    // Built: the pictures lie beside the program. Installed: the program lies in <prefix>/bin and
    // its data in <prefix>/share/velmora.
    if (QFileInfo(exeDir + QStringLiteral("/Img")).isDir())
        return exeDir;
    const QString shared = QDir::cleanPath(exeDir + QStringLiteral("/../share/velmora"));
    if (QFileInfo(shared + QStringLiteral("/Img")).isDir())
        return shared;
    return exeDir;
}

QString programFolder() {
    if (override_())
        return *override_();
    return programFolderFor(QCoreApplication::applicationDirPath());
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
    QPixmap pm = QPixmap::fromImage(img);
    if (const auto spot = readHotSpot(path))
        hotSpots().insert(pm.cacheKey(), *spot);
    return pm;
}

QPoint cursorHotSpot(const QPixmap& picture) {
    return hotSpots().value(picture.cacheKey(), QPoint(-1, -1));
}

} // namespace forms
