/*
 * Times how long the view control takes to paint a video frame, bare and with figures drawn over
 * it, and to step through the video, beside FFmpeg decoding the same frames. The parent process
 * starts this same program again with a flag and the video's path; the child recognises them, sets
 * up an offscreen GUI application and does the measuring. The child prints straight to the
 * parent's output and reports failure by its exit code. The bare frame has to be timed before the
 * figures are added, because they stay on the control afterwards.
 */
#include "bench/viewctl_bench.h"

#include "bench/benchutil.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "viewctl/vxvview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace viewbench {
namespace {

// Written by measure and recognised by runIfAsked.
constexpr char kFlag[] = "--view-composition";
constexpr int kItems = 100;
// Repaints averaged in one timing, and the upper limit for the steps through the video.
constexpr int kFrames = 100;

// The control straight from its library: the bench writes nothing into the user's registry store.
com::Ptr<vxvview::IVXVView> loadControl() {
    // The library is looked for beside the program; applicationDirPath needs the application
    // object that runIfAsked makes first.
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + vxvview::kServerFileName;
    // The handle is not closed, since the returned control runs code from this library. RTLD_NOW
    // makes an unresolved symbol fail here, where it can be reported, and not in the middle of a
    // measurement.
    void* lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(path), dlerror());
        return {};
    }
    const auto get = reinterpret_cast<com::DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    com::Ptr<com::IClassFactory> factory;
    if (!get || com::FAILED(get(&vxvview::CLSID_VXVView, &com::IClassFactory::iid, factory.putVoid())))
        return {};
    com::Ptr<vxvview::IVXVView> vv;
    // The result shows in the pointer: run tests it for null.
    factory->CreateInstance(nullptr, vxvview::IVXVView::iid, vv.putVoid());
    return vv;
}

// A hundred items of every kind spread over the frame, with an angle and a distance.
void addFigures(vxvview::IVXVView& vv) {
    auto items = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList);
    const int32_t types[] = {1, 2, 5, 6, 8};
    // The five types take turns, so a hundred items make twenty of each.
    for (int i = 0; i < kItems; ++i) {
        com::Ptr<measure::IGraphicItem> it;
        items->NewItem(types[i % 5], &it);
        // Scattered by fixed steps, so that every run draws the same picture: item 11 starts at x
        // = 40 + 1903 % 1800 = 143 and y = 40 + 1067 % 1000 = 107. The ranges are meant for a
        // 1920x1080 frame.
        const float x = float(40 + (i * 173) % 1800), y = float(40 + (i * 97) % 1000);
        it->put_PointX(0, x);
        it->put_PointY(0, y);
        it->put_PointX(1, x + 80);
        it->put_PointY(1, y + 50);
        it->put_MarkerSize(12);
        it->put_ItemColor(0x00FFFF80 ^ (i * 0x101010));
        // Cycles through 2, 4 and 6.
        it->put_Style(2 * (1 + i % 3));
        it->put_ItemText(QStringLiteral("item %1").arg(i));
        items->AddObject(it.get(), i);
    }
    vv.put_GraphicItems(items.get());
    auto still = com::createInstance<measure::IStillContainer>(measure::CLSID_StillContainer);
    com::Ptr<measure::IStillList> angles, distances;
    still->get_AngleList(&angles);
    still->get_DistanceList(&distances);
    com::Ptr<measure::IAngle> a;
    still->NewAngle(&a);
    a->put_AngleType(3);
    // The points are (0.3, 0.5), (0.4, 0.4) and (0.5, 0.5). Coordinates here and in the distance
    // lie between 0 and 1, unlike those of the items above.
    for (int i = 0; i < 3; ++i) {
        a->put_PointX(i, 0.3f + 0.1f * i);
        a->put_PointY(i, 0.5f - 0.1f * (i % 2));
    }
    angles->AddObject(a.get(), QString());
    com::Ptr<measure::IDistance> d;
    still->NewDistance(&d);
    d->put_PointX(0, 0.1f);
    d->put_PointY(0, 0.9f);
    d->put_PointX(1, 0.6f);
    d->put_PointY(1, 0.8f);
    distances->AddObject(d.get(), QString());
    vv.put_Angles(angles.get());
    vv.put_Distances(distances.get());
}

int run(const QString& video) {
    // Registration comes before anything is created by class id, as addFigures does with its
    // lists.
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    com::Ptr<vxvview::IVXVView> vv = loadControl();
    if (!vv) {
        std::fprintf(stderr, "the view control could not be made\n");
        return 1;
    }
    int32_t r = 0;
    vv->AVIOpen(video, 0, &r);
    int32_t w = 0, h = 0, count = 0;
    vv->get_AVIWidth(&w);
    vv->get_AVIHeight(&h);
    vv->get_AVINumberOfFrames(&count);
    // Checked before r is reused by the drawing below. At least one frame also keeps the number of
    // steps above zero, which the averages divide by.
    if (r != 0 || count < 1) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(video));
        return 1;
    }
    QImage target(w, h, QImage::Format_RGB32);
    // The painter lives for one call, so each composition includes beginning and ending the
    // painting. All of them go into the same picture.
    const auto compose = [&] {
        QPainter p(&target);
        vv->Draw(&p, 0, 0, w, h, &r);
    };
    // Mean milliseconds per composition: 250 ms for the 100 rounds gives 2.5.
    const auto timed = [&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kFrames; ++i)
            compose();
        return double(t.nsecsElapsed()) / 1e6 / kFrames;
    };
    // The frame alone, then with the drawings: what the drawings cost.
    vv->put_AVIFrame(0);
    // One composition outside the timing, so that work done only for the first drawing of the
    // frame does not count.
    compose();
    const double frameMs = timed();
    addFigures(*vv);
    // One frame composed again and again: the cost of a repaint (zoom, scroll, a drawing changing).
    const double repaintMs = timed();
    // Stepping through the video: decoding and converting each frame, then composing it.
    const int steps = std::min<int>(kFrames, count);
    QElapsedTimer t;
    t.start();
    // Unlike the repaints, each round moves the control to another frame first; a video of 60
    // frames gives 60 steps.
    for (int i = 0; i < steps; ++i) {
        vv->put_AVIFrame(i);
        compose();
    }
    const double stepMs = double(t.nsecsElapsed()) / 1e6 / steps;
    // Baseline: the FFmpeg command line decoding the same frames to RGB and throwing them away.
    const double ffRunMs =
        benchutil::runMs({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", video, "-frames:v",
                          QString::number(steps), "-pix_fmt", "bgra", "-f", "null", "-"});
    // Means nothing when the run failed; the sign of ffRunMs decides below whether it is printed.
    const double ffMs = ffRunMs / steps;
    std::printf(
        "\nview composition, %dx%d frame, %d items + 1 angle + 1 distance (frame time at 25 fps: 40 ms)\n", w,
        h, kItems);
    // The next figure less this one is what the drawings cost: 1.0 and 3.5 ms would make it 2.5
    // ms.
    std::printf("  repaint of the frame alone:     %7.2f ms/frame\n", frameMs);
    std::printf("  repaint of one frame:           %7.2f ms/frame\n", repaintMs);
    std::printf("  step, decode and compose:       %7.2f ms/frame\n", stepMs);
    if (ffRunMs >= 0)
        std::printf("  ffmpeg decode to RGB (baseline): %6.2f ms/frame (process start included)\n", ffMs);
    else
        std::printf("  ffmpeg baseline failed\n");
    return 0;
}

} // namespace

int runIfAsked(int argc, char** argv) {
    // Exactly the flag and one path; for anything else main goes on with its other modes.
    if (argc != 3 || std::strcmp(argv[1], kFlag) != 0)
        return -1;
    // Has to be set before the application is constructed, because Qt chooses its platform plugin
    // there. Offscreen lets the figure run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(QString::fromLocal8Bit(argv[2]));
}

void measure(const QString& dir) {
    // The child writes to the same output, so text still buffered here would otherwise appear
    // after its figures.
    std::fflush(stdout);
    // Has to match the file name main gives its 1080p H.264 video, which is made before this runs.
    const QString video = QDir(dir).filePath(QStringLiteral("h264_1080p_gop250.mp4"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFlag), video});
    // Waits without a time limit; a child that could not be started also ends up here.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        std::printf("  (the view composition figure failed)\n");
}

} // namespace viewbench
