#pragma once
// Small helpers the CVwCtrl sources share; internal to app/viewctrl.
#include "app/services/guard.h"
#include "app/view/cvw.h"
#include "platform/com/dispatch.h"

#include <QString>
#include <cstdint>

namespace cvwctrl_util {

// The extra text of an error box for a routine that works on one view.
inline auto idxText(int32_t idx) {
    return [idx] { return QStringLiteral("idx = ") + QString::number(idx); };
}

// The replay object behind a view; raises "not set" when the view has none.
inline com::Ptr<com::IDispatch> replayOf(CVw& v) {
    com::Ptr<com::IDispatch> a = svc::need(v.vxVVw()).AVI();
    if (!a)
        svc::raiseNotSet();
    return a;
}

} // namespace cvwctrl_util
