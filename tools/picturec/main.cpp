// picturec <source.svg> [--size WxH]... [--hotspot X,Y] [--background RRGGBB] <variant>=<output>...
// Renders one SVG and writes each output in the format its extension names (bmp, ico, cur, gif) as
// the variant "normal", "dis" (greyed) or "hot" (highlighted). ICO and CUR take every --size, the
// other formats the first. Each output is replaced only when complete.
#include "platform/win/savefile.h"
#include "tools/picturec/picturec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace {

int fail(const char* what, const QString& arg) {
    std::fprintf(stderr, "picturec: %s %s\n", what, qUtf8Printable(arg));
    return 1;
}

// Accepts "32x16" with a lower-case x and sides from 1 to 256, the largest an icon directory entry
// can express. The out parameter may already be changed when the result is false, so use it only
// on true.
bool parseSize(const QString& s, QSize& out) {
    const QStringList p = s.split(QLatin1Char('x'));
    bool ok1 = false, ok2 = false;
    if (p.size() == 2)
        out = QSize(p[0].toInt(&ok1), p[1].toInt(&ok2));
    return ok1 && ok2 && out.width() > 0 && out.height() > 0 && out.width() <= 256 && out.height() <= 256;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: picturec <source.svg> [--size WxH]... [--hotspot X,Y] "
                             "[--background RRGGBB] <normal|dis|hot>=<output>...\n");
        return 2;
    }
    const QString source = QFile::decodeName(argv[1]);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail("cannot read", source);
    const QByteArray svg = in.readAll();

    QList<QSize> sizes;
    QPoint hotSpot;
    QColor background(225, 225, 225);
    QList<std::pair<QString, QString>> outputs;
    for (int i = 2; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // An option given last, without its value, matches none of the option branches. It has no
        // '=' either, so the final branch reports it as a bad argument.
        const bool hasValue = i + 1 < argc;
        if (a == QLatin1String("--size") && hasValue) {
            QSize s;
            // The increment consumes the value, so argv[i] in the message below is the value and
            // not the option.
            if (!parseSize(QString::fromLocal8Bit(argv[++i]), s))
                return fail("bad size", QString::fromLocal8Bit(argv[i]));
            sizes.append(s);
        } else if (a == QLatin1String("--hotspot") && hasValue) {
            const QStringList p = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
            if (p.size() != 2)
                return fail("bad hot spot", QString::fromLocal8Bit(argv[i]));
            hotSpot = QPoint(p[0].toInt(), p[1].toInt());
        } else if (a == QLatin1String("--background") && hasValue) {
            background = QColor(QLatin1Char('#') + QString::fromLocal8Bit(argv[++i]));
            if (!background.isValid())
                return fail("bad colour", QString::fromLocal8Bit(argv[i]));
        } else {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            // Rejects an empty variant name as well as a missing '='. The first '=' splits the
            // argument, so the path may contain more of them.
            if (eq <= 0)
                return fail("bad argument", a);
            outputs.append({a.left(eq), QFile::decodeName(argv[i]).mid(eq + 1)});
        }
    }
    // This check also guarantees that imgs has at least one picture when imgs[0] is read below.
    if (sizes.isEmpty())
        return fail("no --size for", source);

    // Outputs are finished one after another. A failure stops the run, and the files written
    // before it stay in place.
    for (const auto& [variant, path] : outputs) {
        QList<QImage> imgs;
        const QString ext = QFileInfo(path).suffix().toLower();
        const bool multi = ext == QLatin1String("ico") || ext == QLatin1String("cur");
        for (const QSize& s : multi ? sizes : sizes.mid(0, 1)) {
            // Each size is drawn afresh from the SVG instead of being scaled from another picture,
            // and the variant is applied at the final size. The glow radius in hot depends on the
            // picture's sides, so it follows each size.
            QImage img = picturec::render(svg, s);
            if (img.isNull())
                return fail("cannot render", source);
            if (variant == QLatin1String("dis"))
                img = picturec::disabled(img);
            else if (variant == QLatin1String("hot"))
                img = picturec::hot(img);
            else if (variant != QLatin1String("normal"))
                return fail("unknown variant", variant);
            imgs.append(img);
        }
        QByteArray data;
        if (ext == QLatin1String("bmp"))
            data = picturec::bmp(imgs[0]);
        else if (ext == QLatin1String("ico"))
            data = picturec::ico(imgs);
        else if (ext == QLatin1String("cur"))
            data = picturec::cur(imgs, hotSpot);
        else if (ext == QLatin1String("gif"))
            data = picturec::gif(imgs[0], background);
        else
            return fail("unknown format of", path);
        // QSaveFile does not create missing folders. The result needs no test of its own, since a
        // folder that could not be made shows up as a failed write.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        if (win::saveAll(out, data) != 0)
            return fail("cannot write", path);
    }
    return 0;
}
