// vxvview-shot: places one video view control in a window, the way the program does, opens a video
// (or makes one), draws a line, a rectangle, a circle, a marker, a text, an angle and a distance over
// it, and saves the window as a picture; with --show it stays open for a person to look at. With --live
// it shows a capture device's live picture instead, the drawings drawn into every picture.
//
// It works in a folder of its own (HOME and the XDG folders point there), so registering the control
// leaves the user's registry store alone.
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/win/userlocale.h"
#include "viewctl/vxvview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Puts one of each drawing kind over the picture, in two coordinate systems. The graphic items
// take picture pixels, so their table fractions are multiplied by w and h; the angle and the
// distance take the fractions as they are. On a 640 x 480 picture the first item runs from about
// (32, 48) to (288, 48). The caller must therefore know the picture's real size before it calls
// this.
void addDrawings(vxvview::IVXVView& vv, int w, int h) {
    auto items = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList);
    struct Item {
        int32_t type;
        float x0, y0, x1, y1;
        int32_t color;
        const char* text;
    } list[] = {
        {1, 0.05f, 0.1f, 0.45f, 0.1f, 0x0000FF, ""},
        {2, 0.55f, 0.08f, 0.9f, 0.3f, 0x00FFFF, ""},
        {5, 0.2f, 0.5f, 0.3f, 0.5f, 0xFF00FF, ""},
        {6, 0.8f, 0.8f, 0.8f, 0.8f, 0x00FF00, ""},
        {8, 0.05f, 0.92f, 0.05f, 0.92f, 0xFFFFFF, "Velmora"},
    };
    int id = 0;
    for (const Item& i : list) {
        // A fresh pointer in each round, so that every list entry is an object of its own and not
        // the same one changed again.
        com::Ptr<measure::IGraphicItem> it;
        items->NewItem(i.type, &it);
        it->put_PointX(0, i.x0 * w);
        it->put_PointY(0, i.y0 * h);
        it->put_PointX(1, i.x1 * w);
        it->put_PointY(1, i.y1 * h);
        it->put_ItemColor(i.color);
        it->put_Style(4);
        it->put_MarkerSize(10);
        it->put_ItemText(QString::fromLatin1(i.text));
        items->AddObject(it.get(), id++);
    }
    // The list is handed over once it is filled, so the control gets all five items in one call.
    vv.put_GraphicItems(items.get());
    // The container creates the angle and the distance and also supplies the two lists that they
    // are added to.
    auto still = com::createInstance<measure::IStillContainer>(measure::CLSID_StillContainer);
    com::Ptr<measure::IStillList> angles, distances;
    still->get_AngleList(&angles);
    still->get_DistanceList(&distances);
    com::Ptr<measure::IAngle> a;
    still->NewAngle(&a);
    a->put_AngleType(3);
    // Fractions of the picture, not pixels: multiplying them by w and h as above would put the
    // angle far outside the picture.
    const float ax[3] = {0.7f, 0.55f, 0.6f}, ay[3] = {0.6f, 0.7f, 0.45f};
    for (int i = 0; i < 3; ++i) {
        a->put_PointX(i, ax[i]);
        a->put_PointY(i, ay[i]);
    }
    a->put_AngleColor(0x00FF00);
    a->put_AngleLineWidth(2);
    angles->AddObject(a.get(), QString());
    com::Ptr<measure::IDistance> d;
    still->NewDistance(&d);
    d->put_PointX(0, 0.1f);
    d->put_PointY(0, 0.75f);
    d->put_PointX(1, 0.45f);
    d->put_PointY(1, 0.85f);
    d->put_DistanceColor(0xFF8000);
    d->put_DistanceLineWidth(2);
    distances->AddObject(d.get(), QString());
    vv.put_Angles(angles.get());
    vv.put_Distances(distances.get());
}

// The user's language when the control has texts in it, else English (the control itself falls back
// to German, its texts' own language).
int32_t defaultLcid() {
    // Compares the whole locale id, not just the language: 1031 is returned as it is, but 2055
    // (German in Switzerland) is not in the list and gives 1033. The list must stay in step with
    // the ids that the help text of --lcid names.
    const int32_t user = win::userDefaultLCID();
    for (const int32_t shipped : {1031, 1033, 2070, 2052, 1036, 1034})
        if (user == shipped)
            return user;
    return 1033;
}

} // namespace

// Returns 1 when the registration, the test video, the capture device or the opening of the video
// fails; after that the result is the event loop's.
int main(int argc, char** argv) {
    // Declared first and so destroyed last: the folder, with the test video in it, is removed only
    // after the form and its control are gone.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vxvview-shot-XXXXXX"));
    // Set before the application object and the registration, so that whatever looks these
    // variables up later finds the temporary folder. Child processes such as ffmpeg inherit them
    // too.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(var, home.path().toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral("Shows the video view control with a video and drawings."));
    cl.addHelpOption();
    cl.addOption({QStringLiteral("video"),
                  QStringLiteral("Video or frame file to open (default: a test video)."),
                  QStringLiteral("file")});
    cl.addOption({QStringLiteral("frame"), QStringLiteral("Frame to show."), QStringLiteral("n"),
                  QStringLiteral("10")});
    cl.addOption({QStringLiteral("zoom"), QStringLiteral("Zoom in percent."), QStringLiteral("n"),
                  QStringLiteral("100")});
    cl.addOption({QStringLiteral("hoffset"), QStringLiteral("Horizontal offset in window pixels."),
                  QStringLiteral("n"), QStringLiteral("0")});
    cl.addOption({QStringLiteral("voffset"), QStringLiteral("Vertical offset in window pixels."),
                  QStringLiteral("n"), QStringLiteral("0")});
    cl.addOption({QStringLiteral("size"), QStringLiteral("Window size WxH."), QStringLiteral("size"),
                  QStringLiteral("800x600")});
    cl.addOption({QStringLiteral("tracker"), QStringLiteral("Show the tracker rectangle.")});
    // Never into the current folder by default: that is often a checkout.
    cl.addOption({QStringLiteral("out"),
                  QStringLiteral("Picture to save (default: vxvview-shot.png in the temporary folder; with "
                                 "--show, none)."),
                  QStringLiteral("png")});
    cl.addOption(
        {QStringLiteral("page"), QStringLiteral("Open the property page too (saved beside the picture).")});
    cl.addOption({QStringLiteral("lcid"),
                  QStringLiteral("Language of the control's texts as a locale id: 1031 German, 1033 English, "
                                 "2070 Portuguese, 2052 Chinese, 1036 French, 1034 Spanish (default: the "
                                 "user's, from LC_ALL, LC_MESSAGES or LANG; English for any other)."),
                  QStringLiteral("n"), QString::number(defaultLcid())});
    cl.addOption({QStringLiteral("show"), QStringLiteral("Stay open after saving.")});
    cl.addOption(
        {QStringLiteral("live"),
         QStringLiteral("Show a capture device's live picture (VELMORA_TEST_CAPTURE_DEVICES=1 offers a "
                        "test device).")});
    cl.addOption({QStringLiteral("device"),
                  QStringLiteral("Capture device for --live (-1: the first that opens)."),
                  QStringLiteral("n"), QStringLiteral("-1")});
    // Ends the program itself for --help or an unknown option, so nothing is registered in those
    // cases.
    cl.process(app);

    // The control's library is expected in the same folder as this program, whatever the current
    // folder is.
    const QString server =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + vxvview::kServerFileName;
    if (com::FAILED(com::registerServer(server))) {
        std::fprintf(stderr, "cannot register %s\n", qPrintable(server));
        return 1;
    }
    // These registrations come before the first use of what they provide: addDrawings creates
    // measure objects by class id, and the form is asked for a control by its program id.
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    forms::installComponentControls();

    const bool live = cl.isSet(QStringLiteral("live"));
    QString video = cl.value(QStringLiteral("video"));
    if (video.isEmpty() && !live) {
        video = home.filePath(QStringLiteral("test.mkv"));
        // Waits for ffmpeg to end. A program that cannot be started or that crashes gives a
        // negative result, so the one test against 0 covers a missing ffmpeg as well. Two seconds
        // at 25 frames per second make 50 frames, enough for the default frame 10.
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=size=640x480:rate=25:duration=2", "-c:v", "ffv1", video});
        if (rc != 0) {
            std::fprintf(stderr, "ffmpeg could not make a test video\n");
            return 1;
        }
    }
    // A missing or unreadable part becomes 0 and then falls back to its default in the resize
    // below: "1024" gives 1024 x 600, and "x300" gives 800 x 300.
    const QStringList size = cl.value(QStringLiteral("size")).split(QLatin1Char('x'));
    const int ww = size.value(0).toInt(), wh = size.value(1).toInt();

    forms::Form form;
    form.setWindowTitle(QStringLiteral("vxvview-shot"));
    form.resize(ww > 0 ? ww : 800, wh > 0 ? wh : 600);
    // The cast is unchecked; it relies on installComponentControls having run, so that a program
    // id yields a ComponentControl.
    auto* c = static_cast<forms::ComponentControl*>(
        form.controls().Add(QString::fromLatin1(vxvview::kProgId), QStringLiteral("vv")));
    auto vv = c->query<vxvview::IVXVView>();
    c->Move(0, 0, form.width(), form.height());
    c->setVisible(true);
    vv->put_BackColor(0x00302020);
    // Set before the property page opens, because the page asks the control for this id when it is
    // first shown.
    vv->put_LCID(cl.value(QStringLiteral("lcid")).toInt());
    int32_t r = 0;
    int32_t w = 1, h = 1;
    if (live) {
        // The device number has to be in place before the switch to live, which is what opens the
        // device.
        vv->put_CaptureDevice(cl.value(QStringLiteral("device")).toInt());
        vv->put_OverlayFlags(vxvview::VXOVL_GRAPHICITEMS);
        vv->put_LiveVideo(true);
        bool on = false;
        // Success is read back from the control: the property stays false when no device could be
        // opened.
        vv->get_LiveVideo(&on);
        if (!on) {
            std::fprintf(stderr, "no capture device opens\n");
            return 1;
        }
        // The size is asked for only now that a device is open; it scales the drawings and the
        // tracker.
        vv->get_CaptureWidth(&w);
        vv->get_CaptureHeight(&h);
    } else {
        vv->AVIOpen(video, 0, &r);
        if (r != 0) {
            std::fprintf(stderr, "cannot open %s (%d)\n", qPrintable(video), r);
            return 1;
        }
        vv->get_AVIWidth(&w);
        vv->get_AVIHeight(&h);
    }
    addDrawings(*vv, w, h);
    vv->put_Zoom(cl.value(QStringLiteral("zoom")).toInt());
    vv->put_HorizontalOffset(cl.value(QStringLiteral("hoffset")).toInt());
    vv->put_VerticalOffset(cl.value(QStringLiteral("voffset")).toInt());
    vv->put_AVIFrame(cl.value(QStringLiteral("frame")).toInt());
    // With a 640 x 480 picture the four position values are about 192, 144, 384 and 288.
    if (cl.isSet(QStringLiteral("tracker")))
        vv->ActivateRectangle(true, 18, w * 0.3f, h * 0.3f, w * 0.6f, h * 0.6f, &r);
    form.show();
    if (cl.isSet(QStringLiteral("page")))
        vv->EditProperties(intptr_t(&form), &r);
    // A live picture needs a moment to arrive.
    QTimer::singleShot(live ? 1500 : 200, [&] {
        // With --show alone nothing is saved and the window just stays open; adding --out saves
        // the picture and still keeps the window. The lambda holds main's locals by reference,
        // which works because main stays in exec() while the timer can fire.
        if (cl.isSet(QStringLiteral("show")) && !cl.isSet(QStringLiteral("out")))
            return;
        // The default lies in the system's temporary folder and not in the program's own one,
        // which is deleted at the end together with its files.
        const QString out = cl.isSet(QStringLiteral("out"))
                                ? cl.value(QStringLiteral("out"))
                                : QDir::temp().filePath(QStringLiteral("vxvview-shot.png"));
        if (!form.grab().save(out))
            std::fprintf(stderr, "cannot save %s\n", qPrintable(out));
        else
            std::printf("saved %s\n", qPrintable(out));
        // The property page is a window of its own and so is missing from the form's picture. It
        // is found by the object name its constructor sets, which must stay the same in both
        // places.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("VViewPropPage") && w->isVisible()) {
                // Only the last suffix is cut: shot.v2.png gives shot.v2-page.png in the same
                // folder.
                const QString page = QFileInfo(out).path() + QStringLiteral("/") +
                                     QFileInfo(out).completeBaseName() + QStringLiteral("-page.png");
                if (w->grab().save(page))
                    std::printf("saved %s\n", qPrintable(page));
            }
        // With --show the loop runs on until the last window is closed, which ends a Qt
        // application by default.
        if (!cl.isSet(QStringLiteral("show")))
            QApplication::quit();
    });
    const int rc = QApplication::exec();
    // Lets go of the interface while the form and the control behind it still exist.
    vv.reset();
    return rc;
}
