#pragma once
// Run-time control helpers.
#include <QString>
#include <cstdint>

namespace M_GUI {

// Counter behind getId; shared by all owners of run-time controls. UI thread only.
inline int32_t idCntr = 0;

bool Init();
// The next number for a run-time control name ("0", "1", ...).
QString getId();

} // namespace M_GUI
