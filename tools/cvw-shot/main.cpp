// cvw-shot: places one video view on a window the way the program does, calibrates it and draws a
// line, a rectangle, a circle, a crosshair, a free-hand stroke, a text, guide lines, the stop
// watch, three distances and an angle through the view's own mouse handling, and saves the window;
// then saves the calibration dialog and the properties dialog of the angle beside it. With --show
// the window stays open for a person to look at.
//
// It works in a folder of its own (HOME and the XDG folders point there), so registering the control
// leaves the user's registry store alone; message boxes are answered without showing.
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "app/view/cvw.h"
#include "app/view/frmcalibdist.h"
#include "app/view/frmprpgraphobj.h"
#include "app/view/m_vxgs.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/kinds.h"
#include "platform/win/msgbox.h"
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

// Runs one video view without the program around it and saves pictures of the result. Ctrl stands
// in for the view's controller with fixed answers, passing on only the choice of an action, while
// QuietBoxes and Answers take the place of message boxes and dialogs so that nothing waits for a
// user. Mouse calls the view's own mouse handlers, with window positions computed from the current
// zoom and offsets. main prepares folders, classes and presenters before creating the view, draws,
// and leaves the saving to a timer inside the event loop.
class Ctrl final : public CVwCtrlIface {
public:
    CVw* view = nullptr;
    int32_t VwCtrlMode() const override { return VWCTRLMODE_ACTIVE; }
    int32_t VidOp() const override { return VIDOP_NONE; }
    bool isVidOperating() const override { return false; }
    void vw_focus(int32_t) override {}
    int32_t numVwsSel() override { return 1; }
    bool syncPt_checkNew(double& t) override {
        t = 0;
        return false;
    }
    void startRepeat(int32_t, int32_t, int16_t, int32_t) override {}
    void timEvTrigger_set(int32_t, bool) override {}
    void vw_select_mouseDwn(int32_t, int32_t, int32_t) override {}
    void vws_setVwAction(int32_t a) override { view->setVwAction(a); }
    void ctx_show(const QString&) override {}
    // A single still view: no playback and no timeline commands.
    void vidTimeGoto(double, bool) override {}
    void vidTimeInc(double, bool) override {}
    void vidTimeGotoRangesMin(bool) override {}
    void vidTimeGotoRangesMax(bool) override {}
    void vidOp_do(bool, bool) override {}
    void vw_select(int32_t, bool, bool) override {}
    void ctxTL_show(int32_t) override {}
    double vidPlay_elapsed() const override { return 0; }
};

// Prints the text, so that a message is not lost, and answers OK at once.
class QuietBoxes final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t, const QString&) override {
        std::printf("message: %s\n", qPrintable(text));
        return win::IDOK;
    }
};

// Answers the calibration dialog: 5 cm on square pixels.
class Answers final : public forms::DialogPresenter {
public:
    // An empty result here and below, and the null action for menus, mean that nothing was chosen.
    std::optional<QStringList> fileDialog(const forms::FileDialogRequest&) override { return std::nullopt; }
    std::optional<int32_t> colorDialog(int32_t, int32_t, QWidget*) override { return std::nullopt; }
    QAction* popupMenu(QMenu&) override { return nullptr; }
    // The window is never shown: the calibration dialog gets its fields filled and its OK handler
    // called directly, in that order because the handler works on what the fields hold. For other
    // windows the method simply returns, as if they had been closed unanswered.
    void modalWindow(QWidget& w, QWidget*) override {
        if (auto* f = dynamic_cast<frmCalibDist*>(&w)) {
            f->txtCalibDist->setText(QStringLiteral("5"));
            f->cboAspectRatio->setListIndex(M_GUI::cboUni_str2idx(f->cboAspectRatio, QStringLiteral("1:1")));
            f->btnOk_Click();
        }
    }
};

// Mouse events at frame points as the view control raises them, with its window position.
struct Mouse {
    CVw& vw;
    // The inverse of the control's mapping from window to frame. At zoom 200 without offset, frame
    // position 19.5 is (19.5 + 0.5) x 2 = window pixel 40; up to 100 % the half pixel is left out.
    // Zoom and offsets are read on each call, so they may change between events.
    QPoint win(double x, double y) const {
        ViewControl& vv = *vw.vxVVw();
        const double z = vv.Zoom() / 100.0, c = vv.Zoom() > 100 ? 0.5 : 0.0;
        return {int((x + c) * z) - vv.HorizontalOffset(), int((y + c) * z) - vv.VerticalOffset()};
    }
    void down(double x, double y) { vw.vxVVw_SpecialMouseDown(1, win(x, y).x(), win(x, y).y(), x, y); }
    // Flag 1 is the left button held down; click() passes 0 for a move with no button.
    void move(double x, double y, int flags = 1) {
        vw.vxVVw_SpecialMouseMove(flags, win(x, y).x(), win(x, y).y(), x, y);
    }
    void up(double x, double y) { vw.vxVVw_SpecialMouseUp(1, win(x, y).x(), win(x, y).y(), x, y); }
    // Moves in eight equal steps, since a free-hand stroke needs points along the way. The last
    // step has i = 8 and lands exactly on the end point, where the button is released.
    void drag(double x0, double y0, double x1, double y1) {
        down(x0, y0);
        for (int i = 1; i <= 8; ++i)
            move(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
        up(x1, y1);
    }
    void click(double x, double y) {
        move(x, y, 0);
        down(x, y);
        up(x, y);
    }
};

// Renders the widget itself, so other windows on the screen do not get into the picture. The file
// format follows from the suffix of the path.
bool save(QWidget& w, const QString& path) {
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("saved %s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication and the registration, so that both find the new folders in
    // the environment. The folder and the test video in it are deleted when main returns.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/cvw-shot-XXXXXX"));
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(var, home.path().toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser cl;
    cl.setApplicationDescription(
        QStringLiteral("Shows a video view with drawings, measurements and its dialogs."));
    cl.addHelpOption();
    cl.addOption({QStringLiteral("out"), QStringLiteral("Picture to save."), QStringLiteral("png"),
                  QDir::temp().filePath(QStringLiteral("cvw-shot.png"))});
    cl.addOption({QStringLiteral("zoom"), QStringLiteral("Zoom in percent."), QStringLiteral("n"),
                  QStringLiteral("100")});
    cl.addOption({QStringLiteral("hoffset"), QStringLiteral("Horizontal offset in window pixels."),
                  QStringLiteral("n"), QStringLiteral("0")});
    cl.addOption({QStringLiteral("voffset"), QStringLiteral("Vertical offset in window pixels."),
                  QStringLiteral("n"), QStringLiteral("0")});
    cl.addOption({QStringLiteral("show"), QStringLiteral("Stay open after saving.")});
    cl.process(app);

    const QString server =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + vxvview::kServerFileName;
    // Server, classes and component controls are registered ahead of the form and view, which
    // create their controls from them.
    if (com::FAILED(com::registerServer(server))) {
        std::fprintf(stderr, "cannot register %s\n", qPrintable(server));
        return 1;
    }
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    vxtimeline::registerVxTimeLineCtrl();
    vxdia::registerVxDiaCtrl();
    forms::installComponentControls();
    // Both presenters are in place before the view exists, so a message or dialog from loading or
    // calibrating cannot block the run.
    win::setMessageBoxPresenter(std::make_unique<QuietBoxes>());
    forms::setDialogPresenter(std::make_unique<Answers>());
    M_Rc::rcOffset = 4000;

    const QString video = home.filePath(QStringLiteral("test.mkv"));
    // Waits for ffmpeg to finish. The result is also non-zero when the program cannot be started,
    // so a missing ffmpeg ends here too. The video is 640 x 480, and the drawing positions below
    // are chosen to fit it.
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=640x480:rate=25:duration=2", "-c:v", "ffv1", video}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make a test video\n");
        return 1;
    }

    forms::Form form;
    form.setWindowTitle(QStringLiteral("cvw-shot"));
    form.resize(700, 600);
    // Locals are destroyed in reverse order, so the view goes before the controller and the form
    // whose addresses it is given.
    Ctrl ctrl;
    CVw vw;
    // Must be set before ctrls_load hands the controller over, because vws_setVwAction uses the
    // pointer without a check.
    ctrl.view = &vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    vw.setXYWH(0, 0, 700, 600);
    vw.ctrls_visible(true);
    if (!vw.vidLoadFile(video, 0)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(video));
        return 1;
    }
    // Zoom and offsets are settled before any drawing; the offsets are window pixels, so they
    // belong to this zoom.
    vw.m_AviZoom = cl.value(QStringLiteral("zoom")).toInt();
    vw.ctrls_resize();
    vw.m_vxVVw_mvOffset(cl.value(QStringLiteral("hoffset")).toInt(),
                        cl.value(QStringLiteral("voffset")).toInt());
    vw.m_ShowMeasure = true;

    Mouse m{vw};
    vw.m_DrwColor = 0x00FFFF;
    vw.m_LineWidth = 1;
    vw.setNumHorizLines(3);
    vw.setNumVertLines(3);
    // Calibration comes before the distances because it gives them their scale. The reference line
    // is 100 frame pixels long and is answered with 5 cm, so 20 pixels make 1 cm.
    vw.calibrate();
    m.drag(40, 60, 40, 160); // the reference line: 5 cm
    vw.m_LineWidth = 3;
    const struct {
        int32_t action, color;
        double x0, y0, x1, y1;
    } shapes[] = {
        {VWACTION_LINE, 0x0000FF, 80, 40, 260, 40},        {VWACTION_RECT, 0x00FF00, 420, 30, 600, 110},
        {VWACTION_CIRCLE, 0xFF00FF, 460, 330, 560, 330},   {VWACTION_CROSS, 0xFFFFFF, 600, 420, 600, 420},
        {VWACTION_FREEHAND, 0xFFFF00, 300, 420, 420, 380},
    };
    for (const auto& s : shapes) {
        // The action has to be set before the drag: the mouse handlers receive flags and
        // positions, not the kind of shape. The cross starts and ends at the same point, since it
        // needs just a place.
        vw.setVwAction(s.action);
        vw.m_DrwColor = s.color;
        m.drag(s.x0, s.y0, s.x1, s.y1);
    }
    vw.m_DrwColor = 0xFFFFFF;
    vw.setVwAction(VWACTION_TEXT);
    // The click gives the text its place; the characters then go in one by one as key presses.
    m.click(80, 440);
    for (QChar c : QStringLiteral("Take-off"))
        vw.vw_keyPress(int16_t(c.unicode()));
    vw.setVwAction(VWACTION_DIST);
    vw.m_DrwColor = 0x00A5FF;
    // A right-angled triangle with sides of 120, 160 and 200 pixels, which at the calibrated scale
    // are 6, 8 and 10 cm and easy to check in the picture.
    m.drag(100, 180, 100, 300);
    m.drag(100, 300, 260, 300);
    m.drag(260, 300, 100, 180);
    vw.setVwAction(VWACTION_ANGLE3P);
    vw.m_DrwColor = 0x3030FF;
    // The corner is the second click: one leg runs straight down to (300, 300), the other straight
    // right to (400, 180), which makes 90 degrees.
    m.click(300, 300);
    m.click(300, 180);
    m.click(400, 180);
    vw.setVwAction(VWACTION_CLOCK);
    vw.m_DrwColor = 0xFFFFFF;
    m.click(440, 200);
    vw.setVwAction(VWACTION_NONE);

    form.show();
    frmCalibDist calib;
    frmPrpGraphObj prp;
    // Fires only once exec() runs, leaving the form time to be laid out and painted. The lambda
    // captures by reference, which works because the dialogs and the view live in main until after
    // the loop.
    QTimer::singleShot(300, [&] {
        const QString out = cl.value(QStringLiteral("out"));
        // Only the last suffix is removed: a.b.png gives a.b-calib.png and a.b-prp.png in the same
        // folder.
        const QString base = QFileInfo(out).path() + QLatin1Char('/') + QFileInfo(out).completeBaseName();
        bool ok = save(form, out);
        calib.show();
        // save stands first so that it runs even after an earlier failure, while ok stays false
        // once one picture could not be written.
        ok = save(calib, base + QStringLiteral("-calib.png")) && ok;
        // The properties of the angle: the object under its vertex.
        const auto angles = vw.vxAngles();
        com::Ptr<com::IDispatch> o;
        // A single angle was drawn, and it is at index 1. Its user data is the id by which the
        // properties dialog is told which object to show.
        angles->ObjectAt(1, &o);
        int32_t id = -1;
        o.query<measure::IAngle>()->get_UserData(&id);
        prp.vars_set(vw.vxVVw(), vw.vxGis(), vw.vxAngles(), vw.vxDists(), vw.m_vxCal2D.get(), nullptr, id);
        prp.show();
        ok = save(prp, base + QStringLiteral("-prp.png")) && ok;
        // With --show the loop goes on until the windows are closed; otherwise the exit code tells
        // whether all three pictures were saved.
        if (!cl.isSet(QStringLiteral("show")))
            QApplication::exit(ok ? 0 : 1);
    });
    const int rc = QApplication::exec();
    // Called after the loop has ended but while form, controller and view all still exist.
    vw.preTerminate();
    return rc;
}
