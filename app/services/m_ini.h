#pragma once
#include <QString>
#include <cstdint>

namespace M_Ini {

// The key as an integer; -1 (and a missing file or key) gives the default.
int32_t num_get(const QString& section, const QString& key, int32_t def, const QString& file);
// Writes the key; non-zero for success.
int32_t str_set(const QString& section, const QString& key, const QString& value, const QString& file);

} // namespace M_Ini
