/*
 * Builds the stroboscope's settings window and reports its two numbers, the fill and the
 * threshold, as plain slider positions from 1 to 100. Loading takes the sliders' start positions;
 * the owner then sets its own numbers through NumFraFill and Threshold, which update the display
 * without emitting params themselves. A click or move on a slider goes through one update method
 * per slider, which stores the value and emits both numbers. Closing by the user or by Unload ends
 * in a single unload signal.
 */
#include "app/viewctrl/frmprpvidstrobo.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/viewctrl/tooldlg.h"
#include "platform/forms/kinds.h"

#include <QCloseEvent>
#include <QPointer>
#include <QRect>
#include <algorithm>

using viewctrl::addCtrl;
using viewctrl::numText;
using viewctrl::setDesignText;
using viewctrl::tw;

namespace {

// Client area of the design, and how far its content moves down below the caption bar.
constexpr int kW = tw(4080), kH = tw(1560), kDy = viewctrl::kCaptionH + 4 - tw(180);
// The names end where the sliders begin, right-aligned, wide enough for every language.
constexpr int kNameLeft = 6, kNameRight = tw(2040);

forms::Slider* slider(forms::Form& f, const char* name, int top, int value) {
    // The controls sit directly on the form, so the shift below the caption bar is added to each
    // of them.
    auto* s = qobject_cast<forms::Slider*>(
        addCtrl(f, "MSComctlLib.Slider", name, QRect(tw(2235), tw(top) + kDy, tw(1680), tw(270))));
    // Both sliders share this range, and it is set before the value so that the value falls
    // inside.
    s->setMin(1);
    s->setMax(100);
    s->setValue(value);
    s->setLargeChange(5);
    s->setSmallChange(1);
    s->setTickStyle(3);
    return s;
}

forms::Label* label(forms::Form& f, const char* name, const QRect& px) {
    // Callers give positions of the design; the shift by kDy happens here. The caption bar is made
    // without this helper because it belongs at the very top.
    return qobject_cast<forms::Label*>(addCtrl(f, "UniToolbox.UniLabel.10", name, px.translated(0, kDy)));
}

// Shows the slider's value as its text, tooltip and in its value label.
void showValue(forms::Slider& s, forms::Label& val) {
    s.setText(numText(int32_t(s.value())));
    s.setToolTipText(s.text());
    val.setCaption(s.text());
}

} // namespace

frmPrpVidStrobo::frmPrpVidStrobo(QWidget* owner) : forms::Form(owner) {
    setObjectName(QStringLiteral("frmPrpVidStrobo"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(kW + 2, kH + kDy + 2);

    m_lblValNumFraFill = label(*this, "lblValNumFraFill", QRect(tw(3750), tw(180), tw(150), tw(255)));
    m_lblValNumFraFill->setCaption(QStringLiteral("0"));
    m_lblValNumFraFill->setAutoSize(true);
    // The start values 1 and 5 hold until the owner sets its own numbers after loading.
    m_sldNumFraFill = slider(*this, "sldNumFraFill", 450, 1);
    m_lblValThreshold = label(*this, "lblValThreshold", QRect(tw(3765), tw(720), tw(150), tw(255)));
    m_lblValThreshold->setCaption(QStringLiteral("0"));
    m_lblValThreshold->setAutoSize(true);
    m_cptFrm = qobject_cast<forms::UniCaption*>(
        addCtrl(*this, "UniToolbox.UniCaption.10", "cptFrm", QRect(0, 0, kW, viewctrl::kCaptionH)));
    viewctrl::captionBar_attach(*this, *m_cptFrm);
    m_sldThreshold = slider(*this, "sldThreshold", 1005, 5);
    // Each name sits level with its slider.
    forms::Label* l =
        label(*this, "lblNumFraFill", QRect(kNameLeft, tw(450), kNameRight - kNameLeft, tw(270)));
    l->setTag(QStringLiteral("1028"));
    setDesignText(*l);
    l->setAlignment(1);
    l = label(*this, "lblThreshold", QRect(kNameLeft, tw(1005), kNameRight - kNameLeft, tw(270)));
    l->setTag(QStringLiteral("3236"));
    setDesignText(*l);
    l->setAlignment(1);

    // Click and Scroll lead to the same update, so a change made either way is passed on; params
    // can therefore arrive again with unchanged numbers.
    connect(m_sldNumFraFill, &forms::Control::Click, this, &frmPrpVidStrobo::sldNumFraFill_Click);
    connect(m_sldNumFraFill, &forms::Slider::Scroll, this, &frmPrpVidStrobo::sldNumFraFill_Scroll);
    connect(m_sldThreshold, &forms::Control::Click, this, &frmPrpVidStrobo::sldThreshold_Click);
    connect(m_sldThreshold, &forms::Slider::Scroll, this, &frmPrpVidStrobo::sldThreshold_Scroll);
}

void frmPrpVidStrobo::Show() {
    Load();
    show();
}

void frmPrpVidStrobo::Load() {
    if (m_loaded)
        return;
    // Marked before the work starts, so a nested call does not load twice.
    m_loaded = true;
    Form_Load();
}

void frmPrpVidStrobo::Unload() {
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    // The owner may delete the dialog in answer to unload, so the flags are reset only while the
    // object is still there.
    QPointer<frmPrpVidStrobo> alive(this);
    hide();
    Form_Unload();
    if (alive) {
        m_loaded = false;
        m_unloading = false;
    }
}

void frmPrpVidStrobo::closeEvent(QCloseEvent* ev) {
    // Uses the same way out as Unload, so the owner hears of a close by the user too.
    Unload();
    ev->accept();
}

void frmPrpVidStrobo::Form_Load() {
    svc::guard("frmPrpVidStrobo.Form_Load()", [this] {
        vars_init();
        ctrls_load();
        ctrls_setRcStr();
    });
}

void frmPrpVidStrobo::Form_Unload() {
    svc::guard("frmPrpVidStrobo.Form_Unload()", [this] {
        ctrls_unload();
        vars_free();
        // Nothing of the dialog's own clean-up follows the signal.
        emit unload();
    });
}

void frmPrpVidStrobo::vars_init() {}
void frmPrpVidStrobo::vars_free() {}
void frmPrpVidStrobo::ctrls_unload() {}
void frmPrpVidStrobo::ctrls_resize() {}
void frmPrpVidStrobo::ctrls_editRcStr() {}

void frmPrpVidStrobo::ctrls_load() {
    svc::guard("frmPrpVidStrobo.ctrls_load()", [this] {
        // The value labels keep their "0" until a value is set or a slider moves.
        for (forms::Slider* s : {m_sldNumFraFill, m_sldThreshold}) {
            s->setText(numText(int32_t(s->value())));
            s->setToolTipText(s->text());
        }
        // Gives the fields valid numbers in case the owner reads them or sets only one.
        m_NumFraFill = m_sldNumFraFill->value();
        m_Threshold = m_sldThreshold->value();
    });
}

void frmPrpVidStrobo::ctrls_setRcStr() {
    svc::guard("frmPrpVidStrobo.ctrls_setRcStr()", [this] {
        M_GUI::frm_setRcStr(this);
        ctrls_editRcStr();
    });
}

void frmPrpVidStrobo::NumFraFill(int32_t nNumFraFill) {
    svc::guard("frmPrpVidStrobo.Let.NumFraFill()", [&] {
        // The number is stored as given and only the slider is held to its range: for 0 the field
        // keeps 0 while the slider and its label show 1.
        m_NumFraFill = nNumFraFill;
        forms::Slider& s = *m_sldNumFraFill;
        s.setValue(std::clamp(nNumFraFill, int32_t(s.min()), int32_t(s.max())));
        showValue(s, *m_lblValNumFraFill);
    });
}

void frmPrpVidStrobo::Threshold(int32_t nThreshold) {
    svc::guard("frmPrpVidStrobo.Let.Threshold()", [&] {
        // Likewise, 150 stays 150 in the field while the slider stands at 100; the next move of
        // this slider replaces it.
        m_Threshold = nThreshold;
        forms::Slider& s = *m_sldThreshold;
        s.setValue(std::clamp(nThreshold, int32_t(s.min()), int32_t(s.max())));
        showValue(s, *m_lblValThreshold);
    });
}

void frmPrpVidStrobo::sldNumFraFill_Click() {
    svc::guard("frmPrpVidStrobo.sldNumFraFill_Click()", [this] { sldNumFraFill_update(); });
}

void frmPrpVidStrobo::sldNumFraFill_Scroll() {
    svc::guard("frmPrpVidStrobo.sldNumFraFill_Scroll()", [this] { sldNumFraFill_update(); });
}

void frmPrpVidStrobo::sldThreshold_Click() {
    svc::guard("frmPrpVidStrobo.sldThreshold_Click()", [this] { sldThreshold_update(); });
}

void frmPrpVidStrobo::sldThreshold_Scroll() {
    svc::guard("frmPrpVidStrobo.sldThreshold_Scroll()", [this] { sldThreshold_update(); });
}

void frmPrpVidStrobo::sldNumFraFill_update() {
    svc::guard("frmPrpVidStrobo.sldNumFraFill_update()", [this] {
        // Takes the text from the slider's position, so after a move the label and the stored
        // number agree again.
        showValue(*m_sldNumFraFill, *m_lblValNumFraFill);
        m_NumFraFill = m_sldNumFraFill->value();
        // The threshold goes out as last stored, so a number set beyond the slider's range is
        // still sent unchanged; the receiver limits it before use.
        emit params(m_NumFraFill, m_Threshold);
    });
}

void frmPrpVidStrobo::sldThreshold_update() {
    svc::guard("frmPrpVidStrobo.sldThreshold_update()", [this] {
        showValue(*m_sldThreshold, *m_lblValThreshold);
        // Stored before the signal, so a receiver that reads the field sees the same number as in
        // params.
        m_Threshold = m_sldThreshold->value();
        emit params(m_NumFraFill, m_Threshold);
    });
}
