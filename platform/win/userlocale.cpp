/*
 * Reduces a locale name from the environment to its bare language and looks that up in a fixed
 * table, so the country has no say and "pt_BR" gives 2070 just as "pt_PT" does.
 */
#include "platform/win/userlocale.h"

#include <array>
#include <utility>

namespace win {

int32_t lcidFromLocaleName(const QString& name) {
    // Primary language -> the Windows locale id of its main country.
    static constexpr std::array<std::pair<const char*, int32_t>, 30> kIds{{
        {"de", 1031}, {"en", 1033}, {"pt", 2070}, {"zh", 2052}, {"fr", 1036}, {"ko", 1042},
        {"es", 1034}, {"th", 1054}, {"it", 1040}, {"nl", 1043}, {"ja", 1041}, {"ru", 1049},
        {"pl", 1045}, {"sv", 1053}, {"da", 1030}, {"fi", 1035}, {"nb", 1044}, {"no", 1044},
        {"cs", 1029}, {"hu", 1038}, {"el", 1032}, {"tr", 1055}, {"ar", 1025}, {"he", 1037},
        {"uk", 1058}, {"ro", 1048}, {"sk", 1051}, {"sl", 1060}, {"hr", 1050}, {"ca", 1027},
    }};
    // "de_DE.UTF-8@euro" becomes "de_DE" here and "de" below.
    QString lang = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    lang = lang.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    for (const auto& [code, id] : kIds)
        if (lang == QLatin1String(code))
            return id;
    // "C" and "POSIX" match no code and end here too.
    return 1033;
}

int32_t userDefaultLCID() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString v = qEnvironmentVariable(var);
        // The first non-empty variable decides alone: LC_ALL=C with LANG=de_DE gives 1033.
        if (!v.isEmpty())
            return lcidFromLocaleName(v);
    }
    return 1033;
}

} // namespace win
