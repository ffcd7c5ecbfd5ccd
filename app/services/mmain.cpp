#include "app/services/mmain.h"

#include "app/services/guard.h"
#include "app/services/m_file.h"
#include "app/services/m_gui.h"
#include "app/services/m_ini.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/replayerror.h"
#include "platform/com/factory.h"
#include "platform/com/hresult.h"
#include "platform/win/folders.h"
#include "platform/win/msgbox.h"
#include "platform/win/privateprofile.h"
#include "platform/win/registry.h"
#include "platform/win/regularfile.h"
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

// Why a file cannot be used, in the user's language where the reason is ours.
QString fileProblem_why(const win::FileProblem& problem) {
    switch (problem.kind) {
    case win::FileProblem::TooLarge:
        return M_Rc::getRcStr(3325).arg(problem.limitBytes / (1024 * 1024));
    case win::FileProblem::NotAFile:
        return M_Rc::getRcStr(3326);
    case win::FileProblem::NotAFolder:
        return M_Rc::getRcStr(3337);
    case win::FileProblem::SystemError:
        break;
    }
    const QString own = svc::systemErrorSentence(problem.systemError);
    return own.isEmpty() ? problem.systemReason : own;
}

// A component store the program cannot read is said once, at start. Nothing is written to it (the
// store refuses), so nothing in it is lost.
void regStore_check() {
    svc::guard("MMain.regStore_check()", [] {
        const QString text = regStore_problemText();
        if (!text.isEmpty())
            M_Msg::msgUsr(text, win::MB_ICONEXCLAMATION);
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
        dirProblem.reset();
        const std::pair<const QString*, const QString*> pairs[] = {{&dirCommonVexa, &dirCommonVelmora},
                                                                   {&dirRoamingVexa, &dirRoamingVelmora},
                                                                   {&dirLocalVexa, &dirLocalVelmora}};
        for (const auto& [vexa, velmora] : pairs) {
            // The child only inside a parent that is a folder: one problem is said once.
            auto problem = M_File::makeDir(*vexa);
            if (!problem)
                problem = M_File::makeDir(*velmora);
            if (!problem)
                continue;
            // Only the roaming folders hold anything (the settings and the component store); the
            // others stay empty, so their loss is only noted. The box waits for the language.
            if (vexa == &dirRoamingVexa)
                dirProblem = problem;
            else
                qWarning("velmora: cannot make the folder %s", qPrintable(problem->path));
        }
        return true;
    });
}

// A file that cannot be read or made is said once, in words, and the program goes on in the user's
// default language; what lies under the name is left as it is.
void iniFile_init() {
    svc::guard("MMain.iniFile_init()", [] {
        const bool exists = M_File::existFile(iniFile);
        // The language first (without a file the user's default, which a new file holds too), so
        // that what is said about the file, the system's reason included, is said in it.
        iniFile_read();
        if (dirProblem)
            iniFile_problemMsg(*dirProblem); // the settings' folder, once, for everything in it
        else if (!exists)
            iniFile_create();
        else if (const auto problem = win::profileReadProblem(iniFile))
            iniFile_problemMsg(*problem);
    });
}

void iniFile_create() {
    svc::guard("MMain.iniFile_create()", [] {
        // A folder, a pipe, a device or a dangling link under the name is never written through.
        if (win::fileKind(iniFile) != win::FileKind::Missing) {
            win::FileProblem problem;
            problem.kind = win::FileProblem::NotAFile;
            problem.path = iniFile;
            iniFile_problemMsg(problem);
            return;
        }
        // Written whole or not at all: the section header and the user's locale id.
        std::optional<win::FileProblem> problem;
        if (!win::writePrivateProfileString(QStringLiteral("Settings"), QStringLiteral("LCID"),
                                            QString::number(win::userDefaultLCID()), iniFile, &problem))
            iniFile_problemMsg(problem.value_or(win::systemProblem(iniFile, QString())));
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

QString regStore_problemText() {
    return svc::guard("MMain.regStore_problemText()", [] {
        const auto problem = win::reg::storeProblem();
        return problem ? M_Rc::getRcStr(3324).arg(problem->path, fileProblem_why(*problem)) : QString();
    });
}

void iniFile_problemMsg(const win::FileProblem& problem) {
    svc::guard("MMain.iniFile_problemMsg()", [&] {
        // A settings folder that is none is the cause, whatever the file's own error says.
        const win::FileProblem& cause = dirProblem ? *dirProblem : problem;
        M_Msg::msgUsr(M_Rc::getRcStr(3340).arg(cause.path, fileProblem_why(cause)), win::MB_ICONEXCLAMATION);
    });
}

void regStore_writeMsg() {
    svc::guard("MMain.regStore_writeMsg()", [] {
        // The settings' folder was said at start: the store lies in it.
        if (dirProblem)
            return;
        if (const auto problem = win::reg::writeProblem())
            M_Msg::msgUsr(M_Rc::getRcStr(3338).arg(problem->path, fileProblem_why(*problem)),
                          win::MB_ICONEXCLAMATION);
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
