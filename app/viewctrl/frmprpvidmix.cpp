/*
 * Builds the mix window in code and turns three slider positions into numbers for its owner. The
 * constructor lays out the controls and connects the sliders last; Load then works out the values
 * once without emitting anything, so the owner reads the public fields after opening. From then on
 * each slider move refreshes its field and texts and emits all three values together. Unload and
 * the window's close button take the same path, which ends in the unload signal; two flags keep
 * that path from running twice.
 */
#include "app/viewctrl/frmprpvidmix.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/viewctrl/tooldlg.h"
#include "platform/forms/kinds.h"

#include <QCloseEvent>
#include <QPointer>
#include <QRect>

using viewctrl::addCtrl;
using viewctrl::numText;
using viewctrl::setDesignText;
using viewctrl::tw;

namespace {

// Client area of the design, and how far its content moves down below the caption bar.
constexpr int kW = tw(3675), kH = tw(3855), kDy = viewctrl::kCaptionH - tw(240);
// Slider geometry inside the frame.
constexpr int kSldLeft = tw(195), kSldW = tw(3000), kSldRight = kSldLeft + kSldW;
// Labels centred over a slider and those at its ends are wide enough for every language.
constexpr int kCentredW = 170, kEndW = 100;

forms::Label* label(forms::Control* c) {
    return qobject_cast<forms::Label*>(c);
}

forms::Slider* slider(forms::Form& f, const char* name, int top, int min, int max, int value, int large,
                      forms::Control* container) {
    // The top is relative to the frame, which is itself moved down by kDy, so no shift is added
    // here.
    auto* s = qobject_cast<forms::Slider*>(
        addCtrl(f, "MSComctlLib.Slider", name, QRect(kSldLeft, tw(top), kSldW, tw(255)), container));
    // The range comes before the value, so the value lies inside it whatever range a new slider
    // starts with.
    s->setMin(min);
    s->setMax(max);
    s->setValue(value);
    s->setLargeChange(large);
    s->setSmallChange(1);
    s->setTickStyle(3);
    return s;
}

} // namespace

frmPrpVidMix::frmPrpVidMix(QWidget* owner) : forms::Form(owner) {
    setObjectName(QStringLiteral("frmPrpVidMix"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_cptFrm = qobject_cast<forms::UniCaption*>(
        addCtrl(*this, "UniToolbox.UniCaption.10", "cptFrm", QRect(0, 0, kW, viewctrl::kCaptionH)));
    viewctrl::captionBar_attach(*this, *m_cptFrm);
    setFixedSize(kW + 2, kH + kDy + 2);

    m_fraBlend = qobject_cast<forms::UniFrame*>(addCtrl(*this, "UniToolbox.UniFrame.10", "fraBlend",
                                                        QRect(tw(105), tw(240) + kDy, tw(3495), tw(3510))));
    m_fraBlend->setTag(QStringLiteral("3227"));
    setDesignText(*m_fraBlend);
    forms::Control* fra = m_fraBlend;
    // Labels in the frame; a tag of 0 marks a value label, which shows "0" until loaded.
    struct LabelDesign {
        int tag{};
        int left = 0, top = 0, width = 0;
        int align = 0;
    };
    auto lbl = [&](const char* name, const LabelDesign& d) {
        // Only the top is still in design units here; left and width arrive in pixels, as some are
        // computed from the slider's edges.
        forms::Label* l = label(
            addCtrl(*this, "UniToolbox.UniLabel.10", name, QRect(d.left, tw(d.top), d.width, tw(255)), fra));
        if (d.tag) {
            l->setTag(QString::number(d.tag));
            setDesignText(*l);
        } else {
            l->setCaption(QStringLiteral("0"));
            l->setAutoSize(true);
        }
        l->setAlignment(d.align);
        // The frame's own face shows around the texts.
        l->widget()->setAutoFillBackground(false);
        return l;
    };
    m_lblBlendAlg =
        lbl("lblBlendAlg", {.tag = 3228, .left = tw(1770), .top = 330, .width = kCentredW, .align = 2});
    // One position for each algorithm that blendAlg2str names, so a large step is 1 as well.
    m_sldBlendAlg = slider(*this, "sldBlendAlg", 660, 1, 3, 1, 1, fra);
    lbl("lblSpeed", {.tag = 3229, .left = tw(180), .top = 885, .width = kEndW});
    // Starts one label width before the slider's right end and is right-aligned, so its text ends
    // level with the slider.
    lbl("UniLabel1", {.tag = 3230, .left = kSldRight - kEndW, .top = 885, .width = kEndW, .align = 1});
    m_lblBlend =
        lbl("lblBlend", {.tag = 3231, .left = tw(1695), .top = 1530, .width = kCentredW, .align = 2});
    m_lblBlendVal = lbl("lblBlendVal", {.left = tw(3045), .top = 1560, .width = tw(150)});
    m_sldBlend = slider(*this, "sldBlend", 1860, 0, 100, 50, 5, fra);
    lbl("lblVid1", {.tag = 3232, .left = kSldLeft, .top = 2040, .width = kEndW});
    lbl("lblVid2", {.tag = 3233, .left = kSldRight - kEndW, .top = 2040, .width = kEndW, .align = 1});
    // Centred by calculation: over a slider 200 wide, the label of 170 starts (200 - 170) / 2 = 15
    // from the slider's left end.
    lbl("lblColor", {.tag = 3234,
                     .left = kSldLeft + (kSldW - kCentredW) / 2,
                     .top = 2685,
                     .width = kCentredW,
                     .align = 2});
    m_lblColorVal = lbl("lblColorVal", {.left = tw(3045), .top = 2685, .width = tw(150)});
    // Begins at 1 and not at 0 like the blend slider, so the smallest value passed on is 1 / 100 =
    // 0.01.
    m_sldColor = slider(*this, "sldColor", 3015, 1, 100, 50, 5, fra);

    // Connected after the start values are set, so building the window emits no params.
    connect(m_sldBlend, &forms::Slider::Scroll, this, &frmPrpVidMix::sldBlend_Scroll);
    connect(m_sldBlendAlg, &forms::Slider::Scroll, this, &frmPrpVidMix::sldBlendAlg_Scroll);
    connect(m_sldColor, &forms::Slider::Scroll, this, &frmPrpVidMix::sldColor_Scroll);
}

void frmPrpVidMix::Show() {
    Load();
    show();
}

void frmPrpVidMix::Load() {
    if (m_loaded)
        return;
    // Set before Form_Load, so a Load called from within it returns at once.
    m_loaded = true;
    Form_Load();
}

void frmPrpVidMix::Unload() {
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    // A receiver of unload may delete the dialog; the flags below are members and may be written
    // only if it still exists.
    QPointer<frmPrpVidMix> alive(this);
    hide();
    Form_Unload();
    if (alive) {
        // Cleared only after the signal: until then loaded() stays true, which keeps vidOp_dlgOpen
        // from reusing a dialog that is still closing. Afterwards it can be loaded again.
        m_loaded = false;
        m_unloading = false;
    }
}

void frmPrpVidMix::closeEvent(QCloseEvent* ev) {
    // When the dialog is already unloaded this does nothing, and the close goes on.
    Unload();
    ev->accept();
}

void frmPrpVidMix::Form_Load() {
    svc::guard("frmPrpVidMix.Form_Load()", [this] {
        vars_init();
        ctrls_load();
        ctrls_setRcStr();
    });
}

void frmPrpVidMix::Form_Unload() {
    svc::guard("frmPrpVidMix.Form_Unload()", [this] {
        ctrls_unload();
        vars_free();
        // Comes last, as the receiver may let go of the dialog or delete it.
        emit unload();
    });
}

void frmPrpVidMix::vars_init() {}
void frmPrpVidMix::vars_free() {}
void frmPrpVidMix::ctrls_unload() {}
void frmPrpVidMix::ctrls_resize() {}
void frmPrpVidMix::ctrls_editRcStr() {}

void frmPrpVidMix::ctrls_load() {
    svc::guard("frmPrpVidMix.ctrls_load()", [this] {
        // The label is centred again from its present width, which need not be the one given in
        // the constructor.
        m_lblBlend->setLeft(m_sldBlend->left() + (m_sldBlend->width() - m_lblBlend->width()) / 2);
        // The cast makes this a real division: 50 of 100 gives 0.5, where integers would give 0.
        m_Blend = double(m_sldBlend->value()) / m_sldBlend->max();
        m_sldBlend->setText(numText(m_Blend));
        m_sldBlend->setToolTipText(m_sldBlend->text());
        m_lblBlendVal->setCaption(m_sldBlend->text());

        m_lblBlendAlg->setLeft(m_sldBlendAlg->left() + (m_sldBlendAlg->width() - m_lblBlendAlg->width()) / 2);
        // Used as it stands, since the position is the algorithm's number and no share of a range.
        m_BlendAlg = m_sldBlendAlg->value();
        m_sldBlendAlg->setText(blendAlg2str(m_BlendAlg));
        m_sldBlendAlg->setToolTipText(m_sldBlendAlg->text());

        m_Color = double(m_sldColor->value()) / m_sldColor->max();
        m_sldColor->setText(numText(m_Color));
        m_lblColorVal->setCaption(m_sldColor->text());
    });
}

void frmPrpVidMix::ctrls_setRcStr() {
    svc::guard("frmPrpVidMix.ctrls_setRcStr()", [this] {
        M_GUI::frm_setRcStr(this);
        ctrls_editRcStr();
    });
}

QString frmPrpVidMix::blendAlg2str(int32_t nBlendAlg) {
    return svc::guard("frmPrpVidMix.blendAlg2str()", [nBlendAlg] {
        switch (nBlendAlg) {
        case 1:
            return QStringLiteral("Gain maximum Intensity");
        case 2:
            return QStringLiteral("Gain maximum Intensitiy with Saturation");
        case 3:
            return QStringLiteral("Laplace Pyramid with maximum Intensity");
        default:
            return QString();
        }
    });
}

void frmPrpVidMix::sldBlend_Scroll() {
    svc::guard("frmPrpVidMix.sldBlend_Scroll()", [this] {
        // Only this value is worked out anew; the other two go out as last stored. Position 25 of
        // 100 gives 0.25.
        m_Blend = double(m_sldBlend->value()) / m_sldBlend->max();
        m_sldBlend->setText(numText(m_Blend));
        m_sldBlend->setToolTipText(m_sldBlend->text());
        m_lblBlendVal->setCaption(m_sldBlend->text());
        emit params(m_BlendAlg, m_Blend, m_Color);
    });
}

void frmPrpVidMix::sldBlendAlg_Scroll() {
    svc::guard("frmPrpVidMix.sldBlendAlg_Scroll()", [this] {
        m_BlendAlg = m_sldBlendAlg->value();
        // The slider's text and tooltip show the algorithm's name instead of its number.
        m_sldBlendAlg->setText(blendAlg2str(m_BlendAlg));
        m_sldBlendAlg->setToolTipText(m_sldBlendAlg->text());
        emit params(m_BlendAlg, m_Blend, m_Color);
    });
}

void frmPrpVidMix::sldColor_Scroll() {
    svc::guard("frmPrpVidMix.sldColor_Scroll()", [this] {
        // The slider never reaches 0, so neither does this value.
        m_Color = double(m_sldColor->value()) / m_sldColor->max();
        m_sldColor->setText(numText(m_Color));
        m_sldColor->setToolTipText(m_sldColor->text());
        m_lblColorVal->setCaption(m_sldColor->text());
        emit params(m_BlendAlg, m_Blend, m_Color);
    });
}
