#pragma once
// The error number a call raises through the error object, or 0 when it raises none.
#include "platform/win/errobject.h"

#include <cstdint>

namespace testsupport {

template <class F> int32_t errorOf(F&& f) {
    try {
        f();
    } catch (const win::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

} // namespace testsupport
