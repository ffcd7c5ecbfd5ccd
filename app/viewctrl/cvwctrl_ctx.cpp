// The context menus of the view area: one hidden tree in the main window's menu control, of which
// the view, graphics or timeline part pops up, set from the focused view or the timeline's flags.
#include "app/services/guard.h"
#include "app/timeline/ctl.h"
#include "app/view/m_vxgs.h"
#include "app/viewctrl/cvwctrl.h"
#include "platform/forms/kinds.h"

#include <QApplication>
#include <QPointer>

namespace {

using svc::need;

// Every key of this tree starts with this text, and the text alone is the key of the root entry.
// m_mnuParent_MenuClick uses it to tell this tree's entries from others in the same menu control.
const QString kOwner = QStringLiteral("CVwCtrl");
// Loading, checking and clicking all run over 1 to this number. The checking looks up each
// numbered key, so the three loops have to share one bound.
constexpr int kNumLines = 10;

// Turns a short key into the one the menu control knows: "_Vw" becomes "CVwCtrl_Vw". An empty key
// gives "CVwCtrl", the root, which is how an empty parent in the table hangs an entry directly
// under it.
QString full(const QString& key) {
    return kOwner + key;
}

// The result already has the prefix: linesKey(true, 3) is "CVwCtrl_Vw_View_HorizLine_3". It goes
// to Item() or a comparison as it is, not through full() again.
QString linesKey(bool horiz, int n) {
    return full(horiz ? QStringLiteral("_Vw_View_HorizLine_") : QStringLiteral("_Vw_View_VertLine_")) +
           QString::number(n);
}

// One row of the menu tree. Key and parent are written without the owner's prefix, which
// m_mnuParent_load puts in front of both.
struct Entry {
    const char* key;
    const char* parent; // nullptr: the controller's root
    int tag;            // 0: the caption stays
    // Read as UTF-8, which matters for the degree sign in the rotation entries.
    const char* caption;
};

// Parents come before their children.
const Entry kTree[] = {
    {"_Vw", "", 0, "Vw"},
    {"_Vw_Active", "_Vw", 3209, "Active"},
    {"_Vw_Passive", "_Vw", 3210, "Passive"},
    {"_Vw_Info", "_Vw", 1134, "Info"},
    {"_Vw_Close", "_Vw", 1901, "Close"},
    {"_Vw_Brd1", "_Vw", 0, "-"},
    {"_Vw_VideoMode", "_Vw", 1616, "Video mode"},
    {"_Vw_VideoMode_Fields", "_Vw_VideoMode", 1146, "Separate fields"},
    {"_Vw_VideoMode_FullFrames", "_Vw_VideoMode", 1145, "Full frames"},
    {"_Vw_VideoMode_JVC100", "_Vw_VideoMode", 1147, "JVC 9x00 @ 100/120 Hz"},
    {"_Vw_VideoMode_JVC100Vert", "_Vw_VideoMode", 1148, "JVC 9x00 @ 100/120 Hz, vertically separated"},
    {"_Vw_VideoMode_JVC200", "_Vw_VideoMode", 1149, "JVC 9x00 @ 200/240 Hz"},
    {"_Vw_Calib", "_Vw", 1144, "Calibrate"},
    {"_Vw_View", "_Vw", 3237, "View"},
    {"_Vw_View_OrigSize", "_Vw_View", 3239, "Original size"},
    {"_Vw_View_ResetOffsetAndZoom", "_Vw_View", 2933, "Reset zoom and displacement"},
    {"_Vw_View_Mirror", "_Vw_View", 1160, "Flip"},
    {"_Vw_View_Rotate", "_Vw_View", 3238, "Rotate"},
    {"_Vw_View_Rotate_90", "_Vw_View_Rotate", 0, "90\u00b0"},
    {"_Vw_View_Rotate_180", "_Vw_View_Rotate", 0, "180\u00b0"},
    {"_Vw_View_Rotate_270", "_Vw_View_Rotate", 0, "270\u00b0"},
    {"_Vw_View_HorizLine", "_Vw_View", 1237, "Show horizontal lines"},
    {"_Vw_View_VertLine", "_Vw_View", 1238, "Show vertical lines"},
    {"_Vw_View_ShowAudioTrack", "_Vw_View", 3244, "Audio track"},
    {"_Vw_Frame", "_Vw", 1006, "Frame"},
    {"_Vw_Frame_Copy", "_Vw_Frame", 1136, "&Copy"},
    {"_Vw_Frame_SaveAs", "_Vw_Frame", 1044, "Save &as"},
    {"_Vw_SaveAs", "_Vw", 1044, "Save &as"},
    {"_Graphics", "", 0, "Graphics"},
    {"_Graphics_Delete", "_Graphics", 1184, "Delete"},
    {"_Graphics_Properties", "_Graphics", 2001, "Properties"},
    {"_TL", "", 0, "TL"},
    {"_TL_Range", "_TL", 3223, "Range"},
    {"_TL_Range_Insert", "_TL_Range", 3241, "Insert"},
    {"_TL_Range_Del", "_TL_Range", 3242, "Delete"},
    {"_TL_Range_Reset", "_TL_Range", 3240, "Reset"},
    {"_TL_SyncPt", "_TL", 1320, "Sync point"},
    {"_TL_SyncPt_Set", "_TL_SyncPt", 3243, "Set"},
    {"_TL_SyncPt_Del", "_TL_SyncPt", 3242, "Delete"},
    {"_TL_SyncPt_DelAll", "_TL_SyncPt", 3226, "Delete all"},
    {"_TL_Keyframe", "_TL", 1082, "Keyframe"},
    {"_TL_Keyframe_Set", "_TL_Keyframe", 3243, "Set"},
    {"_TL_Keyframe_Del", "_TL_Keyframe", 3242, "Delete"},
    {"_TL_Keyframe_DelAll", "_TL_Keyframe", 3226, "Delete all"},
    {"_TL_Clock_Del", "_TL", 1334, "Delete stop watch"},
    {"_TL_Reset", "_TL", 3240, "Reset"},
};

// The timeline entries and the flag that enables each.
const struct {
    // Has to name an entry of kTree, since m_mnuParent_enable looks it up. _TL_Range_Reset and
    // _TL_Reset have no row, so the flags leave them as they are.
    const char* key;
    // Tested with a bitwise and against m_CtxTLFlags, so one value can enable several entries at
    // once.
    int32_t flag;
} kTLFlags[] = {
    {"_TL_Clock_Del", CTXTL_CLOCK_DEL},         {"_TL_Keyframe_Set", CTXTL_KEYFRAME_SET},
    {"_TL_Keyframe_Del", CTXTL_KEYFRAME_DEL},   {"_TL_Keyframe_DelAll", CTXTL_KEYFRAME_DELALL},
    {"_TL_SyncPt_Set", CTXTL_SYNCPT_SET},       {"_TL_SyncPt_Del", CTXTL_SYNCPT_DEL},
    {"_TL_SyncPt_DelAll", CTXTL_SYNCPT_DELALL}, {"_TL_Range_Insert", CTXTL_RANGE_INSERT},
    {"_TL_Range_Del", CTXTL_RANGE_DEL},
};

} // namespace

// Builds the whole tree once; later calls of ctx_show only change the state of its entries. The
// item keys have to stay in line with the strings tested in m_mnuParent_enable and
// m_mnuParent_MenuClick.
void CVwCtrl::m_mnuParent_load(forms::UniMenu* mnu) {
    svc::guard("CVwCtrl.m_mnuParent_load()", [&] {
        // Stored even when null, because ctx_show tests this member to decide whether there is a
        // menu to show.
        m_mnuParent = mnu;
        // A window without a menu control has no context menus.
        if (!m_mnuParent)
            return;
        forms::MenuItems& items = m_mnuParent->Menus();
        // Returns the item itself so that the caller can go on to hide it. Key and parent must
        // already carry the prefix here.
        auto add = [&](const QString& key, const QString& caption, const QString& parent, int tag) {
            forms::MenuItem& it = items.Add(key, caption, parent);
            if (tag)
                it.Tag = QString::number(tag);
            return &it;
        };
        // The root comes first, as the three top parts name it as their parent.
        add(kOwner, kOwner, QString(), 0)->setVisible(false);
        for (const Entry& e : kTree) {
            const QString key = full(QLatin1String(e.key));
            forms::MenuItem* it =
                add(key, QString::fromUtf8(e.caption), full(QLatin1String(e.parent)), e.tag);
            // An empty parent marks the top parts _Vw, _Graphics and _TL. They are hidden where
            // they stand in the tree and shown only by ctx_show, which pops one up by its key.
            if (e.parent[0] == '\0')
                it->setVisible(false);
            // The numbered lines entries follow their sub-menu.
            for (bool horiz : {true, false})
                if (key ==
                    full(horiz ? QStringLiteral("_Vw_View_HorizLine") : QStringLiteral("_Vw_View_VertLine")))
                    for (int n = 1; n <= kNumLines; ++n)
                        add(linesKey(horiz, n), QString::number(n), key, 0);
        }
        // The context object is the menu control, so Qt drops the connection when that control is
        // destroyed, but not when the controller is. The lambda holds this, so m_mnuParent_unload
        // has to run before the controller goes.
        m_mnuParentClick = QObject::connect(m_mnuParent, &forms::UniMenu::MenuClick, m_mnuParent,
                                            [this](forms::MenuItem* item) { m_mnuParent_MenuClick(item); });
    });
}

// Cuts the click connection through the stored handle and clears the pointer, after which ctx_show
// returns at once.
void CVwCtrl::m_mnuParent_unload() {
    svc::guard("CVwCtrl.m_mnuParent_unload()", [&] {
        QObject::disconnect(m_mnuParentClick);
        m_mnuParent = nullptr;
    });
}

namespace {

// The view that has the keys (the focus on its panel or inside it); -1 for none.
int32_t viewWithKeys(CVwCtrl& c) {
    const QWidget* keys = QApplication::focusWidget();
    // Without a focused widget in the application the loop does not start and the result is -1.
    for (int32_t i = 0; keys && i < c.m_NumVws; ++i) {
        const CVw* v = c.Vws(i);
        const QWidget* panel = v && v->m_picPanel ? v->m_picPanel->widget() : nullptr;
        // isAncestorOf does not look across window borders, so the focus in a separate window
        // opened from the panel does not count as the view's.
        if (panel && (panel == keys || panel->isAncestorOf(keys)))
            return i;
    }
    return -1;
}

} // namespace

// Takes a short key such as "_TL". The order matters: set the entries' state, note who has the
// keys, pop up, give the keys back, then refresh the parent window's controls. For the timeline
// part, ctxTL_show stores the flags beforehand.
void CVwCtrl::ctx_show(const QString& mnuKey) {
    svc::guard("CVwCtrl.ctx_show()", [&] {
        if (!m_mnuParent)
            return;
        const QString key = full(mnuKey);
        // The tree is reused, so its entries still show the state of the last popup until this
        // call sets them for the present view or flags.
        m_mnuParent_enable(key, true);
        const int32_t keys = viewWithKeys(*this);
        // A QPointer, because a command from the menu may destroy the window; it then reads as
        // null and the keys are left alone.
        const QPointer<QWidget> keysWindow =
            QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr;
        // The steps below count on the chosen command having run by the time this returns.
        need(m_mnuParent).PopupMenu(key);
        // The view that had the keys keeps them when it is still the focused one: a command that hides
        // its panel for a moment (a video mode) lets Qt hand the focus on to a toolbar button, which then
        // keeps the arrows. A command that focused another view or opened a window of its own is left
        // as it is.
        const QWidget* now = QApplication::focusWidget();
        // Example: view 2 had the keys and is still the focused view, but a toolbar button of the
        // same window has them now. viewWithKeys gives -1, which is not 2, so the panel of view 2
        // gets them back. If the focus is in another window, the window test fails and nothing
        // moves.
        if (keys >= 0 && keys == m_VwIdxFocus && keysWindow && (!now || now->window() == keysWindow) &&
            viewWithKeys(*this) != keys) {
            CVw& v = vw(keys);
            if (v.m_picPanel && v.m_picPanel->visible() && v.m_picPanel->widget())
                v.m_picPanel->widget()->setFocus(Qt::OtherFocusReason);
        }
        frmParent_ctrlsEnable();
    });
}

// Expects the full key. With b false it hides that one entry; with b true it does not show the
// entry itself but sets the entries below it. The graphics part has nothing to set and passes
// through unchanged.
void CVwCtrl::m_mnuParent_enable(const QString& mnuKey, bool b) {
    svc::guard("CVwCtrl.m_mnuParent_enable()", [&] {
        forms::MenuItems& items = need(m_mnuParent).Menus();
        auto item = [&](const char* key) -> forms::MenuItem& { return items.Item(full(QLatin1String(key))); };
        if (!b) {
            items.Item(mnuKey).setVisible(false);
            return;
        }
        if (mnuKey == full(QStringLiteral("_TL"))) {
            // If only CTXTL_SYNCPT_SET is in the flags, _TL_SyncPt_Set is enabled and the other
            // entries of the table are greyed.
            for (const auto& e : kTLFlags)
                item(e.key).setEnabled((m_CtxTLFlags & e.flag) != 0);
            return;
        }
        if (mnuKey != full(QStringLiteral("_Vw")))
            return;
        CVw& F = need(Vws(m_VwIdxFocus));
        if (F.isFile()) {
            const bool active = m_VwCtrlMode == VWCTRLMODE_ACTIVE;
            // Goes by the view's own mode, not the controller's, so exactly one of Active and
            // Passive is offered.
            item("_Vw_Active").setVisible(F.m_VwCtrlMode == VWCTRLMODE_PASSIVE);
            item("_Vw_Passive").setVisible(F.m_VwCtrlMode != VWCTRLMODE_PASSIVE);
            item("_Vw_Info").setVisible(true);
            item("_Vw_Close").setVisible(true);
            // A source of a running derived video cannot be closed from here, in line with
            // vws_close, which leaves such views open.
            item("_Vw_Close").setEnabled(!(F.isSrc() && m_VidOp != VIDOP_NONE));
            // While the controller is passive, a file view keeps just Active or Passive, Info and
            // Close. The checks below belong to entries hidden then, so they are skipped.
            for (const char* k :
                 {"_Vw_Brd1", "_Vw_VideoMode", "_Vw_Calib", "_Vw_View", "_Vw_Frame", "_Vw_SaveAs"})
                item(k).setVisible(active);
            if (!active)
                return;
            item("_Vw_VideoMode_Fields").setChecked(F.Fields());
            item("_Vw_VideoMode_FullFrames").setChecked(F.Fullframes());
            item("_Vw_VideoMode_JVC100").setChecked(F.JVC100());
            item("_Vw_VideoMode_JVC100Vert").setChecked(F.JVC100Vert());
            item("_Vw_VideoMode_JVC200").setChecked(F.JVC200());
            item("_Vw_View_OrigSize").setChecked(F.m_AviZoom == 100);
            item("_Vw_View_Mirror").setChecked(F.Mirror());
            item("_Vw_View_Rotate_90").setChecked(F.Rotation() == 90);
            item("_Vw_View_Rotate_180").setChecked(F.Rotation() == 180);
            item("_Vw_View_Rotate_270").setChecked(F.Rotation() == 270);
            // At most one number is checked in each sub-menu, and none when the view's count lies
            // outside 1 to 10.
            for (int n = 1; n <= kNumLines; ++n) {
                items.Item(linesKey(true, n)).setChecked(F.m_NumHorizLines == n);
                items.Item(linesKey(false, n)).setChecked(F.m_NumVertLines == n);
            }
            item("_Vw_View_ShowAudioTrack").setChecked(F.m_ShowAudioTrack);
            return;
        }
        // A view that is not a file. Both branches set the visibility of the same entries, because
        // the last popup may have been for the other kind of view.
        for (const char* k :
             {"_Vw_Active", "_Vw_Passive", "_Vw_Info", "_Vw_VideoMode", "_Vw_Calib", "_Vw_View"})
            item(k).setVisible(false);
        item("_Vw_Close").setVisible(true);
        // Needed because an earlier popup on a source view may have left the entry disabled.
        item("_Vw_Close").setEnabled(true);
        item("_Vw_Brd1").setVisible(true);
        item("_Vw_Frame").setVisible(true);
        const int32_t n = numVwsSrc();
        // True when the number of sources does not suit the operation: split needs at least one,
        // mix exactly two, strobo exactly one. A mix with three sources is a misfit, a split with
        // three is not.
        const bool misfit = (m_VidOp == VIDOP_SPLIT && n == 0) || (m_VidOp == VIDOP_MIX && n != 2) ||
                            (m_VidOp == VIDOP_STROBO && n != 1);
        // The misfit counts only when the focused view is the output view; another view that is
        // not a file keeps the entry.
        item("_Vw_SaveAs").setVisible(!(m_VwIdxFocus == m_VwIdxOp && misfit));
    });
}

// Finds the command by comparing the key with each known one, runs it, then refreshes the parent
// window's controls. Entries with a sub-menu match nothing and run no command.
void CVwCtrl::m_mnuParent_MenuClick(forms::MenuItem* entry) {
    svc::guard("CVwCtrl.m_mnuParent_MenuClick()", [&] {
        const QString key = need(entry).Key();
        if (!key.startsWith(kOwner))
            return;
        // "CVwCtrl_Vw_Close" becomes "_Vw_Close", the form used in kTree.
        const QString k = key.mid(kOwner.size());
        const auto is = [&k](const char* s) { return k == QLatin1String(s); };
        // Null without a focused view. Branches that use the view go through need(F); the vws_
        // commands work on the selection and do not use F.
        CVw* F = m_VwIdxFocus >= 0 ? Vws(m_VwIdxFocus) : nullptr;
        // Looked up only when a timeline branch calls it, so the other commands also work on a
        // view without a timeline.
        auto tl = [&]() -> CTL& { return need(need(F).m_TL.get()); };
        if (is("_Vw_Active")) {
            vws_active(true);
        } else if (is("_Vw_Passive")) {
            // With a derived video in active mode the sources are only hidden and go on feeding
            // it; otherwise the selected views really become passive.
            if (m_VwCtrlMode == VWCTRLMODE_ACTIVE && m_VidOp != VIDOP_NONE)
                vws_activeHideSrc();
            else
                vws_active(false);
        } else if (is("_Vw_Info")) {
            need(F).vidShowInfoMsg();
        } else if (is("_Vw_Close")) {
            vws_close();
        } else if (is("_Vw_VideoMode_Fields")) {
            vws_fields();
        } else if (is("_Vw_VideoMode_FullFrames")) {
            vws_fullFrames();
        } else if (is("_Vw_VideoMode_JVC100")) {
            vws_jvc100();
        } else if (is("_Vw_VideoMode_JVC100Vert")) {
            vws_jvc100vert();
        } else if (is("_Vw_VideoMode_JVC200")) {
            vws_jvc200();
        } else if (is("_Vw_Calib")) {
            need(F).calibrate();
        } else if (is("_Vw_View_OrigSize")) {
            vws_origSize();
        } else if (is("_Vw_View_ResetOffsetAndZoom")) {
            vws_resetOffsetAndZoom();
        } else if (is("_Vw_View_Mirror")) {
            vws_mirror();
        } else if (is("_Vw_View_Rotate_90")) {
            vws_rotate(90);
        } else if (is("_Vw_View_Rotate_180")) {
            vws_rotate(180);
        } else if (is("_Vw_View_Rotate_270")) {
            vws_rotate(270);
        } else if (is("_Vw_View_ShowAudioTrack")) {
            vws_showAudioTrack();
        } else if (is("_Vw_Frame_Copy")) {
            vw_copy2Clipboard();
        } else if (is("_Vw_Frame_SaveAs")) {
            vw_saveFrame();
        } else if (is("_Vw_SaveAs")) {
            vw_save(m_VwIdxFocus, true, true);
        } else if (is("_Graphics_Delete")) {
            need(F).graphObj_rmId(F->m_gidHit);
        } else if (is("_Graphics_Properties")) {
            need(F).graphObj_showPrp();
        } else if (is("_TL_Range_Insert")) {
            // Range and keyframe commands change the focused view's timeline only, while the sync
            // point commands below act on all source views.
            tl().range_add();
        } else if (is("_TL_Range_Del")) {
            tl().range_rm();
        } else if (is("_TL_Range_Reset")) {
            tl().range_reset();
        } else if (is("_TL_SyncPt_Set")) {
            syncPt_set();
        } else if (is("_TL_SyncPt_Del")) {
            syncPt_rm();
        } else if (is("_TL_SyncPt_DelAll")) {
            syncPt_rmAll();
        } else if (is("_TL_Keyframe_Set")) {
            tl().keyframe_set(tl().m_Time);
        } else if (is("_TL_Keyframe_Del")) {
            tl().keyframe_rm(tl().m_idSelItem);
        } else if (is("_TL_Keyframe_DelAll")) {
            tl().keyframe_rmAll();
        } else if (is("_TL_Clock_Del")) {
            // The view's stop-watch text goes too; it takes the timeline's marker with it.
            need(F).graphObj_rmId(GID_CLOCK);
        } else if (is("_TL_Reset")) {
            tl().reset();
        } else {
            // Whole keys are compared, so "_HorizLine_1" is not taken for "_HorizLine_10". A key
            // ending in "_VertLine_4" leads to vws_linesVert(4).
            for (int n = 1; n <= kNumLines; ++n) {
                if (key == linesKey(true, n)) {
                    vws_linesHoriz(n);
                    break;
                }
                if (key == linesKey(false, n)) {
                    vws_linesVert(n);
                    break;
                }
            }
        }
        frmParent_ctrlsEnable();
    });
}
