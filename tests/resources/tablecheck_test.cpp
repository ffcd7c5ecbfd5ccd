/*
 * Holds the built-in string table to the rules of tablecheck and tests those rules on small
 * tables. The data tests run lint() over the real table, compare it with a fixed list of program
 * ids, and check single texts that callers join or split. Another scans the source tree, so an id
 * used in code without an English text fails, as does a row that is neither listed nor used. kGaps
 * is shared: it names the ids whose missing texts are intended, for lint() and the direct lookups
 * alike.
 */
#include "resources/stringtable.h"
#include "tests/resources/tablecheck.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

// Every text the main program shows, by base id: windows, menus, toolbars, dialogs and messages.
constexpr int32_t kProgramIds[] = {
    1006, 1009, 1010, 1011, 1012, 1013, 1017, 1020, 1021, 1027, 1028, 1029, 1030, 1036, 1041, 1043,
    1044, 1071, 1072, 1073, 1074, 1075, 1077, 1082, 1100, 1108, 1134, 1136, 1144, 1145, 1146, 1147,
    1148, 1149, 1160, 1175, 1184, 1194, 1212, 1237, 1238, 1300, 1301, 1302, 1303, 1304, 1305, 1315,
    1320, 1334, 1601, 1614, 1616, 1901, 1911, 2001, 2100, 2112, 2417, 2418, 2500, 2802, 2803, 2805,
    2907, 2930, 2933, 2968, 2969, 3001, 3002, 3003, 3008, 3009, 3010, 3011, 3012, 3013, 3014, 3015,
    3139, 3158, 3159, 3160, 3209, 3210, 3216, 3217, 3218, 3219, 3220, 3221, 3222, 3223, 3226, 3227,
    3228, 3229, 3230, 3231, 3232, 3233, 3234, 3235, 3236, 3237, 3238, 3239, 3240, 3241, 3242, 3243,
    3244, 3245, 3246, 3247, 3248, 3249, 3300, 3301, 3302, 3303, 3304, 3305, 3306, 3307, 3308, 3309,
    3310, 3311, 3312, 3313, 3314, 3315, 3316, 3317, 3318, 3319, 3320, 3321, 3322, 3323, 3324, 3325,
    3326, 3327, 3328, 3329, 3330, 3331, 3332, 3333, 3334, 3335, 3336, 3337, 3338, 3340, 3341};

// The end of the range message ("... liegen.") exists only where the sentence needs it.
const tablecheck::Gaps kGaps = {{3013, {QStringLiteral("DEU"), QStringLiteral("CHS")}}};

QString text(int32_t id, const char* code) {
    const auto& t = rc::StringTable::builtIn();
    return t.get(id + *rc::StringTable::offsetOfCode(code)).value_or(QStringLiteral("<none>"));
}

TEST(StringTableData, BuiltInTableHasNoFindings) {
    const QStringList findings = tablecheck::lint(rc::StringTable::builtIn(), kGaps);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
}

TEST(StringTableData, EveryProgramIdHasItsTexts) {
    const auto& t = rc::StringTable::builtIn();
    for (int32_t id : kProgramIds) {
        const auto gap = kGaps.find(id);
        for (const QString& code : tablecheck::languages()) {
            // For 3013 only DEU and CHS are wanted, and the comparison works both ways: a text in
            // another language fails as much as a missing one.
            const bool wanted = gap == kGaps.end() || gap->second.contains(code);
            EXPECT_EQ(t.get(id + *rc::StringTable::offsetOfCode(code.toStdString())).has_value(), wanted)
                << id << " " << code.toStdString();
        }
    }
}

TEST(StringTableData, TextsThatOtherTextsAreBuiltFrom) {
    struct Case {
        std::vector<int32_t> ids;
        const char* code;
        const char* joined; // joined with single blanks
    };
    const Case cases[] = {
        {{3014, 2802, 3015, 2803},
         "ENU",
         "The number in the box from frame is not allowed to be bigger than the number in the box to frame"},
        {{3010, 3011, 3012, 3013}, "DEU", "Die Zahl muss zwischen und liegen."},
        {{3218, 3219, 3220}, "DEU", "Innen Außen Orthopädisch"},
        {{1082, 1020, 1006}, "ENU", "Keyframe Time Frame"},
        {{3139}, "CHS", "Vexa Velmora"},
        {{3139}, "ESP", "Vexa Velmora"},
    };
    for (const auto& c : cases) {
        QStringList parts;
        for (int32_t id : c.ids)
            parts << text(id, c.code);
        // Joined with one blank between parts, so a stray leading or trailing blank in a part
        // shows up as a double blank and fails.
        EXPECT_EQ(parts.join(QLatin1Char(' ')), QString::fromUtf8(c.joined));
    }
    // Callers append values to these without a blank of their own.
    EXPECT_EQ(text(1021, "ENU"), " seconds");
    EXPECT_EQ(text(1029, "ENU"), "Frames per Second: ");
    EXPECT_EQ(text(1303, "ENU"), " Distance for this calibration: ");
    EXPECT_EQ(text(1175, "ENU"), "&Undo (Drawings, Measurements)");
}

TEST(StringTableData, OpenFilterKeepsItsPatternsInEveryLanguage) {
    for (const QString& code : tablecheck::languages()) {
        // The filter alternates descriptions and patterns, so 42 parts are 21 pairs and the
        // patterns sit at odd indexes. The size is an ASSERT because the lines below index up to
        // 41.
        const QStringList parts = text(1027, code.toUtf8().constData()).split(QLatin1Char('|'));
        ASSERT_EQ(parts.size(), 42) << code.toStdString();
        EXPECT_EQ(parts[1], text(1027, "ENU").split(QLatin1Char('|'))[1]);
        EXPECT_EQ(parts[3], "*.mp4;*.m4v;*.mkv;*.webm;*.mts;*.m2ts;*.ts;*.3gp;*.mxf");
        EXPECT_EQ(parts[7], "*.avi");
        EXPECT_EQ(parts[41], "*.*");
    }
    EXPECT_TRUE(text(1027, "ENU").startsWith("All supported media formats|*.asf;*.asx;*.avi;"));
    EXPECT_TRUE(text(1027, "ENU").contains("|Windows Bitmap  (*.bmp,*.dib,*.rle)|*.bmp;*.dib;*.rle|"));
}

TEST(StringTableData, EveryIdTheSourcesUseIsInTheEnglishBlock) {
    const QString root = QStringLiteral(VELMORA_SOURCE_DIR);
    // A wrong root would make the scan find no files and no ids, leaving the loop over them with
    // nothing to check; this stops the test first.
    ASSERT_TRUE(QFile::exists(root + QStringLiteral("/resources/strings.tsv"))) << root.toStdString();
    const auto used = tablecheck::idsUsedInSources(
        root, {"app", "platform", "viewctl", "lang", "agent", "components", "tools", "resources"});
    // The start-up messages and the error details are used from the first day; finding them shows the
    // scan reads the sources.
    for (int32_t id : {3001, 3002, 3003, 3221, 3222})
        EXPECT_TRUE(used.count(id)) << id;
    const auto& t = rc::StringTable::builtIn();
    for (int32_t id : used) {
        if (kGaps.count(id))
            continue; // its English lookup is meant to fail
        // English lies 4000 above the base id: 1020 is looked up as 5020.
        EXPECT_TRUE(t.get(id + 4000).has_value()) << "id " << id << " is used but has no English text";
    }
    // A row that neither the program's list nor the sources ask for is a leftover.
    const std::set<int32_t> listed(std::begin(kProgramIds), std::end(kProgramIds));
    for (int32_t id : t.rowIds())
        EXPECT_TRUE(listed.count(id) || used.count(id)) << "id " << id << " is used nowhere";
}

TEST(StringTableData, SourceScanFindsLookupsAndTags) {
    const QString src = QStringLiteral(R"(
        M_Rc::getRcStr(1020) + M_Rc::getRcStr( 1006 );
        btn->setTag(QStringLiteral("1911"));
        chk.Tag = "1072";
        item->setProperty("Tag", "3209");
        chk->setTag(QString::number(1194));
        m_Tag = 3210;
        if (ctrl.Tag == 9999) {}
        // Tag is a decimal number in text form
    )");
    // m_Tag = 3210 and Tag == 9999 must stay out: the first has no word boundary before Tag, the
    // second is a comparison. Blanks inside the parentheses, quotes and wrapper calls around the
    // number do not matter.
    EXPECT_EQ(tablecheck::idsUsedInText(src), (std::set<int32_t>{1006, 1020, 1072, 1194, 1911, 3209}));
}

TEST(StringTableData, LintFindsEachKindOfFault) {
    struct Case {
        const char* rows; // after the header
        const char* finding;
    };
    // ENU is the reference wherever it has a text, so with "a&&b" in DEU against "&b" the key
    // counts are 0 and 1 and DEU is named. In the trailing-blank case PTG is named, while CHS
    // passes without a blank because it ends in a full-width colon.
    const Case cases[] = {
        {"1000\ta\tb\tc\td\te\tf\n1000\ta\tb\tc\td\te\tf\n", "1000: duplicate id"},
        {"1000\ta %1\tb %1\tc\td %1\te %1\tf %1\n", "1000 PTG: placeholders"},
        {"1000\t{0}\t{0}\t{1}\t{0}\t{0}\t{0}\n", "1000 PTG: placeholders"},
        {"1000\t&a\t&b\tc\t&d\t&e\t&f\n", "1000 PTG: access keys"},
        {"1000\ta&&b\t&b\t&c\t&d\t&e\t&f\n", "1000 DEU: access keys"},
        {"1000\t a\t b\tc\t d\t e\t f\n", "1000 PTG: leading blank"},
        {"1000\ta: \tb: \tc:\td：\te : \tf: \n", "1000 PTG: trailing blank"},
        {"1000\ta?\tb?\tc?\td？\te.\tf?\n", "1000 FRA: final punctuation"},
        {"1000\ta|*.x\tb|*.x\tc|*.y\td|*.x\te|*.x\tf|*.x\n", "1000 PTG: filter patterns"},
        {"1000\ta\tb\t\td\te\tf\n", "1000 PTG: no text"},
        {"3013\ta\tb\t\td\t\t\n", "3013 ENU: text in a block that must have none"},
        {"1000\ta\tb\tc\td\te\t\xc3\x28\n", "line 2: bad escape or UTF-8"},
        {"1000\ta\\nb\tb\tc\td\te\tf\n", "1000 DEU: line breaks"},
        {"1000\ta\tb\tc\td\te\t \n", "1000 ESP: blank text"},
    };
    for (const auto& c : cases) {
        const std::string tsv = std::string("id\tDEU\tENU\tPTG\tCHS\tFRA\tESP\n") + c.rows;
        const QStringList findings = tablecheck::lint(rc::StringTable::parse(tsv), kGaps);
        // Any matching line will do, since one fault can bring more: the single blank for ESP is a
        // blank text and also differs in its leading and trailing blank.
        EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                                [&](const QString& f) { return f.startsWith(QString::fromUtf8(c.finding)); }))
            << c.finding << "\n got: " << findings.join(" | ").toStdString();
    }
    // Sound rows: a full-width colon, a literal "&&" beside the access key, a gap kept as asked.
    const auto sound =
        rc::StringTable::parse("id\tDEU\tENU\tPTG\tCHS\tFRA\tESP\n"
                               "1000\tBreite: \tWidth: \tLargura: \t宽度：\tLargeur : \tAncho: \n"
                               "1001\t&a&&b\t&b\t&c\t(&D)\t&e\t&f\n"
                               "3013\tliegen.\t\t\t之间。\t\t\n");
    // 3013 has no ENU text, so DEU becomes the reference; "liegen." and "之间。" agree because the
    // full-width stop counts as '.'.
    EXPECT_TRUE(tablecheck::lint(sound, kGaps).isEmpty())
        << tablecheck::lint(sound, kGaps).join(" | ").toStdString();
    // Two columns where six are expected: PTG, CHS, FRA and ESP have no text for 1000, and the
    // empty gaps excuse none of them.
    EXPECT_FALSE(tablecheck::lint(rc::StringTable::parse("id\tDEU\tENU\n1000\ta\tb\n"), {}).isEmpty());
}

} // namespace
