#pragma once
// The entry of the main program: start-up order, application folders and configuration file.
#include "app/services/m_misc.h"

#include "components/measure/interfaces.h"
#include "platform/com/unknown.h"
#include "platform/win/regularfile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace MMain {

// Module state, set by vars_init. UI thread only.
inline QString dirCommon, dirCommonVexa, dirCommonVelmora;
inline QString dirRoaming, dirRoamingVexa, dirRoamingVelmora;
inline QString dirLocal, dirLocalVexa, dirLocalVelmora;
inline QString dirTmp;
inline QString iniFile;
// What kept the roaming application folders (where the settings and the component store live) from
// being folders at start, said once with the settings; nullopt when they are.
inline std::optional<win::FileProblem> dirProblem;
inline int32_t drwColorDefault = 0;

// The six windows a language change re-captions: 0 frmMain, 1 frmCalibDist, 2 frmLng,
// 3 frmPrpGraphObj, 4 frmPrpVidMix, 5 frmPrpVidStrobo.
inline std::array<QPointer<QObject>, 6> frms{};
// Makes the window object of each entry (not shown); set by the program before Main.
inline std::array<std::function<QObject*()>, 6> frmsFactory{};
// The data library's factory object; the views create their data objects through it.
inline com::Ptr<measure::IDataFactory> vxData;

bool Main();
bool Init();
bool vars_init();
bool dir_init();
void iniFile_init();
void iniFile_create();
void iniFile_read();
// Says that the settings (the language) cannot be kept: the configuration file and why.
void iniFile_problemMsg(const win::FileProblem& problem);
// The sentence that videos cannot be shown until the component store is repaired, with its file
// and why; empty when the store reads. The view control is found only through that store.
QString regStore_problemText();
// After the program registered its component servers and a write of the store failed: says so once
// (the store's file and why), unless the settings' folder was said already. The store is unchanged.
void regStore_writeMsg();
void frms_init();
void frms_setRcStr();
void frms_unload();

} // namespace MMain
