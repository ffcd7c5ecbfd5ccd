/*
 * Shows and edits what the drawing items, angles and distances under one graphic id have in
 * common. vars_set stores the view, the collections and the id, then ctrls_load copies the current
 * values into the fields; the objects stay unchanged until OK or Apply. Both buttons run
 * ctrls_check first and go on to ctrls_apply if it passes. That step changes the measurements
 * before the drawing items, because a value label is built from the measurement's new value.
 * Closing merely hides the window, so the references from vars_set stay held until vars_free or
 * the destructor drops them.
 */
#include "app/view/frmprpgraphobj.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/view/viewcontrol.h"
#include "components/measure/shapes.h"
#include "platform/forms/kinds.h"
#include "platform/win/msgbox.h"

#include <QKeyEvent>
#include <QLocale>
#include <algorithm>

using namespace M_VxGS;

namespace {

// The progId has to create a control of type T: the result of the cast is used at once, without a
// test for null. The tag holds the number of the control's text, or nothing for controls that show
// no fixed text.
template <class T> T* add(forms::Form& f, const char* progId, const char* name, QRect r, const char* tag) {
    auto* c =
        qobject_cast<T*>(f.controls().Add(QString::fromLatin1(progId), QString::fromLatin1(name), nullptr));
    c->Move(r.x(), r.y(), r.width(), r.height());
    c->setTag(QString::fromLatin1(tag));
    c->setVisible(true);
    return c;
}

// Turns a failed HRESULT into a raised error, so the code after a failed property call does not
// run on with a value that was not delivered.
void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("Automation error"));
}

// Reads with the C locale, so a point is the decimal separator whatever the user's language. Text
// that is not a number gives 0, which is why ctrls_check has to pass before the result is used.
int32_t toLong(const QString& s) {
    return vb::CLng(QLocale::c().toDouble(s.trimmed()));
}

} // namespace

frmPrpGraphObj::frmPrpGraphObj() {
    // The constructor is the window's load handler: errors name Form_Load.
    svc::guard("frmPrpGraphObj.Form_Load()", [&] {
        setTag(QStringLiteral("2001"));
        resize(260, 268);
        const char* lbl = "UniToolbox.UniLabel.10";
        cptGraphObjPrp = add<forms::UniCaption>(*this, "UniToolbox.UniCaption.10", "cptGraphObjPrp",
                                                {0, 0, 260, 20}, "2001");
        lblFraNrStart = add<forms::Label>(*this, lbl, "lblFraNrStart", {12, 34, 110, 20}, "2802");
        txtFirstFrame =
            add<forms::UniText>(*this, "UniToolbox.UniText.10", "txtFirstFrame", {130, 32, 118, 22}, "");
        lblFraNrEnd = add<forms::Label>(*this, lbl, "lblFraNrEnd", {12, 64, 110, 20}, "2803");
        txtLastFrame =
            add<forms::UniText>(*this, "UniToolbox.UniText.10", "txtLastFrame", {130, 62, 118, 22}, "");
        lblColor = add<forms::Label>(*this, lbl, "lblColor", {12, 96, 110, 20}, "2112");
        shpColor = add<forms::Shape>(*this, "VB.Shape", "shpColor", {130, 93, 80, 24}, "");
        shpColor->setBackStyle(1);
        btnColor = add<forms::UniButton>(*this, "UniToolbox.UniButton.10", "btnColor", {216, 93, 32, 24}, "");
        btnColor->setCaption(QStringLiteral("..."));
        lblLineWidth = add<forms::Label>(*this, lbl, "lblLineWidth", {12, 128, 110, 20}, "3247");
        cboLineWidth =
            add<forms::UniCombo>(*this, "UniToolbox.UniCombo.10", "cboLineWidth", {130, 126, 118, 22}, "");
        lblTextSize = add<forms::Label>(*this, lbl, "lblTextSize", {12, 158, 110, 20}, "3248");
        cboTextSize =
            add<forms::UniCombo>(*this, "UniToolbox.UniCombo.10", "cboTextSize", {130, 156, 118, 22}, "");
        lblAngle = add<forms::Label>(*this, lbl, "lblAngle", {12, 188, 110, 20}, "1036");
        cboAngle = add<forms::UniCombo>(*this, "UniToolbox.UniCombo.10", "cboAngle", {130, 186, 118, 22}, "");
        btnOK = add<forms::UniButton>(*this, "UniToolbox.UniButton.10", "btnOK", {12, 230, 74, 26}, "1302");
        btnCancel =
            add<forms::UniButton>(*this, "UniToolbox.UniButton.10", "btnCancel", {93, 230, 74, 26}, "1009");
        btnApply =
            add<forms::UniButton>(*this, "UniToolbox.UniButton.10", "btnApply", {174, 230, 74, 26}, "2805");
        // These are the controls with a text number in their tag, apart from the form itself. They
        // hold a blank until ctrls_setRcStr runs below.
        for (forms::Control* c : std::initializer_list<forms::Control*>{
                 cptGraphObjPrp, lblFraNrStart, lblFraNrEnd, lblColor, lblLineWidth, lblTextSize, lblAngle,
                 btnOK, btnCancel, btnApply})
            c->set(QStringLiteral("Caption"), QStringLiteral(" "));
        QObject::connect(btnOK, &forms::Control::Click, this, [this] { btnOK_Click(); });
        QObject::connect(btnApply, &forms::Control::Click, this, [this] { btnApply_Click(); });
        QObject::connect(btnCancel, &forms::Control::Click, this, [this] { btnCancel_Click(); });
        QObject::connect(btnColor, &forms::Control::Click, this, [this] { btnColor_Click(); });
        // No collection is set yet, so the three loaders called by ctrls_load return at their
        // first test and the fields stay empty. The real filling happens in vars_set.
        m_gid = -1;
        ctrls_load();
        ctrls_setRcStr();
        ctrls_resize();
    });
}

// Measures the texts by the same numbers that the constructor puts in the tags, and the three
// angle kinds that vxAngle_load adds. A new label, button or kind has to be entered in these lists
// too, or its text may be cut off. Tops and heights are kept; only the horizontal layout changes.
void frmPrpGraphObj::ctrls_resize() {
    svc::guard("frmPrpGraphObj.ctrls_resize()", [&] {
        // The design's two columns and its row of buttons, widened where a language needs more.
        constexpr int kMargin = 12, kGap = 8, kBtnGap = 7, kPad = 6;
        const QFont font = lblFraNrStart->widget()->font();
        int labelW = 110;
        for (int id : {2802, 2803, 2112, 3247, 3248, 1036})
            labelW = std::max(labelW, M_GUI::rcStrWidthMax(id, font) + kPad);
        int fieldW = 118;
        for (int id : {3218, 3219, 3220})
            fieldW = std::max(fieldW, M_GUI::rcStrWidthMax(id, cboAngle->widget()->font()) + 30);
        int btnW = 74;
        for (int id : {1302, 1009, 2805})
            btnW = std::max(btnW, M_GUI::rcStrWidthMax(id, btnOK->widget()->font()) + 20);
        const int fieldX = kMargin + labelW + kGap;
        // The widest of the design, the two columns and the button row wins. With the design's own
        // sizes all three give 260: 12 + 110 + 8 + 118 + 12 for the columns, and 24 + 3 * 74 + 14
        // for the buttons. A label column of 150 moves the fields to 170 and makes the window 300
        // wide.
        const int width = std::max({260, fieldX + fieldW + kMargin, 2 * kMargin + 3 * btnW + 2 * kBtnGap});
        // The fields take up whatever the chosen width leaves, so their right edge keeps the
        // margin even when the buttons decided the width.
        fieldW = width - kMargin - fieldX;
        for (forms::Control* l : std::initializer_list<forms::Control*>{lblFraNrStart, lblFraNrEnd, lblColor,
                                                                        lblLineWidth, lblTextSize, lblAngle})
            l->Move(kMargin, l->top(), labelW, l->height());
        for (forms::Control* c : std::initializer_list<forms::Control*>{txtFirstFrame, txtLastFrame,
                                                                        cboLineWidth, cboTextSize, cboAngle})
            c->Move(fieldX, c->top(), fieldW, c->height());
        btnColor->Move(width - kMargin - btnColor->width(), btnColor->top(), btnColor->width(),
                       btnColor->height());
        // Has to follow the move of btnColor, since the swatch ends 6 pixels left of the button.
        // In the design that is 216 - 6 - 130 = 80.
        shpColor->Move(fieldX, shpColor->top(), btnColor->left() - 6 - fieldX, shpColor->height());
        // The buttons span the row, as designed.
        btnW = (width - 2 * kMargin - 2 * kBtnGap) / 3;
        int left = kMargin;
        for (forms::Control* b : std::initializer_list<forms::Control*>{btnOK, btnCancel, btnApply}) {
            b->Move(left, b->top(), btnW, b->height());
            left += btnW + kBtnGap;
        }
        cptGraphObjPrp->Move(0, 0, width, cptGraphObjPrp->height());
        resize(width, height());
    });
}

frmPrpGraphObj::~frmPrpGraphObj() {
    vars_free();
}

// The view is kept as a plain pointer that the dialog does not own, so it has to stay alive until
// vars_free or the next vars_set. The calibrations serve CalUnit alone and may both be null.
void frmPrpGraphObj::vars_set(ViewControl* pVxVVw, measure::IGraphicItemList* pVxGis,
                              measure::IStillList* pVxAngles, measure::IStillList* pVxDists,
                              measure::ICal2D* sVxCal2D, measure::ICal3D* sVxCal3D, int32_t nGid) {
    svc::guard("frmPrpGraphObj.vars_set()", [&] {
        m_vxVVw = pVxVVw;
        m_vxGis = com::Ptr<measure::IGraphicItemList>(pVxGis);
        m_vxAngles = com::Ptr<measure::IStillList>(pVxAngles);
        m_vxDists = com::Ptr<measure::IStillList>(pVxDists);
        m_vxCal2D = com::Ptr<measure::ICal2D>(sVxCal2D);
        m_vxCal3D = com::Ptr<measure::ICal3D>(sVxCal3D);
        m_gid = nGid;
        // The loaders read the members, so this comes after the assignments. The texts are set
        // after it because vxAngle_load adds combo entries that carry text numbers.
        ctrls_load();
        ctrls_setRcStr();
    });
}

void frmPrpGraphObj::vars_free() {
    m_vxVVw = nullptr;
    m_vxGis = nullptr;
    m_vxAngles = nullptr;
    m_vxDists = nullptr;
    m_vxCal2D = nullptr;
    m_vxCal3D = nullptr;
}

// The order matters: vxGi_load switches the line width off for a text item, and the two
// measurement loaders switch it on again when the id also has a distance or an angle, whose label
// is such a text.
void frmPrpGraphObj::ctrls_load() {
    svc::guard("frmPrpGraphObj.ctrls_load()", [&] {
        vxGi_load();
        vxDist_load();
        vxAngle_load();
    });
}

// Row and width differ by one: width 3 selects row 2, and ctrls_apply adds the 1 back. Entries are
// appended without clearing the list, so this relation needs a combo box that was empty before.
void frmPrpGraphObj::fillWidth(int32_t width) {
    for (int32_t i = 1; i <= 8; ++i)
        M_GUI::cboUni_cboUni_addItem(cboLineWidth, QString::number(i), -1);
    cboLineWidth->setListIndex(width - 1);
}

// Sizes 5 to 50 lie in rows 0 to 45, so size 12 selects row 7. ctrls_apply adds the same 5, and
// the two places have to change together. Like fillWidth, it expects an empty list.
void frmPrpGraphObj::fillSize(int32_t size) {
    for (int32_t i = 5; i <= 50; ++i)
        M_GUI::cboUni_cboUni_addItem(cboTextSize, QString::number(i), -1);
    cboTextSize->setListIndex(size - 5);
}

void frmPrpGraphObj::vxGi_load() {
    svc::guard("frmPrpGraphObj.vxGi_load()", [&] {
        if (!m_vxGis)
            return;
        // An id may cover several items, such as the segments of a freehand line. The first one
        // found supplies the values shown, while ctrls_apply writes to the whole group.
        const auto gi = vxGi_get1st(m_vxGis.get(), m_gid);
        if (!gi)
            return;
        int32_t first = 0, last = 0, color = 0, type = 0, style = 0;
        check(gi->get_FirstFrame(&first));
        check(gi->get_LastFrame(&last));
        check(gi->get_ItemColor(&color));
        check(gi->get_ItemType(&type));
        check(gi->get_Style(&style));
        txtFirstFrame->setText(QString::number(first));
        txtLastFrame->setText(QString::number(last));
        shpColor->setBackColor(color);
        // Style means two things: for a text it carries the size times 256, for other items the
        // line width. The field that does not apply is disabled and its list stays unfilled here.
        if (type != measure::ItemText) {
            lblTextSize->setEnabled(false);
            cboTextSize->setEnabled(false);
            fillWidth(vxGi_style2lineWidth(style));
        } else {
            // A style of 3072 gives 3072 / 256 = 12, the text size.
            fillSize(vb::intDiv(style, 256));
            lblLineWidth->setEnabled(false);
            cboLineWidth->setEnabled(false);
        }
    });
}

void frmPrpGraphObj::vxDist_load() {
    svc::guard("frmPrpGraphObj.vxDist_load()", [&] {
        if (!m_vxDists)
            return;
        const auto d = vxDist_get1st(m_vxDists.get(), m_gid);
        if (!d)
            return;
        // The width comes from the distance itself, as the style of its label item holds a text
        // size.
        int32_t w = 1;
        check(d->get_DistanceLineWidth(&w));
        lblLineWidth->setEnabled(true);
        cboLineWidth->setEnabled(true);
        fillWidth(w);
    });
}

void frmPrpGraphObj::vxAngle_load() {
    svc::guard("frmPrpGraphObj.vxAngle_load()", [&] {
        if (!m_vxAngles)
            return;
        const auto a = vxAngle_get1st(m_vxAngles.get(), m_gid);
        // For an id without an angle the kind is greyed out, and its list stays empty.
        if (!a) {
            lblAngle->setEnabled(false);
            cboAngle->setEnabled(false);
            return;
        }
        int32_t w = 1;
        check(a->get_AngleLineWidth(&w));
        lblLineWidth->setEnabled(true);
        cboLineWidth->setEnabled(true);
        fillWidth(w);
        lblAngle->setEnabled(true);
        // The third argument is stored with the entry and is what ctrls_apply compares, so the
        // choice does not depend on the language or the row. The three numbers have to agree here,
        // in ctrls_apply and in ctrls_resize.
        M_GUI::cboUni_cboUni_addItem(cboAngle, QStringLiteral("Innen"), 3218);
        M_GUI::cboUni_cboUni_addItem(cboAngle, QStringLiteral("Außen"), 3219);
        M_GUI::cboUni_cboUni_addItem(cboAngle, QStringLiteral("Orthopädisch"), 3220);
        cboAngle->setEnabled(true);
        bool ortho = false;
        float v = 0;
        check(a->get_Orthopaedic(&ortho));
        check(a->get_Value(&v));
        // The orthopaedic setting takes precedence over the value. Otherwise 180 and below counts
        // as 3218 and anything above as 3219, so 180 shows as 3218 and 200 as 3219.
        cboAngle->setListIndex(M_GUI::cboUni_rcNr2idx(cboAngle, ortho ? 3220 : (v <= 180 ? 3218 : 3219)));
    });
}

void frmPrpGraphObj::ctrls_setRcStr() {
    svc::guard("frmPrpGraphObj.ctrls_setRcStr()", [&] { M_GUI::frm_setRcStr(this); });
}

// The 2D calibration is asked first and the 3D one only if there is none. With neither, the unit
// is empty and a distance label ends after its number and a space.
QString frmPrpGraphObj::CalUnit() {
    return svc::guard("frmPrpGraphObj.Get.CalUnit()", [&] {
        QString s;
        if (m_vxCal2D)
            check(m_vxCal2D->get_UnitName(&s));
        else if (m_vxCal3D)
            check(m_vxCal3D->get_UnitName(&s));
        return s;
    });
}

// Checks the fields in the order they stand in the window and stops at the first bad one, putting
// the focus there. Nothing is changed in the objects.
bool frmPrpGraphObj::ctrls_check() {
    return svc::guard("frmPrpGraphObj.ctrls_check()", [&] {
        // Frames count from 0, so 100 frames allow 0 to 99. Without a view the upper bound is -1
        // and the range holds no frame.
        const int32_t n = m_vxVVw ? m_vxVVw->AVINumberOfFrames() : 0;
        if (!M_Misc::checkLong(txtFirstFrame->text(), 0, n - 1)) {
            txtFirstFrame->widget()->setFocus();
            return false;
        }
        if (!M_Misc::checkLong(txtLastFrame->text(), 0, n - 1)) {
            txtLastFrame->widget()->setFocus();
            return false;
        }
        // Both texts have passed the range check by now, so the conversion is meaningful. Equal
        // numbers are allowed and show the object in a single frame.
        if (toLong(txtFirstFrame->text()) > toLong(txtLastFrame->text())) {
            const QString b = QStringLiteral(" ");
            QString title;
            M_Msg::msgUsr(M_Rc::getRcStr(3014) + b + M_Rc::getRcStr(2802) + b + M_Rc::getRcStr(3015) + b +
                              M_Rc::getRcStr(2803),
                          win::MB_ICONEXCLAMATION, title);
            txtLastFrame->widget()->setFocus();
            return false;
        }
        return true;
    });
}

// Needs the three collections to be set, because the vxAngle_get, vxDist_get and vxGi_get calls
// raise an error on a null list. ctrls_check has to have passed, as the frame numbers are not
// tested again.
void frmPrpGraphObj::ctrls_apply() {
    svc::guard("frmPrpGraphObj.ctrls_apply()", [&] {
        const int32_t first = toLong(txtFirstFrame->text());
        const int32_t last = toLong(txtLastFrame->text());
        const int32_t color = shpColor->backColor();
        const int32_t width = cboLineWidth->listIndex() + 1;
        const auto angles = vxAngle_get(m_vxAngles.get(), m_gid);
        for (const auto& a : angles) {
            check(a->put_AngleColor(color));
            check(a->put_AngleLineWidth(width));
            // The -1 leaves the drawn frame as it is, unless it now lies outside the new range and
            // is pulled to its nearer end.
            vxAngle_setFrames(a.get(), first, last, -1);
            const int32_t i = cboAngle->listIndex();
            // Without a selected row the kind becomes -1, which ends in the error message below
            // and leaves the angle's kind as it was.
            const int32_t kind = i >= 0 ? cboAngle->ItemData(i) : -1;
            if (kind == 3218)
                vxAngle_interior(a.get(), true);
            else if (kind == 3219)
                vxAngle_interior(a.get(), false);
            else if (kind == 3220)
                vxAngle_orthopaedic(a.get());
            else
                M_Msg::errMsg(QStringLiteral("frmPrpGraphObj.ctrls_apply()"), QString());
        }
        const auto dists = vxDist_get(m_vxDists.get(), m_gid);
        for (const auto& d : dists) {
            check(d->put_DistanceColor(color));
            check(d->put_DistanceLineWidth(width));
            vxDist_setFrames(d.get(), first, last, -1);
        }
        // Runs after both loops above: the kind chosen for an angle can change its value, and the
        // label has to show the new one.
        for (const auto& gi : vxGi_get(m_vxGis.get(), m_gid)) {
            check(gi->put_ItemColor(color));
            int32_t type = 0;
            check(gi->get_ItemType(&type));
            if (type == measure::ItemText) {
                // The reverse of fillSize and vxGi_load: row 7 is size 12 and is stored as 3072.
                check(gi->put_Style((cboTextSize->listIndex() + 5) * 256));
                // If the id has an angle or a distance, the text is a value label and is rebuilt.
                // A text the user typed has neither and keeps its wording.
                if (!angles.empty()) {
                    float v = 0;
                    check(angles.front()->get_Value(&v));
                    check(gi->put_ItemText(angleLabel(v)));
                }
                if (!dists.empty()) {
                    float v = 0;
                    check(dists.front()->get_Value(&v));
                    check(gi->put_ItemText(distLabel(v, CalUnit())));
                }
            } else {
                check(gi->put_Style(vxGi_lineWidth2style(width)));
            }
            vxGi_setFrames(gi.get(), first, last, -1);
        }
        if (m_vxVVw)
            m_vxVVw->QuickRefresh();
    });
}

// A failed check leaves the dialog open with the user's entries. Apply differs in that it keeps
// the window open after success too.
void frmPrpGraphObj::btnOK_Click() {
    svc::guard("frmPrpGraphObj.btnOK_Click()", [&] {
        if (!ctrls_check())
            return;
        ctrls_apply();
        unload();
    });
}

void frmPrpGraphObj::btnApply_Click() {
    svc::guard("frmPrpGraphObj.btnApply_Click()", [&] {
        if (ctrls_check())
            ctrls_apply();
    });
}

void frmPrpGraphObj::btnCancel_Click() {
    svc::guard("frmPrpGraphObj.btnCancel_Click()", [&] { unload(); });
}

void frmPrpGraphObj::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape)
        btnCancel_Click();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        btnOK_Click();
    else
        forms::Form::keyPressEvent(e);
}

// The choice goes into the swatch alone; ctrls_apply reads it from there, so Cancel leaves the
// objects' colour untouched.
void frmPrpGraphObj::btnColor_Click() {
    svc::guard("frmPrpGraphObj.btnColor_Click()",
               [&] { shpColor->setBackColor(M_Misc::dlgColorSelect(this, nullptr, shpColor->backColor())); });
}

void frmPrpGraphObj::unload() {
    hide();
}
