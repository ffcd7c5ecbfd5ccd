/*
 * Builds a small dialog in code that asks for the real length of a calibration line, its unit and
 * the pixel aspect ratio. The constructor creates the controls, fills both lists, sets the texts
 * and lays everything out; setVideo then selects the list entry that fits the current video,
 * adding one where none does. OK checks the length and hands length, unit code and ratio to the
 * onOk callback before the window hides, while Cancel hides it without calling back. The order of
 * the list entries and the index kept in m_videoEntry carry meaning when OK reads the choice.
 */
#include "app/view/frmcalibdist.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "app/services/m_rc.h"
#include "platform/forms/kinds.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// The result of the cast is used at once, so progId has to name a control of type T. Without cont
// the control is added with a null container; with it, r counts from the container's corner, as
// the fields in fraCalibDist do. The numeric tags are the same string numbers that ctrls_resize
// measures, so change both together.
template <class T>
T* add(forms::Form& f, const char* progId, const char* name, QRect r, const char* tag,
       forms::Control* cont = nullptr) {
    auto* c =
        qobject_cast<T*>(f.controls().Add(QString::fromLatin1(progId), QString::fromLatin1(name), cont));
    c->Move(r.x(), r.y(), r.width(), r.height());
    c->setTag(QString::fromLatin1(tag));
    c->setVisible(true);
    return c;
}

// As wide as the combo box's longest entry needs beside its arrow.
int comboWidth(forms::UniCombo& cbo) {
    // A widget that is not a QComboBox skips the loop and gives the bare 30.
    const auto* box = qobject_cast<QComboBox*>(cbo.widget());
    int widest = 0;
    for (int i = 0; box && i < box->count(); ++i)
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    return widest + 30;
}

// A number as the user typed it: in the user's locale, else with a point.
double parseNumber(const QString& text) {
    // The user's locale wins where both readings work: with German settings "1.234" is 1234, while
    // "12.5" fails there and is read as 12.5 with the point. Text that neither reading accepts
    // gives 0.
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? v : QLocale::c().toDouble(text.trimmed());
}

} // namespace

frmCalibDist::frmCalibDist() {
    // The constructor is the window's load handler: errors name Form_Load.
    svc::guard("frmCalibDist.Form_Load()", [&] {
        setTag(QStringLiteral("1300"));
        resize(330, 178);
        cptCalibDist = add<forms::UniCaption>(*this, "UniToolbox.UniCaption.10", "cptCalibDist",
                                              {0, 0, 330, 20}, "1300");
        cptCalibDist->setCaption(QStringLiteral(" "));
        fraCalibDist =
            add<forms::UniFrame>(*this, "UniToolbox.UniFrame.10", "fraCalibDist", {8, 28, 314, 104}, "1303");
        fraCalibDist->setCaption(QStringLiteral(" "));
        lblCalibDist1 = add<forms::Label>(*this, "UniToolbox.UniLabel.10", "lblCalibDist1", {10, 28, 160, 20},
                                          "1301", fraCalibDist);
        lblCalibDist1->setCaption(QStringLiteral(" "));
        txtCalibDist = add<forms::UniText>(*this, "UniToolbox.UniText.10", "txtCalibDist", {174, 26, 70, 22},
                                           "", fraCalibDist);
        cboCalibUnit = add<forms::UniCombo>(*this, "UniToolbox.UniCombo.10", "cboCalibUnit",
                                            {248, 26, 58, 22}, "", fraCalibDist);
        lblAspectRatio = add<forms::Label>(*this, "UniToolbox.UniLabel.10", "lblAspectRatio",
                                           {10, 64, 160, 20}, "1304", fraCalibDist);
        lblAspectRatio->setCaption(QStringLiteral(" "));
        cboAspectRatio = add<forms::UniCombo>(*this, "UniToolbox.UniCombo.10", "cboAspectRatio",
                                              {174, 62, 132, 22}, "", fraCalibDist);
        btnOk = add<forms::UniButton>(*this, "UniToolbox.UniButton.10", "btnOk", {150, 142, 82, 26}, "1302");
        btnOk->setCaption(QStringLiteral(" "));
        btnCancel =
            add<forms::UniButton>(*this, "UniToolbox.UniButton.10", "btnCancel", {240, 142, 82, 26}, "1009");
        btnCancel->setCaption(QStringLiteral(" "));
        QObject::connect(btnOk, &forms::Control::Click, this, [this] { btnOk_Click(); });
        QObject::connect(btnCancel, &forms::Control::Click, this, [this] { btnCancel_Click(); });
        // The lists are filled before ctrls_resize, which measures their entries to find the
        // column widths.
        ctrls_load();
        ctrls_setRcStr();
        ctrls_resize();
    });
}

frmCalibDist::~frmCalibDist() = default;

void frmCalibDist::ctrls_load() {
    svc::guard("frmCalibDist.ctrls_load()", [&] {
        // btnOk_Click turns the position in this list into the unit code, so the three metric
        // units must stay first and in this order.
        for (const char* u : {"m", "cm", "mm", "inches", "feet", "yards"})
            cboCalibUnit->AddItem(QString::fromLatin1(u));
        for (const char* a : {"DV-PAL", "DV-NTSC", "1:1"})
            cboAspectRatio->AddItem(QString::fromLatin1(a));
        cboAspectRatio->setListIndex(
            M_GUI::cboUni_str2idx(cboAspectRatio, M_Misc::aspectRatio2vidFormat(1.356337)));
        txtCalibDist->setText(QStringLiteral("100"));
        // Index 1 is "cm", so the dialog starts at 100 cm.
        cboCalibUnit->setListIndex(1);
    });
}

namespace {

// The tolerance is a thousandth of b, which must be positive. It is narrow enough to keep 12/11
// (1.0909) and 59/54 (1.0926) apart.
bool near(double a, double b) {
    return std::fabs(a - b) < 1e-3 * b;
}

} // namespace

// For 1.5 the first pass gives 1:1 and leaves x = 2, the second gives h = 2*1+1 = 3 and k = 2*1+0
// = 2, so the text is "3:2". A ratio of zero or less skips the loop and gives "1:0"; setVideo
// passes only positive ones.
QString frmCalibDist::ratioText(double aspect) {
    // The convergent of the continued fraction that first comes within a millionth.
    int64_t h0 = 1, h1 = 0, k0 = 0, k1 = 1;
    double x = aspect;
    for (int i = 0; i < 20 && aspect > 0; ++i) {
        const auto a = int64_t(std::floor(x));
        const int64_t h = a * h0 + h1, k = a * k0 + k1;
        h1 = h0, h0 = h, k1 = k0, k0 = k;
        // The last test also stops when x is a whole number, before the next step would divide by
        // zero. The convergent that takes k0 past 10000 is still the one returned.
        if (k0 > 10000 || std::fabs(double(h0) / double(k0) - aspect) < 1e-6 * aspect ||
            x - double(a) < 1e-12)
            break;
        x = 1 / (x - double(a));
    }
    return QString::number(h0) + QLatin1Char(':') + QString::number(k0);
}

void frmCalibDist::setVideo(double pixelAspect, int32_t width, int32_t height) {
    svc::guard("frmCalibDist.setVideo()", [&] {
        // Written as a negation so that NaN, which fails every comparison, also falls back to
        // square pixels.
        if (!(pixelAspect > 0) || !std::isfinite(pixelAspect))
            pixelAspect = 1;
        m_videoAspect = pixelAspect;
        // The 4:3 DV pixels as files give them: FFmpeg's DV and MPEG words and BT.601's.
        const bool pal =
            width == 720 && height == 576 &&
            (near(pixelAspect, 16.0 / 15) || near(pixelAspect, 12.0 / 11) || near(pixelAspect, 59.0 / 54));
        const bool ntsc =
            width == 720 && height == 480 && (near(pixelAspect, 8.0 / 9) || near(pixelAspect, 10.0 / 11));
        QString entry;
        if (near(pixelAspect, 1.0))
            entry = QStringLiteral("1:1");
        else if (pal)
            entry = QStringLiteral("DV-PAL");
        else if (ntsc)
            entry = QStringLiteral("DV-NTSC");
        // A 1440x1080 video with pixels of 4/3 matches no fixed entry and gets its own, with "4:3"
        // put into string 1305. The new entry is the last one, hence the count minus one.
        if (entry.isEmpty()) {
            cboAspectRatio->AddItem(M_Rc::getRcStr(1305).arg(ratioText(pixelAspect)));
            m_videoEntry = cboAspectRatio->listCount() - 1;
        } else {
            m_videoEntry = M_GUI::cboUni_str2idx(cboAspectRatio, entry);
        }
        cboAspectRatio->setListIndex(m_videoEntry);
    });
}

void frmCalibDist::ctrls_setRcStr() {
    svc::guard("frmCalibDist.ctrls_setRcStr()", [&] { M_GUI::frm_setRcStr(this); });
}

// With nothing wider than the design, fieldX = 10+160+4 = 174, aspectW = 70+4+58 = 132, frameW =
// 174+132+8 = 314 and width = 330, which are the constructor's numbers. Each width is a maximum
// with its design value, so the layout never gets narrower than that.
void frmCalibDist::ctrls_resize() {
    svc::guard("frmCalibDist.ctrls_resize()", [&] {
        // The design's columns, widened where a language or an entry needs more; rows stay.
        constexpr int kMargin = 8, kLabelLeft = 10, kGap = 4, kTextW = 70, kPad = 6;
        const QFont font = lblCalibDist1->widget()->font();
        const int labelW =
            std::max({160, M_GUI::rcStrWidthMax(1301, font) + kPad, M_GUI::rcStrWidthMax(1304, font) + kPad});
        const int fieldX = kLabelLeft + labelW + kGap;
        const int unitW = std::max(58, comboWidth(*cboCalibUnit));
        const int aspectW = std::max(kTextW + kGap + unitW, comboWidth(*cboAspectRatio));
        lblCalibDist1->Move(kLabelLeft, lblCalibDist1->top(), labelW, lblCalibDist1->height());
        lblAspectRatio->Move(kLabelLeft, lblAspectRatio->top(), labelW, lblAspectRatio->height());
        txtCalibDist->Move(fieldX, txtCalibDist->top(), kTextW, txtCalibDist->height());
        cboCalibUnit->Move(fieldX + kTextW + kGap, cboCalibUnit->top(), unitW, cboCalibUnit->height());
        cboAspectRatio->Move(fieldX, cboAspectRatio->top(), aspectW, cboAspectRatio->height());
        const int frameW = std::max({314, fieldX + aspectW + kMargin,
                                     M_GUI::rcStrWidthMax(1303, fraCalibDist->widget()->font()) + 24});
        fraCalibDist->Move(kMargin, fraCalibDist->top(), frameW, fraCalibDist->height());
        const int width = kMargin + frameW + kMargin;
        const int btnW = std::max({82, M_GUI::rcStrWidthMax(1302, btnOk->widget()->font()) + 20,
                                   M_GUI::rcStrWidthMax(1009, btnCancel->widget()->font()) + 20});
        btnCancel->Move(width - kMargin - btnW, btnCancel->top(), btnW, btnCancel->height());
        // Two buttons and two margins from the right edge: 330 - 2*(8+82) = 150, which leaves one
        // margin between OK and Cancel.
        btnOk->Move(width - 2 * (kMargin + btnW), btnOk->top(), btnW, btnOk->height());
        cptCalibDist->Move(0, 0, width, cptCalibDist->height());
        resize(width, height());
    });
}

// Laid out again on showing, since setVideo may have added a longer entry after the constructor
// measured the list.
void frmCalibDist::showEvent(QShowEvent* e) {
    ctrls_resize();
    forms::Form::showEvent(e);
}

bool frmCalibDist::ctrls_check() {
    return svc::guard("frmCalibDist.ctrls_check()", [&] {
        // A rejected length puts the focus back in its field, and btnOk_Click then returns with
        // the dialog still open.
        if (!M_Misc::checkDouble(txtCalibDist->text(), 0, 99999999)) {
            txtCalibDist->widget()->setFocus();
            return false;
        }
        return true;
    });
}

void frmCalibDist::btnOk_Click() {
    // Errors name the button as designed, btnOK.
    svc::guard("frmCalibDist.btnOK_Click()", [&] {
        if (!ctrls_check())
            return;
        // The detour through float rounds the length to single precision, so 0.1 is passed on as
        // about 0.1000000015.
        const double dist = double(float(parseNumber(txtCalibDist->text())));
        const int32_t idx = cboCalibUnit->listIndex();
        // m, cm and mm become 1, 2 and 3; inches, feet and yards all become -1.
        const int32_t unit = idx > 2 ? -1 : idx + 1;
        // The video's own entry measures with the video's own pixels, which the 4:3 DV files give
        // more exactly than the format's factor.
        const double aspect = m_videoEntry >= 0 && cboAspectRatio->listIndex() == m_videoEntry
                                  ? m_videoAspect
                                  : M_Misc::vidFormatStr2aspectRatio(cboAspectRatio->text());
        // The callback may be unset. It runs while the window is still showing, and an exception
        // from it would skip unload.
        if (onOk)
            onOk(dist, unit, aspect);
        unload();
    });
}

void frmCalibDist::btnCancel_Click() {
    svc::guard("frmCalibDist.btnCancel_Click()", [&] { unload(); });
}

// Return and Enter take the same path as the OK button, including its check; keys handled here do
// not reach the base class.
void frmCalibDist::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape)
        btnCancel_Click();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        btnOk_Click();
    else
        forms::Form::keyPressEvent(e);
}

// Only hides the window: the object stays alive with its entries and typed values.
void frmCalibDist::unload() {
    hide();
}
