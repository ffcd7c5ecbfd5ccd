#pragma once
#include <QString>
#include <cstdint>

namespace win {

// The user's default locale id, from LC_ALL, LC_MESSAGES or LANG (the first that is set);
// 1033 (English) when the language has no id of its own here.
int32_t userDefaultLCID();

// The locale id of a POSIX locale name such as "de_DE.UTF-8".
int32_t lcidFromLocaleName(const QString& name);

} // namespace win
