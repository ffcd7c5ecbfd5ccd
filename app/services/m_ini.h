#pragma once
#include "platform/win/regularfile.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace M_Ini {

// The key as an integer; -1 (and a missing file or key) gives the default.
int32_t num_get(const QString& section, const QString& key, int32_t def, const QString& file);
// Writes the key; non-zero for success. On failure *problem, when given, says what kept the file.
int32_t str_set(const QString& section, const QString& key, const QString& value, const QString& file,
                std::optional<win::FileProblem>* problem = nullptr);

} // namespace M_Ini
