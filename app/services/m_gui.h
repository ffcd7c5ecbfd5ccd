#pragma once
// Run-time control helpers.
#include <QString>
#include <cstdint>

class QFont;

namespace forms {
class Control;
class Form;
class ListItems;
class UniCheck;
class UniCombo;
} // namespace forms

namespace M_GUI {

// Counter behind getId; shared by all owners of run-time controls. UI thread only.
inline int32_t idCntr = 0;
// True only while chkUni_setValue changes a check button, so click handlers can tell the program's
// own change from a user's click. UI thread only.
inline bool bChkUniSetValue = false;

bool Init();
// The next number for a run-time control name ("0", "1", ...).
QString getId();

// Loads the normal, disabled and hot pictures of a check button from the folder under the program
// folder; an empty name clears that picture. The full paths are written back into the names.
void chkUni_setPic(forms::UniCheck* chk, const QString& folder, QString& normal, QString& disabled,
                   QString& hot);
// Sets the button's value (1 pressed, 0 released) with bChkUniSetValue raised.
void chkUni_setValue(forms::UniCheck* chk, int32_t value);
void cboUni_cboUni_addItem(forms::UniCombo* cbo, const QString& text, int32_t itemData);
// 0-based index of the first item with that item data / exactly that text; -1 when none.
int32_t cboUni_rcNr2idx(forms::UniCombo* cbo, int32_t nr);
int32_t cboUni_str2idx(forms::UniCombo* cbo, const QString& text);
// 1-based position of the first item with exactly that key; -1 when none.
int32_t lstItemsUni_key2idx(forms::ListItems* items, const QString& key);
// Removes the named control; quiet: a failure shows nothing.
void frm_rmCtrl(forms::Form* frm, const QString& name, bool quiet);

// Texts of the current language from the ids in the Tags.
void frm_setRcStr(forms::Form* frm);
void ctrl_setRcStr(forms::Control* ctl);
void cboUni_setRcStr(forms::UniCombo* cbo);
void mnu_setRcStr(forms::Control* mnu);

// The width in pixels of the widest text of a base id among all languages (the widest line of a
// text with line breaks; access-key marks not counted): windows are laid out so that every
// language fits, whichever is chosen.
int rcStrWidthMax(int32_t id, const QFont& font);

} // namespace M_GUI
