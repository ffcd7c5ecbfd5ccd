#pragma once
// The run-time errors the forms layer raises, with the source every one of them names.
// Internal to platform/forms.
#include "platform/win/errobject.h"

#include <QString>
#include <cstdint>

namespace forms::detail {

[[noreturn]] inline void fail(int32_t number, const QString& text) {
    throw win::RuntimeError(number, QStringLiteral("Velmora"), text);
}

[[noreturn]] inline void noSuchMember(const QString& member) {
    fail(win::ErrNoSuchMember, QStringLiteral("Object doesn't support this property or method: ") + member);
}

[[noreturn]] inline void fileNotFound(const QString& path) {
    fail(win::ErrFileNotFound, QStringLiteral("File not found: ") + path);
}

[[noreturn]] inline void invalidValue() {
    fail(380, QStringLiteral("Invalid property value"));
}

} // namespace forms::detail
