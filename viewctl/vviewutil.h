#pragma once
// Helpers the control's source files share: calls into the replay controls and colours. Internal to the
// server library.
#include "platform/com/dispatch.h"

#include <QColor>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace vxvview {

inline com::Variant get(com::IDispatch* d, com::DispId id, std::initializer_list<com::Variant> args = {}) {
    com::Variant r;
    if (d)
        com::getProperty(d, id, r, std::span<const com::Variant>(args.begin(), args.size()));
    return r;
}

inline com::Variant call(com::IDispatch* d, com::DispId id, std::initializer_list<com::Variant> args = {}) {
    com::Variant r;
    if (d)
        com::callMethod(d, id, args, &r);
    return r;
}

inline QColor oleColor(int32_t c) {
    if (c & int32_t(0x80000000))
        return QColor(0xF0, 0xF0, 0xF0); // a system colour: the usual face colour
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace vxvview
