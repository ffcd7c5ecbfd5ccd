#include "app/services/m_gui.h"

#include "app/services/guard.h"

namespace M_GUI {

bool Init() {
    idCntr = 0;
    return true;
}

QString getId() {
    return svc::guard("M_GUI.getId()", [] {
        if (idCntr == INT32_MAX)
            svc::raise(win::ErrOverflow, QStringLiteral("Overflow"));
        return QString::number(idCntr++);
    });
}

} // namespace M_GUI
