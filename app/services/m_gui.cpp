/*
 * Gives a form and its controls their texts from the string table, and holds small helpers for
 * check boxes, combos, list items and ids. A Tag carries the number of a string: frm_setRcStr
 * hands the form's controls one by one to ctrl_setRcStr, which decides by type name what receives
 * the text and passes combos and menus to their own routines. These routines run under svc::guard,
 * so an error in one control is reported there and the walk goes on. Combo and menu positions
 * count from 0, list items from 1.
 */
#include "app/services/m_gui.h"

#include "app/services/guard.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "resources/stringtable.h"

#include <QFontMetrics>

namespace M_GUI {
namespace {

// Unlike svc::need, which raises error 91, this one raises "Object required".
template <class T> T& need(T* p) {
    if (!p)
        svc::raise(win::ErrObjectRequired, QStringLiteral("Object required"));
    return *p;
}

// The string id a Tag carries; a Tag that is not a number is a type mismatch.
int32_t tagId(const QString& tag) {
    bool ok = false;
    // Blanks around the number are accepted, but an empty Tag is an error too, so callers test for
    // it first.
    const int32_t id = tag.trimmed().toInt(&ok);
    if (!ok)
        svc::raise(win::ErrTypeMismatch, QStringLiteral("Type mismatch"));
    return id;
}

QString tagText(const QString& tag) {
    return M_Rc::getRcStr(tagId(tag));
}

bool isOneOf(const QString& type, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (type == QLatin1String(n))
            return true;
    return false;
}

} // namespace

bool Init() {
    // Numbering restarts at 0, so ids handed out before this call come up again.
    idCntr = 0;
    return true;
}

QString getId() {
    return svc::guard("M_GUI.getId()", [] {
        // Tested before the increment, so the counter cannot overflow; the last id given is
        // 2147483646, and after that the result is an empty text.
        if (idCntr == INT32_MAX)
            svc::raise(win::ErrOverflow, QStringLiteral("Overflow"));
        return QString::number(idCntr++);
    });
}

void chkUni_setPic(forms::UniCheck* chk, const QString& folder, QString& normal, QString& disabled,
                   QString& hot) {
    svc::guard("M_GUI.chkUni_setPic()", [&] {
        forms::UniCheck& b = need(chk);
        // The caller's own strings are rewritten to full paths, so they must come in as bare
        // names; an empty name gets no folder.
        for (QString* n : {&normal, &disabled, &hot})
            if (!n->isEmpty())
                *n = forms::programPath(folder + QLatin1Char('/') + *n);
        b.setPictureNormal(forms::LoadPicture(normal));
        b.setPictureDisabled(forms::LoadPicture(disabled));
        b.setPictureHot(forms::LoadPicture(hot));
    });
}

void chkUni_setValue(forms::UniCheck* chk, int32_t value) {
    svc::guard("M_GUI.chkUni_setValue()", [&] {
        forms::UniCheck& b = need(chk);
        // Code that runs inside setValue sees the flag raised; the destructor lowers it even when
        // setValue throws.
        bChkUniSetValue = true;
        struct Lower {
            ~Lower() { bChkUniSetValue = false; }
        } lower;
        b.setValue(value);
    });
}

void cboUni_cboUni_addItem(forms::UniCombo* cbo, const QString& text, int32_t itemData) {
    svc::guard("M_GUI.cboUni_cboUni_addItem()", [&] {
        forms::UniCombo& c = need(cbo);
        c.AddItem(text);
        c.setItemData(c.NewIndex(), itemData);
    });
}

// The first match wins and -1 means none; after an error the guard's default, 0, comes back.
int32_t cboUni_rcNr2idx(forms::UniCombo* cbo, int32_t nr) {
    return svc::guard("M_GUI.cboUni_rcNr2idx()", [&] {
        forms::UniCombo& c = need(cbo);
        for (int i = 0; i < c.listCount(); ++i)
            if (c.ItemData(i) == nr)
                return int32_t(i);
        return int32_t(-1);
    });
}

int32_t cboUni_str2idx(forms::UniCombo* cbo, const QString& text) {
    return svc::guard("M_GUI.cboUni_str2idx()", [&] {
        forms::UniCombo& c = need(cbo);
        for (int i = 0; i < c.listCount(); ++i)
            if (c.List(i) == text)
                return int32_t(i);
        return int32_t(-1);
    });
}

// Positions start at 1, so a caller that tests for idx >= 1 rules out both -1 (no such key) and 0
// (after an error).
int32_t lstItemsUni_key2idx(forms::ListItems* items, const QString& key) {
    return svc::guard("M_GUI.lstItemsUni_key2idx()", [&] {
        forms::ListItems& l = need(items);
        for (int i = 1; i <= l.Count(); ++i)
            if (l.Item(i).Key() == key)
                return int32_t(i);
        return int32_t(-1);
    });
}

void frm_rmCtrl(forms::Form* frm, const QString& name, bool quiet) {
    // The quiet way serves cleanup after a failure, as in dlgFile: a null form or an absent
    // control is passed over and no box appears.
    if (quiet) {
        try {
            if (frm && frm->controls().find(name))
                frm->controls().Remove(name);
        } catch (...) {
        }
        return;
    }
    svc::guard("M_GUI.frm_rmCtrl()", [&] { need(frm).controls().Remove(name); });
}

void frm_setRcStr(forms::Form* frm) {
    svc::guard("M_GUI.frm_setRcStr()", [&] {
        forms::Form& f = need(frm);
        if (!f.tag().isEmpty())
            f.setCaption(tagText(f.tag()));
        // A control may go away while the texts are set; walk a copy of the list.
        const std::vector<QPointer<forms::Control>> ctls(f.controls().begin(), f.controls().end());
        // The pointer turns null when its control is deleted during the walk, and a detached
        // control is skipped as well.
        for (const auto& c : ctls)
            if (c && !c->detached())
                ctrl_setRcStr(c);
    });
}

void ctrl_setRcStr(forms::Control* ctl) {
    svc::guard("M_GUI.ctrl_setRcStr()", [&] {
        forms::Control& c = need(ctl);
        const QString type = c.typeName();
        const QString caption = QStringLiteral("Caption");
        if (isOneOf(type, {"CommandButton", "UniButton", "CheckBox", "UniCheck", "DataGrid", "Frame",
                           "UniFrame", "Label", "UniLabel", "UniCaption"})) {
            if (c.tag().isEmpty())
                return;
            const QString text = tagText(c.tag());
            // A control that shows a caption gets the text there; one with an empty caption gets
            // it as its tooltip, so a caption must be set beforehand to be translated.
            if (!c.get(caption).toString().isEmpty())
                c.set(caption, text);
            else
                c.set(QStringLiteral("ToolTipText"), text);
        } else if (type == QLatin1String("PictureBox")) {
            if (!c.tag().isEmpty())
                c.set(QStringLiteral("ToolTipText"), tagText(c.tag()));
        } else if (isOneOf(type, {"TextBox", "UniText"})) {
            if (!c.tag().isEmpty())
                c.set(QStringLiteral("Text"), tagText(c.tag()));
        } else if (type == QLatin1String("UniCombo")) {
            cboUni_setRcStr(qobject_cast<forms::UniCombo*>(&c));
        } else if (type == QLatin1String("UniListView")) {
            auto* lv = qobject_cast<forms::UniListView*>(&c);
            forms::ListItems& items = need(lv).listItems();
            for (int i = 1; i <= items.Count(); ++i) {
                forms::ListItem& it = items.Item(i);
                if (!it.Tag.isEmpty())
                    it.setText(tagText(it.Tag));
                for (forms::ListSubItem& sub : it.ListSubItems)
                    if (!sub.Tag.isEmpty())
                        sub.Text = tagText(sub.Tag);
            }
        } else if (type == QLatin1String("UniMenu")) {
            mnu_setRcStr(&c);
        }
    });
}

void cboUni_setRcStr(forms::UniCombo* cbo) {
    svc::guard("M_GUI.cboUni_setRcStr()", [&] {
        forms::UniCombo& c = need(cbo);
        if (!c.tag().isEmpty())
            c.setText(tagText(c.tag()));
        for (int i = 0; i < c.listCount(); ++i) {
            const int32_t d = c.ItemData(i);
            // Item data of 1 or more is a string id: 2805 loads string 2805, while an item with 0
            // keeps its text.
            if (d >= 1)
                c.setList(i, M_Rc::getRcStr(d));
            // A new item text clears the item data.
            c.setItemData(i, d);
        }
    });
}

void mnu_setRcStr(forms::Control* mnu) {
    svc::guard("M_GUI.mnu_setRcStr()", [&] {
        forms::Control& c = need(mnu);
        auto* menu = qobject_cast<forms::UniMenu*>(&c);
        // A control of another type is reported directly instead of raised; only a null pointer
        // goes through the guard.
        if (!menu || c.typeName() != QLatin1String("UniMenu")) {
            M_Msg::errMsg(QStringLiteral("M_GUI.mnu_setRcStr()"), c.typeName() + QStringLiteral(": Else"));
            return;
        }
        forms::MenuItems& items = menu->Menus();
        for (int i = 0; i < items.Count(); ++i) {
            forms::MenuItem& it = items.at(i);
            if (!it.Tag.isEmpty())
                it.setCaption(tagText(it.Tag));
        }
    });
}

// Has no guard of its own, so errors reach the caller; the result is 0 when no language has the
// string.
int rcStrWidthMax(int32_t id, const QFont& font) {
    const QFontMetrics fm(font);
    const rc::StringTable& table = rc::StringTable::builtIn();
    int widest = 0;
    for (const QString& code : table.columns()) {
        const auto offset = rc::StringTable::offsetOfCode(code.toStdString());
        const auto text = offset ? table.get(*offset + id) : std::nullopt;
        if (!text)
            continue;
        QString shown = *text;
        // A doubled ampersand is parked as \x01 while the single mnemonic marks are removed: "A &&
        // &B" is measured as "A & B".
        shown.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        shown.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        for (const QString& line : shown.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
    }
    return widest;
}

} // namespace M_GUI
