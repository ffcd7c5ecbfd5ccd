// The audio track of a long video: what showing it costs, done the way a view does it on the first
// show (the reader reading every channel into data objects, the diagram taking each one, the first
// paint of a 1920-pixel diagram), in a process of its own, beside the FFmpeg command line decoding the
// same audio to floats and throwing them away.
#include "bench/audiotrack_bench.h"

#include "bench/benchutil.h"
#include "components/measure/interfaces.h"
#include "components/vxdia/vxdiactrl.h"
#include "platform/com/factory.h"
#include "platform/forms/form.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace audiobench {
namespace {

using benchutil::Clock;
using benchutil::msSince;

// measureTrack passes this flag to a second run of the program, and runIfAsked recognises it
// there.
constexpr const char* kChildFlag = "--audio-bench-child";

// One clip to measure. The file name is relative to the work folder, and the channel count also
// selects the layout and bit rate in make().
struct Track {
    QString name;
    QString file;
    int minutes;
    int channels;
    // Limit for the peak of the whole child process, not just for the share the track adds.
    int peakTargetMb;
    bool underOneSecond; // the time target of the figure (the hour of stereo)
};

// In the child: shows the track as the view does and prints one line of figures.
int showTrack(const QString& path) {
    // Has to be set before the QApplication is constructed, which picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char arg0[] = "vxavi-bench";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    // The classes are registered before the control and the objects are asked for by their ids
    // below.
    measure::registerMeasureClasses();
    vxdia::registerVxDiaCtrl();
    forms::Form form;
    auto* dia = qobject_cast<vxdia::VxDiaCtrl*>(
        form.controls().Add(QString::fromLatin1(vxdia::kVxDiaProgId), QStringLiteral("CVw_vxDia_1")));
    auto reader = com::createInstance<measure::IVxAudioReader>(measure::CLSID_VxAudioReader);
    auto factory = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
    if (!dia || !reader || !factory)
        return 1;
    dia->Move(3, 0, 1920, 100);
    // Hands freed heap pages back to the system, so that the starting figure does not count them.
    malloc_trim(0);
    const long startKb = benchutil::statusKb(QStringLiteral("/proc/self/status"), "VmRSS");

    // t0 restarts for each stage, while begin stays put for the total.
    auto t0 = Clock::now();
    const auto begin = t0;
    if (com::FAILED(reader->OpenFile(path)))
        return 1;
    int32_t n = 0;
    reader->get_ChannelCount(&n);
    const double openMs = msSince(t0);
    t0 = Clock::now();
    std::vector<com::Ptr<measure::IVexaData>> channels;
    for (int32_t i = 0; i < n; ++i) {
        com::Ptr<measure::IVexaData> data;
        factory->NewData(-1, 1, &data);
        // Leaving with 1 prints no figures; the parent takes the exit code as the failure.
        if (!data || com::FAILED(reader->ReadChannel(data.get(), i)))
            return 1;
        channels.push_back(std::move(data));
    }
    const double readMs = msSince(t0);
    t0 = Clock::now();
    for (const auto& data : channels)
        dia->AddData(data.get());
    // Closing the reader and dropping the bench's own references count towards the adding stage.
    // Afterwards only what others still hold of the data remains in memory.
    reader->CloseFile();
    channels.clear();
    const double addMs = msSince(t0);
    t0 = Clock::now();
    // grab() renders the widget at once, without waiting for the event loop, so the first paint
    // falls inside the timing.
    const QImage shown = dia->widget()->grab().toImage();
    const double paintMs = msSince(t0);
    const double totalMs = msSince(begin);

    // VmHWM is the highest resident size since the process began, so it includes the start of Qt.
    const long peakKb = benchutil::statusKb(QStringLiteral("/proc/self/status"), "VmHWM");
    // Trimmed again so that the kept figure is not swollen by freed heap: 40960 kB at the start
    // and 53248 kB now give 12288 kB kept. The grabbed picture is still alive and counts.
    malloc_trim(0);
    const long keptKb = benchutil::statusKb(QStringLiteral("/proc/self/status"), "VmRSS") - startKb;
    // One line of twelve fields parted by single spaces, the word AUDIO and eleven numbers.
    // measureTrack reads them by position and checks the count, so both ends must change together.
    std::printf("AUDIO %d %.1f %.1f %.1f %.1f %.1f %.1f %ld %ld %ld %d\n", int(n), dia->duration(), openMs,
                readMs, addMs, paintMs, totalMs, startKb, peakKb, keptKb, shown.isNull() ? 0 : 1);
    std::fflush(stdout);
    return 0;
}

// Has ffmpeg write the clip: a tiny one-frame-per-second picture beside generated sound, both as
// long as the track. Returns false when the command fails.
bool make(const QString& path, const Track& t) {
    const QString d = QString::number(t.minutes * 60);
    // A tone whose loudness changes every second, on every channel its own.
    QStringList exprs;
    // Channel 0 becomes 0.9*sin(2*PI*220*t)*(0.5+0.5*mod(t\,2)/2): 220 Hz, its loudness climbing
    // from half to full over 2 seconds and starting again. Channel 1 has 0.8, 330 Hz and 3
    // seconds. The backslash keeps the comma from ending the filter in ffmpeg's graph syntax.
    for (int c = 0; c < t.channels; ++c)
        exprs << QStringLiteral("%1*sin(2*PI*%2*t)*(0.5+0.5*mod(t\\,%3)/%3)")
                     .arg(0.9 - 0.1 * c)
                     .arg(220 + 110 * c)
                     .arg(c + 2);
    // The bar separates one expression per channel, and their number must fit the layout: six go
    // with 5.1, and any other count is declared stereo, so tracks have 2 or 6 channels.
    return benchutil::ffmpeg({"-f",
                              "lavfi",
                              "-i",
                              QStringLiteral("color=s=64x48:r=1:d=%1").arg(d),
                              "-f",
                              "lavfi",
                              "-i",
                              QStringLiteral("aevalsrc=%1:c=%2:s=48000:d=%3")
                                  .arg(exprs.join(QLatin1Char('|')),
                                       t.channels == 6 ? QStringLiteral("5.1") : QStringLiteral("stereo"), d),
                              "-map",
                              "0:v",
                              "-map",
                              "1:a",
                              "-c:v",
                              "libx264",
                              "-preset",
                              "ultrafast",
                              "-c:a",
                              "aac",
                              "-b:a",
                              t.channels == 6 ? "384k" : "128k",
                              "-threads",
                              "3",
                              path});
}

// Makes the clip if needed, has a child process show it, times ffmpeg on the same file and prints
// both with the targets. A step that fails prints a note and ends this track only.
void measureTrack(const QDir& dir, const Track& t) {
    const QString path = dir.filePath(t.file);
    std::printf("\naudio track: %s\n", qPrintable(t.name));
    // The machine may be shared: how busy it was, for reading the times.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("  load average %.1f on %d cores\n", load[0], QThread::idealThreadCount());
    // A clip already in the folder is used again; measureAll puts the minutes into the name, so
    // another length gets another file.
    if (!QFileInfo::exists(path)) {
        std::printf("  making it ...\n");
        // Flushed so that the message shows before the long wait, even when the output is
        // buffered.
        std::fflush(stdout);
        if (!make(path, t)) {
            std::printf("  (ffmpeg could not make it)\n");
            return;
        }
    }
    QProcess child;
    // Keeps what the child writes to its error stream out of the line parsed below.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // applicationFilePath needs an application object, so one must exist before tracks are
    // measured.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), path});
    // -1 waits without a time limit, as a long track may take its time.
    const bool ran = child.waitForFinished(-1) && child.exitCode() == 0;
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    // Anything else the child printed to standard output would change the field count and end up
    // here.
    if (!ran || f.size() != 12 || f[0] != "AUDIO") {
        std::printf("  (showing the track failed)\n");
        return;
    }
    const int channels = f[1].toInt();
    const double seconds = f[2].toDouble(), openMs = f[3].toDouble(), readMs = f[4].toDouble(),
                 addMs = f[5].toDouble(), paintMs = f[6].toDouble(), totalMs = f[7].toDouble();
    // The child reports kB: 307200 becomes 300 MB.
    const double startMb = f[8].toDouble() / 1024, peakMb = f[9].toDouble() / 1024,
                 keptMb = f[10].toDouble() / 1024;
    std::printf(
        "  velmora: %d channels of %.1f s: open %.0f ms, read into data objects %.0f ms, into the diagram "
        "%.1f ms, first paint %.1f ms; shown in %.0f ms\n",
        channels, seconds, openMs, readMs, addMs, paintMs, totalMs);
    std::printf(
        "           peak memory of the process %.0f MB (%.0f MB before the track, so the track %.0f MB); "
        "kept after it %.1f MB\n",
        peakMb, startMb, peakMb - startMb, keptMb);
    // Leaves out the video, decodes the sound to 32-bit floats and discards them in the null
    // muxer.
    const benchutil::ChildRun ff =
        benchutil::runChild({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-vn",
                             "-c:a", "pcm_f32le", "-f", "null", "-"});
    if (!ff.ok) {
        std::printf("  (ffmpeg baseline failed)\n");
        return;
    }
    std::printf(
        "  ffmpeg -vn -c:a pcm_f32le -f null: %.0f ms, peak memory %.0f MB; time ratio %.2f (below 1: "
        "faster)\n",
        ff.ms, ff.maxRssKb / 1024.0, totalMs / ff.ms);
    // Both conditions must hold for the hour of stereo: 900 ms against ffmpeg's 1500 ms meets the
    // target, 1100 ms does not, though it is faster. The total starts once the child has set up Qt
    // and the diagram; ffmpeg's time covers its whole run.
    const bool fast = totalMs < ff.ms && (!t.underOneSecond || totalMs < 1000);
    std::printf("  targets: shown %sfaster than ffmpeg: %s; peak at most %d MB: %s\n",
                t.underOneSecond ? "in under 1 s and " : "", fast ? "met" : "NOT met", t.peakTargetMb,
                peakMb <= t.peakTargetMb ? "met" : "NOT met");
    std::fflush(stdout);
}

// The fallback serves only when the variable is not set. Text that is no number gives 0, which
// leaves the track out.
int minutesOf(const char* env, int fallback) {
    return QProcessEnvironment::systemEnvironment()
        .value(QLatin1String(env), QString::number(fallback))
        .toInt();
}

} // namespace

// The figure for both tracks, in `dir`; VELMORA_BENCH_AUDIO_MINUTES and VELMORA_BENCH_AUDIO51_MINUTES
// change their lengths (0: left out).
void measureAll(const QDir& dir, int minutes, int minutes51) {
    const Track tracks[] = {
        {QStringLiteral("%1 min, stereo AAC 48 kHz 128 kbit/s in MP4 with a small video").arg(minutes),
         QStringLiteral("audio_%1min.mp4").arg(minutes), minutes, 2, 300, true},
        {QStringLiteral("%1 min, 5.1 AAC 48 kHz 384 kbit/s in MP4 with a small video").arg(minutes51),
         QStringLiteral("audio51_%1min.mp4").arg(minutes51), minutes51, 6, 500, false},
    };
    // A negative length is skipped like 0.
    for (const Track& t : tracks)
        if (t.minutes > 0)
            measureTrack(dir, t);
}

int runIfAsked(int argc, char** argv) {
    // Checked before any application object is made, because showTrack creates its own
    // QApplication and a process may have only one.
    if (argc >= 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return showTrack(QString::fromLocal8Bit(argv[2]));
    if (argc < 2 || std::strcmp(argv[1], "--audio") != 0)
        return -1;
    QCoreApplication app(argc, argv);
    QString workDir;
    // The environment gives the starting values; options on the command line replace them.
    int minutes = minutesOf("VELMORA_BENCH_AUDIO_MINUTES", 60);
    int minutes51 = minutesOf("VELMORA_BENCH_AUDIO51_MINUTES", 90);
    const QStringList args = app.arguments();
    // Starts after the program name and --audio and takes options in pairs. An unknown option, a
    // missing value and a number that does not parse all clear ok and lead to the usage text:
    // "--minutes 10 --workdir" sets 10, then stops at the folder without a value.
    for (int i = 2; i < args.size(); ++i) {
        bool ok = i + 1 < args.size();
        if (ok && args[i] == QLatin1String("--workdir"))
            workDir = args[++i];
        else if (ok && args[i] == QLatin1String("--minutes"))
            minutes = args[++i].toInt(&ok);
        else if (ok && args[i] == QLatin1String("--minutes-51"))
            minutes51 = args[++i].toInt(&ok);
        else
            ok = false;
        if (!ok) {
            std::printf(
                "usage: vxavi-bench --audio [--workdir DIR] [--minutes N] [--minutes-51 N]\n"
                "Shows the audio track of an N-minute stereo and an N-minute 5.1 video (60 and 90 by "
                "default;\n0 leaves one out), made with the ffmpeg command in DIR (kept) or a temporary "
                "folder.\n");
            return 2;
        }
    }
    // Created even when a work folder is given, then simply left empty; it is removed with its
    // contents on return.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/vxavi-bench-XXXXXX"));
    const QString root = workDir.isEmpty() ? tmp.path() : workDir;
    QDir dir(root);
    // mkpath also creates missing parents and succeeds when the folder exists.
    if (!dir.mkpath(QStringLiteral(".")) || (workDir.isEmpty() && !tmp.isValid())) {
        std::fprintf(stderr, "cannot make the work folder %s\n", qPrintable(root));
        return 1;
    }
    std::printf("vxavi-bench --audio: work folder %s\n", qPrintable(root));
    measureAll(dir, minutes, minutes51);
    // Missed targets and failed tracks are only printed; they do not change the exit code.
    return 0;
}

} // namespace audiobench

// The figure as part of the whole bench.
void benchAudioTrack(const QDir& dir) {
    // Without options of its own, this way in takes the lengths from the environment alone.
    audiobench::measureAll(dir, audiobench::minutesOf("VELMORA_BENCH_AUDIO_MINUTES", 60),
                           audiobench::minutesOf("VELMORA_BENCH_AUDIO51_MINUTES", 90));
}
