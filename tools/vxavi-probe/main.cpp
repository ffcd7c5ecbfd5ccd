// vxavi-probe: opens a video through the replay engine, prints "frames rate width height" on one line
// and writes chosen frames as PNG files, in the order given (the order of access matters).
//
//   vxavi-probe [--mode WORD] [--frames 0,17,5] [--out DIR] [--cache-mb N] [--threads N] FILE
#include "components/vxavi/pictures.h"
#include "components/vxavi/videoreader.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Writing PNG files needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor chooses the platform plugin, so the variable must be set before it. A value
    // already in the environment is kept.
    QGuiApplication app(argc, argv);
    QCommandLineParser cl;
    cl.setApplicationDescription("Opens FILE through the replay engine; prints frame count, frame rate, "
                                 "width and height on one line.");
    cl.addHelpOption();
    cl.addOption({"mode", "Video mode word (default 0).", "word", "0"});
    cl.addOption({"frames", "Frames to write as PNG, in this order of access.", "list"});
    cl.addOption({"out", "Folder for the PNG files, made when missing (default: current).", "dir", "."});
    cl.addOption({"cache-mb", "Decoded-frame cache budget in MiB.", "n"});
    cl.addOption({"threads", "Decoder threads (0: FFmpeg chooses).", "n", "0"});
    cl.addPositionalArgument("file", "The video file.");
    cl.process(app);
    // showHelp ends the process with status 2, so front() below always has an argument to return.
    if (cl.positionalArguments().size() != 1)
        cl.showHelp(2);

    vxavi::VideoReader r;
    r.setDecodeThreads(cl.value("threads").toInt());
    // The shift turns MiB into bytes: 64 becomes 67108864. Without the option the reader's own
    // budget stays in force.
    if (cl.isSet("cache-mb"))
        vxavi::VideoReader::setSharedCacheBudget(cl.value("cache-mb").toLongLong() << 20);
    bool ok = false;
    // Base 0 takes the base from the prefix: "0x10" is 16, and "010" is octal 8.
    const int mode = cl.value("mode").toInt(&ok, 0);
    if (!ok) {
        std::fprintf(stderr, "vxavi-probe: bad mode word\n");
        return 2;
    }
    const int rc = r.open(cl.positionalArguments().front(), mode);
    if (rc != 0) {
        std::fprintf(stderr, "vxavi-probe: open failed (%d): %s\n", rc, qPrintable(r.errorText()));
        return 1;
    }
    std::printf("%d %.6f %d %d\n", r.frameCount(), r.frameRate(), r.width(), r.height());
    // Standard output to a pipe is buffered, so the flush delivers the summary line before any
    // frame is fetched.
    std::fflush(stdout);

    int status = 0;
    const QDir out(cl.value("out"));
    if (cl.isSet("frames")) {
        // The folder is made only when frames are wanted; a plain probe leaves the disk alone.
        if (!QDir().mkpath(out.path())) {
            std::fprintf(stderr, "vxavi-probe: cannot make the folder %s\n", qPrintable(out.path()));
            return 1;
        }
        // A frame that cannot be read or written sets status to 1, but the remaining ones are
        // still tried. Empty parts are skipped, so "0,,5" asks for two frames.
        for (const QString& f : cl.value("frames").split(',', Qt::SkipEmptyParts)) {
            const int n = f.trimmed().toInt(&ok);
            // Text that is not a number gives a null image and so shares the message for a missing
            // frame.
            const QImage img = ok ? r.frame(n) : QImage();
            if (img.isNull()) {
                std::fprintf(stderr, "vxavi-probe: no frame %s\n", qPrintable(f));
                status = 1;
                continue;
            }
            QString err;
            // The number is padded to six digits, so names sort in frame order: 17 gives
            // frame_000017.png. The name depends on the frame alone, so a frame listed twice goes
            // to the same path.
            const QString name = out.filePath(QStringLiteral("frame_%1.png").arg(n, 6, 10, QLatin1Char('0')));
            if (vxavi::savePicture(name, img, &err) != 0) {
                std::fprintf(stderr, "vxavi-probe: cannot write %s: %s\n", qPrintable(name), qPrintable(err));
                status = 1;
            }
        }
    }
    return status;
}
