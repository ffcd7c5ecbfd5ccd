/*
 * Reads and writes single values of INI-style profile files through the win layer, each call
 * running under svc::guard with its own routine name.
 */
#include "app/services/m_ini.h"

#include "app/services/guard.h"
#include "platform/win/privateprofile.h"

namespace M_Ini {

int32_t num_get(const QString& section, const QString& key, int32_t def, const QString& file) {
    return svc::guard("M_Ini.num_get()", [&] {
        const int32_t n = win::getPrivateProfileInt(section, key, def, file);
        return n == -1 ? def : n;
    });
}

int32_t str_set(const QString& section, const QString& key, const QString& value, const QString& file,
                std::optional<win::FileProblem>* problem) {
    return svc::guard("M_Ini.str_set()", [&] {
        std::optional<win::FileProblem> p;
        const bool ok = win::writePrivateProfileString(section, key, value, file, &p);
        // The write can fail without filling p; the system problem for this file then stands in,
        // so a caller that passes problem finds it set.
        if (!ok && problem)
            *problem = p.value_or(win::systemProblem(file, QString()));
        return ok ? 1 : 0;
    });
}

} // namespace M_Ini
