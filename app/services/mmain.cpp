#include "app/services/mmain.h"

#include "app/services/guard.h"
#include "app/services/m_file.h"
#include "app/services/m_gui.h"
#include "app/services/m_ini.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "platform/com/factory.h"
#include "platform/com/hresult.h"
#include "platform/win/folders.h"
#include "platform/win/msgbox.h"
#include "platform/win/registry.h"
#include "platform/win/userlocale.h"

#include <QMetaObject>
#include <QWidget>

namespace MMain {
namespace {

// Sets a root and its two application folders; false (after the box) when the root is unknown.
bool setRoot(int32_t csidl, const char* name, QString& root, QString& vexa, QString& velmora) {
    root = M_File::getDirPath(csidl);
    if (root.isEmpty()) {
        M_Msg::msgUsr(M_Rc::getRcStr(3221) + QStringLiteral(": ") + QLatin1String(name), win::MB_ICONERROR);
        return false;
    }
    vexa = root + QStringLiteral("Vexa/");
    velmora = vexa + QStringLiteral("Velmora/");
    return true;
}

// A component store the program cannot read is said once, at start, in the user's language: the
// file and what is wrong. Nothing is written to it (the store refuses), so nothing in it is lost.
void regStore_check() {
    svc::guard("MMain.regStore_check()", [] {
        const auto problem = win::reg::storeProblem();
        if (!problem)
            return;
        QString why;
        switch (problem->kind) {
        case win::reg::StoreProblem::TooLarge:
            why = M_Rc::getRcStr(3325).arg(problem->limitBytes / (1024 * 1024));
            break;
        case win::reg::StoreProblem::NotAFile:
            why = M_Rc::getRcStr(3326);
            break;
        case win::reg::StoreProblem::CannotRead:
            why = problem->systemReason;
            break;
        }
        M_Msg::msgUsr(M_Rc::getRcStr(3324).arg(problem->path, why), win::MB_ICONEXCLAMATION);
    });
}

} // namespace

bool Main() {
    return svc::guard("MMain.Main()", [] {
        if (!Init())
            return false;
        if (auto* w = qobject_cast<QWidget*>(frms[0].data())) {
            w->show();
            return true;
        }
        return false;
    });
}

bool Init() {
    return svc::guard("MMain.Init()", [] {
        if (!MRc::Init() || !vars_init() || !dir_init() || !M_GUI::Init())
            return false;
        iniFile_init();
        regStore_check();
        frms_init();
        return true;
    });
}

bool vars_init() {
    return svc::guard("MMain.vars_init()", [] {
        com::HRESULT hr = com::S_OK;
        vxData = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory, &hr);
        if (!vxData)
            svc::raise(hr, QStringLiteral("Cannot create the data factory: ") + com::hresultText(hr),
                       QStringLiteral("VEXAData"));
        if (!setRoot(win::CSIDL_COMMON_APPDATA, "CSIDL_COMMON_APPDATA", dirCommon, dirCommonVexa,
                     dirCommonVelmora) ||
            !setRoot(win::CSIDL_APPDATA, "CSIDL_APPDATA", dirRoaming, dirRoamingVexa, dirRoamingVelmora) ||
            !setRoot(win::CSIDL_LOCAL_APPDATA, "CSIDL_LOCAL_APPDATA", dirLocal, dirLocalVexa,
                     dirLocalVelmora))
            return false;
        dirTmp = M_File::getDirPathTmp();
        if (dirTmp.isEmpty()) {
            M_Msg::msgUsr(M_Rc::getRcStr(3222), win::MB_ICONERROR);
            return false;
        }
        iniFile = dirRoamingVelmora + QStringLiteral("velmora.ini");
        drwColorDefault = M_Misc::RGB(255, 255, 128);
        return true;
    });
}

bool dir_init() {
    return svc::guard("MMain.dir_init()", [] {
        for (const QString* d : {&dirCommonVexa, &dirCommonVelmora, &dirRoamingVexa, &dirRoamingVelmora,
                                 &dirLocalVexa, &dirLocalVelmora})
            M_File::createDir(*d);
        return true;
    });
}

void iniFile_init() {
    svc::guard("MMain.iniFile_init()", [] {
        if (!M_File::existFile(iniFile))
            iniFile_create();
        iniFile_read();
    });
}

void iniFile_create() {
    svc::guard("MMain.iniFile_create()", [] {
        auto ts = M_File::createIniFile(iniFile);
        if (!ts)
            svc::raise(win::ErrPathNotFound, QStringLiteral("Cannot create ") + iniFile);
        ts->WriteLine(QStringLiteral("[Settings]"));
        ts->WriteLine(QStringLiteral("LCID=") + QString::number(win::userDefaultLCID()));
        ts->Close();
    });
}

void iniFile_read() {
    svc::guard("MMain.iniFile_read()", [] {
        const int32_t lcid = M_Ini::num_get(QStringLiteral("Settings"), QStringLiteral("LCID"),
                                            win::userDefaultLCID(), iniFile);
        M_Rc::rcOffset = M_Rc::lcid2rcOffset(lcid);
        M_Rc::qtTr_load();
    });
}

void frms_init() {
    svc::guard("MMain.frms_init()", [] {
        for (std::size_t i = 0; i < frms.size(); ++i)
            if (!frms[i] && frmsFactory[i])
                frms[i] = frmsFactory[i]();
    });
}

void frms_setRcStr() {
    svc::guard("MMain.frms_setRcStr()", [] {
        for (const auto& f : frms) {
            if (!f)
                continue;
            // Late-bound by name, so any window that offers the two routines takes part.
            if (!QMetaObject::invokeMethod(f.data(), "ctrls_setRcStr") ||
                !QMetaObject::invokeMethod(f.data(), "ctrls_resize"))
                svc::raise(win::ErrNoSuchMember,
                           QStringLiteral("Object doesn't support this property or method"));
        }
    });
}

void frms_unload() {
    svc::guard("MMain.frms_unload()", [] {
        for (std::size_t i = 1; i < frms.size(); ++i)
            if (auto* w = qobject_cast<QWidget*>(frms[i].data()))
                w->close();
    });
}

} // namespace MMain
