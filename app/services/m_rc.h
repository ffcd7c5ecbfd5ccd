#pragma once
// User-interface languages and the lookup of resource strings.
#include <QString>
#include <array>
#include <cstdint>

namespace MRc {

struct LngTblEntry {
    QString nlsKey;
    int32_t rcOffset = 0;
};

// The language table, filled once at start-up. UI thread only.
inline std::array<LngTblEntry, 8> lngTbl{};

bool Init();
void vars_init();
void lngTbl_init();

} // namespace MRc

namespace M_Rc {

// Offset of the current language in the string table. UI thread only.
inline int32_t rcOffset = 0;

QString lcid2nlsKey(int32_t lcid);
int32_t nlsKey2lcid(const QString& key);
int32_t key2rcOffset(const QString& key);
QString rcOffset2nlsKey(int32_t offset);
int32_t rcOffset2lcid(int32_t offset);
int32_t lcid2rcOffset(int32_t lcid);
bool rcOffset_RequiresUnicode(int32_t offset);

// Loads Qt's own translations (standard buttons, file and colour dialogs) for the current language
// in place of those of the language before; English, Korean and Thai use Qt's own English.
void qtTr_load();

// The text of a base id in the current language (Chinese too: every control here shows Unicode);
// the empty text (after an error box) when missing.
QString getRcStr(int32_t id);
// The text of a base id that only some languages need (the end of a sentence their grammar puts
// last): the empty text, without a box, in a language that has none.
QString getRcStrPart(int32_t id);
// The locale id of the language the texts are shown in: the current one, or English for a language
// without texts. Handed to controls that look up texts of their own.
int32_t lcid_shown();

} // namespace M_Rc
