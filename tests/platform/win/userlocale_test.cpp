/*
 * Checks that locale names map to numeric locale ids, with 1033 for unknown or empty names, and
 * that LC_ALL decides before LANG.
 */
#include "platform/win/userlocale.h"

#include <gtest/gtest.h>

namespace {

TEST(UserLocale, MapsLanguagesToLocaleIds) {
    const std::pair<const char*, int32_t> cases[] = {
        {"de_DE.UTF-8", 1031},
        {"de_AT", 1031},
        {"en_GB.UTF-8", 1033},
        {"pt_BR.UTF-8", 2070},
        {"zh_CN.UTF-8", 2052},
        {"fr_CA", 1036},
        {"ko_KR.UTF-8", 1042},
        {"es_ES@euro", 1034},
        {"th_TH", 1054},
        {"it_IT", 1040},
        {"C", 1033},
        {"POSIX", 1033},
        {"", 1033},
        {"xx_YY", 1033},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(win::lcidFromLocaleName(QString::fromUtf8(name)), id) << name;
}

TEST(UserLocale, LcAllWinsOverLang) {
    qputenv("LC_ALL", "fr_FR.UTF-8");
    EXPECT_EQ(win::userDefaultLCID(), 1036);
    qunsetenv("LC_ALL");
    qputenv("LANG", "de_DE.UTF-8");
    // The environment must be read on each call: the same process gets 1036 first and 1031 once
    // LC_ALL is gone.
    EXPECT_EQ(win::userDefaultLCID(), 1031);
    qputenv("LANG", "en_US.UTF-8");
}

} // namespace
