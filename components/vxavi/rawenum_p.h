#pragma once
// Private to the reading side.
#include <cstring>

namespace vxavi::detail {

// An enum field as FFmpeg left it: a damaged stream can leave a value outside the enum, which must
// not be loaded as the enum type.
template <class E> int rawEnum(const E& e) {
    static_assert(sizeof(E) == sizeof(int));
    int v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

} // namespace vxavi::detail
