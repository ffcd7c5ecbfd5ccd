/*
 * Finds the program's texts in the current language. Each language has a block of ids that starts
 * at its offset in MRc::lngTbl, and the shared rcOffset selects the block; a text is looked up at
 * offset plus base id. Locale ids and offsets are converted into each other by way of the
 * three-letter key. Since these conversions read lngTbl, MRc::Init has to run first. qtTr_load
 * brings Qt's own texts in line with rcOffset and has to be called again when that changes.
 */
#include "app/services/m_rc.h"

#include "app/services/guard.h"
#include "resources/stringtable.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace MRc {

bool Init() {
    return svc::guard("MRc.Init()", [] {
        vars_init();
        return true;
    });
}

void vars_init() {
    svc::guard("MRc.vars_init()", [] { lngTbl_init(); });
}

void lngTbl_init() {
    svc::guard("MRc.lngTbl_init()", [] {
        // The blocks lie 4000 apart, so base ids must stay below 4000 or they run into the next
        // language. Base id 3008 is 19008 in FRA.
        lngTbl = {{{QStringLiteral("DEU"), 0},
                   {QStringLiteral("ENU"), 4000},
                   {QStringLiteral("PTG"), 8000},
                   {QStringLiteral("CHS"), 12000},
                   {QStringLiteral("FRA"), 16000},
                   {QStringLiteral("KOR"), 20000},
                   {QStringLiteral("ESP"), 24000},
                   {QStringLiteral("THA"), 28000}}};
    });
}

} // namespace MRc

namespace M_Rc {

// Compares the whole locale id, region included: 1031 is DEU, but 3079, German for Austria, falls
// to ENU.
QString lcid2nlsKey(int32_t lcid) {
    switch (lcid) {
    case 1031:
        return QStringLiteral("DEU");
    case 1034:
        return QStringLiteral("ESP");
    case 1036:
        return QStringLiteral("FRA");
    case 1042:
        return QStringLiteral("KOR");
    case 1054:
        return QStringLiteral("THA");
    case 2052:
        return QStringLiteral("CHS");
    case 2070:
        return QStringLiteral("PTG");
    default:
        return QStringLiteral("ENU");
    }
}

int32_t nlsKey2lcid(const QString& key) {
    static const std::array<std::pair<const char*, int32_t>, 8> kIds{{{"CHS", 2052},
                                                                      {"DEU", 1031},
                                                                      {"ENU", 1033},
                                                                      {"FRA", 1036},
                                                                      {"ESP", 1034},
                                                                      {"KOR", 1042},
                                                                      {"PTG", 2070},
                                                                      {"THA", 1054}}};
    for (const auto& [k, id] : kIds)
        if (key == QLatin1String(k))
            return id;
    // The same fallback as in lcid2nlsKey; for the eight listed languages the two functions undo
    // each other.
    return 1033;
}

int32_t key2rcOffset(const QString& key) {
    for (const auto& e : MRc::lngTbl)
        if (e.nlsKey == key)
            return e.rcOffset;
    // An unknown key gives 0, which is also the offset of DEU, so the result does not tell the two
    // apart.
    return 0;
}

QString rcOffset2nlsKey(int32_t offset) {
    // Skips entries without a key, so an unfilled entry cannot match offset 0 and return an empty
    // key.
    for (const auto& e : MRc::lngTbl)
        if (e.rcOffset == offset && !e.nlsKey.isEmpty())
            return e.nlsKey;
    return QStringLiteral("ENU");
}

int32_t rcOffset2lcid(int32_t offset) {
    return nlsKey2lcid(rcOffset2nlsKey(offset));
}

int32_t lcid2rcOffset(int32_t lcid) {
    // lcid2nlsKey returns only keys that lngTbl_init enters, so with the table filled the lookup
    // finds one: 2052 gives CHS and 12000.
    return key2rcOffset(lcid2nlsKey(lcid));
}

bool rcOffset_RequiresUnicode(int32_t offset) {
    const QString k = rcOffset2nlsKey(offset);
    return k == QLatin1String("CHS") || k == QLatin1String("KOR") || k == QLatin1String("THA");
}

namespace {

// Where the text of a base id is looked up: the current language's block, or the English one for
// a language whose block holds no texts at all (instead of failing on every text).
int32_t lookupOffset(const rc::StringTable& table) {
    // Decided anew at each lookup; rcOffset itself keeps the chosen language.
    return table.blockHasTexts(rcOffset) ? rcOffset : key2rcOffset(QStringLiteral("ENU"));
}

} // namespace

void qtTr_load() {
    svc::guard("M_Rc.qtTr_load()", [] {
        // Owned by the application object; one at a time. UI thread only.
        static QPointer<QTranslator> installed;
        // The application object may have deleted the translator as its child; the QPointer is
        // then null and nothing is deleted twice.
        if (installed) {
            QCoreApplication::removeTranslator(installed);
            delete installed.data();
        }
        // Debian's catalogues of Qt's own texts; Portuguese has the Brazilian one only.
        static const std::array<std::pair<const char*, const char*>, 5> kCatalogues{{{"DEU", "qtbase_de"},
                                                                                     {"PTG", "qtbase_pt_BR"},
                                                                                     {"CHS", "qtbase_zh_CN"},
                                                                                     {"FRA", "qtbase_fr"},
                                                                                     {"ESP", "qtbase_es"}}};
        const QString key = rcOffset2nlsKey(rcOffset);
        auto* app = QCoreApplication::instance();
        for (const auto& [k, file] : kCatalogues) {
            // Languages without an entry, such as KOR and THA, match nothing here; the old
            // translator is gone by then and Qt's texts show in English.
            if (!app || key != QLatin1String(k))
                continue;
            auto* t = new QTranslator(app);
            // Asks the folder Qt reports first, then the fixed system path.
            if (!t->load(QLatin1String(file), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                !t->load(QLatin1String(file), QStringLiteral("/usr/share/qt6/translations"))) {
                delete t;
                return; // without the package Qt's texts stay English
            }
            QCoreApplication::installTranslator(t);
            installed = t;
        }
    });
}

QString getRcStr(int32_t id) {
    return svc::guardX(
        "M_Rc.getRcStr()", [id] { return QStringLiteral("rcOffset = %1, idx = %2").arg(rcOffset).arg(id); },
        [&]() -> QString {
            const rc::StringTable& table = rc::StringTable::builtIn();
            const int32_t offset = lookupOffset(table);
            // A missing text is an error here, raised with the full id. Only a wholly empty block
            // falls back to English, not a single gap in a block.
            if (auto text = table.get(offset + id))
                return *text;
            svc::raise(326, QStringLiteral("Resource with identifier '%1' not found").arg(offset + id));
        });
}

// The locale of the texts really on display: with rcOffset 20000 and no texts in that block it is
// 1033, not 1042.
int32_t lcid_shown() {
    return rcOffset2lcid(lookupOffset(rc::StringTable::builtIn()));
}

// For texts that some languages leave out: a missing id gives an empty text instead of an error.
QString getRcStrPart(int32_t id) {
    return svc::guard("M_Rc.getRcStrPart()", [&] {
        const rc::StringTable& table = rc::StringTable::builtIn();
        return table.get(lookupOffset(table) + id).value_or(QString());
    });
}

} // namespace M_Rc
