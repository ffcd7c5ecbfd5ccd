// The audio track of a long video: what showing it costs (the reader decoding every channel into data
// objects, the diagram taking each channel and its envelope, the columns of a first paint), beside the
// FFmpeg command line decoding the same audio to nothing.
#include "bench/benchutil.h"
#include "components/measure/interfaces.h"
#include "components/vxdia/envelope.h"
#include "components/vxdia/vxdiactrl.h"
#include "platform/com/factory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using benchutil::Clock;
using benchutil::msSince;
using benchutil::statusKb;

struct Figures {
    double openMs = 0, readMs = 0, diagramMs = 0, paintMs = 0;
    long peakKb = 0, keptKb = 0, startKb = 0;
    int channels = 0;
    double seconds = 0;
};

// What the view does on the first show, with the diagram's part done the way the control does it
// (without a window: the bench has no GUI application).
bool showTrack(const QString& path, Figures& f) {
    auto reader = com::createInstance<measure::IVxAudioReader>(measure::CLSID_VxAudioReader);
    auto factory = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
    if (!reader || !factory)
        return false;
    auto t0 = Clock::now();
    if (com::FAILED(reader->OpenFile(path)))
        return false;
    int32_t n = 0;
    reader->get_ChannelCount(&n);
    f.openMs = msSince(t0);
    f.channels = n;
    std::vector<vxdia::Channel> diagram;
    t0 = Clock::now();
    std::vector<com::Ptr<measure::IVexaData>> datas;
    for (int32_t i = 0; i < n; ++i) {
        com::Ptr<measure::IVexaData> data;
        factory->NewData(-1, 1, &data);
        if (!data || com::FAILED(reader->ReadChannel(data.get(), i)))
            return false;
        datas.push_back(std::move(data));
    }
    reader->CloseFile();
    f.readMs = msSince(t0);
    t0 = Clock::now();
    for (const auto& data : datas) {
        std::shared_ptr<const measure::Samples> s;
        vxdia::Channel ch;
        data->SharedSamples(&s, &ch.rate);
        const bool keep = s->size() <= vxdia::VxDiaCtrl::kKeepSamples;
        ch.envelope = vxdia::Envelope(std::move(s));
        if (!keep)
            ch.envelope = ch.envelope.withoutSamples();
        diagram.push_back(std::move(ch));
    }
    datas.clear();
    f.diagramMs = msSince(t0);
    f.seconds = diagram.empty() ? 0 : diagram.front().duration();
    t0 = Clock::now();
    for (const vxdia::Channel& ch : diagram)
        (void)ch.envelope.columns(1920);
    f.paintMs = msSince(t0);
    malloc_trim(0);
    f.keptKb = statusKb(QStringLiteral("/proc/self/status"), "VmRSS") - f.startKb;
    return true;
}

} // namespace

void benchAudioTrack(const QDir& dir) {
    const int minutes = QProcessEnvironment::systemEnvironment()
                            .value(QStringLiteral("VELMORA_BENCH_AUDIO_MINUTES"), "60")
                            .toInt();
    if (minutes <= 0)
        return;
    const QString path = dir.filePath(QStringLiteral("audio_%1min.mp4").arg(minutes));
    std::printf("\naudio track: %d min, stereo AAC 48 kHz 128 kbit/s in MP4 with a small video\n", minutes);
    if (!QFileInfo::exists(path)) {
        std::printf("  making it ...\n");
        std::fflush(stdout);
        const QString d = QString::number(minutes * 60);
        const bool made = benchutil::ffmpeg({"-f",
                                             "lavfi",
                                             "-i",
                                             QStringLiteral("color=s=64x48:r=1:d=%1").arg(d),
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             QStringLiteral("sine=f=440:r=48000:d=%1").arg(d),
                                             "-filter_complex",
                                             "[1:a]pan=stereo|c0=c0|c1=0.5*c0[a]",
                                             "-map",
                                             "0:v",
                                             "-map",
                                             "[a]",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             "ultrafast",
                                             "-c:a",
                                             "aac",
                                             "-b:a",
                                             "128k",
                                             "-threads",
                                             "3",
                                             path});
        if (!made) {
            std::printf("  (ffmpeg could not make it)\n");
            return;
        }
    }
    measure::registerMeasureClasses();
    // In a process of its own, so that its peak is its own.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        benchutil::clearPeak();
        Figures f;
        f.startKb = statusKb(QStringLiteral("/proc/self/status"), "VmRSS");
        const bool ok = showTrack(path, f);
        f.peakKb = statusKb(QStringLiteral("/proc/self/status"), "VmHWM") - f.startKb;
        if (ok && write(fds[1], &f, sizeof f) != sizeof f)
            _exit(1);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    const bool got = pid > 0 && read(fds[0], &f, sizeof f) == sizeof f;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (!got) {
        std::printf("  (reading the track failed)\n");
        return;
    }
    const double total = f.openMs + f.readMs + f.diagramMs + f.paintMs;
    std::printf(
        "  velmora: %d channels of %.1f s: open %.0f ms, decode %.0f ms, envelopes %.0f ms, first paint "
        "%.1f ms; total %.0f ms\n",
        f.channels, f.seconds, f.openMs, f.readMs, f.diagramMs, f.paintMs, total);
    std::printf("           peak memory %.0f MB, kept by the diagram %.0f MB\n", f.peakKb / 1024.0,
                f.keptKb / 1024.0);
    const benchutil::ChildRun ff =
        benchutil::runChild({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-vn",
                             "-c:a", "pcm_f32le", "-f", "null", "-"});
    if (ff.ok)
        std::printf("  ffmpeg -vn -c:a pcm_f32le -f null: %.0f ms, peak memory %.0f MB; ratio %.2f\n", ff.ms,
                    ff.maxRssKb / 1024.0, total / ff.ms);
    else
        std::printf("  (ffmpeg baseline failed)\n");
}
