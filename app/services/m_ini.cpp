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

int32_t str_set(const QString& section, const QString& key, const QString& value, const QString& file) {
    return svc::guard("M_Ini.str_set()",
                      [&] { return win::writePrivateProfileString(section, key, value, file) ? 1 : 0; });
}

} // namespace M_Ini
