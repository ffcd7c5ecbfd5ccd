#include "agent/vxagent.h"
#include "app/mainwnd/frmmain.h"
#include "app/mainwnd/termclose.h"
#include "app/services/frmlng.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/services/qtmsgbox.h"
#include "app/view/cvw.h"
#include "app/viewctrl/frmprpvidmix.h"
#include "app/viewctrl/frmprpvidstrobo.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxavi_ui/codecdialog.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/win/registry.h"
#include "viewctl/vxvview.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

namespace {

// The main window owns the other windows, so they go with it.
QWidget* mainWindow() {
    return qobject_cast<QWidget*>(MMain::frms[0].data());
}

// The program's component servers lie beside it in the build tree and in <prefix>/lib/velmora when
// installed. Each is registered for the user when its class is missing or names another copy (the
// installer's step), so the program works from wherever it was started. A registration that cannot
// be written (a full disk, a settings folder that is none) leaves the store as it was; the program then
// serves its own servers to itself for this run, and says once why the store was not written.
void registerOwnServers() {
    const QString bin = QCoreApplication::applicationDirPath();
    const QString dir = QFileInfo::exists(bin + QStringLiteral("/VXVView.so"))
                            ? bin
                            : QDir::cleanPath(bin + QStringLiteral("/../lib/velmora"));
    const struct {
        const char* file;
        com::Guid clsid;
        const char* progId;
    } servers[] = {
        {"VXVView.so", vxvview::CLSID_VXVView, kVXVViewProgId},
        {"libVxAgent.so", vxagent::CLSID_VxVidMixAgent, vxagent::kVersionIndependentProgId},
    };
    bool unwritten = false;
    for (const auto& s : servers) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(s.file);
        const com::HRESULT hr = com::ensureServerRegistered(path, s.clsid, QLatin1String(s.progId));
        if (com::SUCCEEDED(hr))
            continue;
        std::fprintf(stderr, "velmora: cannot register %s: %s\n", qPrintable(path),
                     qPrintable(com::hresultText(hr)));
        // A store that cannot be read was said at start and is left alone, as are its classes.
        if (win::reg::storeProblem())
            continue;
        unwritten = unwritten || win::reg::writeProblem().has_value();
        if (const com::HRESULT own = com::useServerInProcess(path, s.clsid, QLatin1String(s.progId));
            com::FAILED(own))
            std::fprintf(stderr, "velmora: cannot load %s: %s\n", qPrintable(path),
                         qPrintable(com::hresultText(own)));
    }
    if (unwritten)
        MMain::regStore_writeMsg();
}

} // namespace

int main(int argc, char** argv) {
    mainwnd::ignoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    win::setMessageBoxPresenter(std::make_unique<svc::QtMessageBoxPresenter>());
    // Stand-ins for the outside components are created like any other component.
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    vxvidmix::registerVxVidMix();
    vxavi_ui::installCodecDialog([] {
        return vxavi_ui::CodecDialogTexts{M_Rc::getRcStr(3327), M_Rc::getRcStr(3328), M_Rc::getRcStr(3329)};
    });
    vxtimeline::registerVxTimeLineCtrl();
    vxdia::registerVxDiaCtrl();
    // Controls served by component libraries (the video view) are placed through this host.
    forms::installComponentControls();
    MMain::frmsFactory[0] = [] { return new frmMain; };
    MMain::frmsFactory[2] = [] { return new frmLng(mainWindow()); };
    MMain::frmsFactory[4] = [] { return new frmPrpVidMix(mainWindow()); };
    MMain::frmsFactory[5] = [] { return new frmPrpVidStrobo(mainWindow()); };
    if (!MMain::Main())
        return 1;
    registerOwnServers();
    mainwnd::closeOnTerminationSignals(qobject_cast<frmMain*>(MMain::frms[0].data()));
    // Component servers nobody uses any more are unloaded while the program waits for input.
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [] { com::freeUnusedLibraries(); });
    idle.start(30000);
    const int rc = QApplication::exec();
    idle.stop();
    delete MMain::frms[0].data();
    MMain::vxData = {};
    return rc;
}
