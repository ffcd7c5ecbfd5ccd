#pragma once
// The tool window of the mix: blend algorithm, blend intensity and colour matching. Every move of a
// slider raises params with all current values; closing raises unload. UI thread only.
#include "platform/forms/form.h"

#include <cstdint>

namespace forms {
class Label;
class Slider;
class UniCaption;
class UniFrame;
} // namespace forms

class frmPrpVidMix : public forms::Form {
    Q_OBJECT

public:
    explicit frmPrpVidMix(QWidget* owner = nullptr);

    // Loads the dialog when needed and shows it without blocking.
    void Show();
    // Form_Load: vars_init, ctrls_load, ctrls_setRcStr; nothing when already loaded.
    void Load();
    // Form_Unload, then hidden; raises unload once. Nothing when not loaded or already unloading,
    // so a receiver of unload that unloads the dialog again does no harm.
    void Unload();
    bool loaded() const { return m_loaded; }

    Q_INVOKABLE void ctrls_resize();
    Q_INVOKABLE void ctrls_setRcStr();
    // The fixed name of a blend algorithm (1 to 3), the same in every language; "" for others.
    QString blendAlg2str(int32_t nBlendAlg);

    // Blend algorithm 1 to 3, intensity 0 to 1, colour matching 0.01 to 1.
    int32_t m_BlendAlg = 0;
    double m_Blend = 0;
    double m_Color = 0;

    forms::UniCaption* cptFrm() const { return m_cptFrm; }
    forms::Slider* sldBlendAlg() const { return m_sldBlendAlg; }
    forms::Slider* sldBlend() const { return m_sldBlend; }
    forms::Slider* sldColor() const { return m_sldColor; }
    forms::Label* lblBlendVal() const { return m_lblBlendVal; }
    forms::Label* lblColorVal() const { return m_lblColorVal; }

signals:
    void params(int32_t nBlendAlg, double nBlend, double nColor);
    void unload();

protected:
    void closeEvent(QCloseEvent* ev) override;

private:
    void Form_Load();
    void Form_Unload();
    void vars_init();
    void vars_free();
    void ctrls_load();
    void ctrls_unload();
    void ctrls_editRcStr();
    void sldBlend_Scroll();
    void sldBlendAlg_Scroll();
    void sldColor_Scroll();

    forms::UniFrame* m_fraBlend;
    forms::Label* m_lblBlendAlg;
    forms::Slider* m_sldBlendAlg;
    forms::Label* m_lblBlend;
    forms::Label* m_lblBlendVal;
    forms::Slider* m_sldBlend;
    forms::Label* m_lblColorVal;
    forms::Slider* m_sldColor;
    forms::UniCaption* m_cptFrm;
    bool m_loaded = false;
    bool m_unloading = false;
};
