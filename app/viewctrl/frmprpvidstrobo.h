#pragma once
// The tool window of the stroboscope: fill count and threshold. A click on or a move of a slider
// raises params with both values; setting a value from code raises nothing; closing raises unload.
// UI thread only.
#include "platform/forms/form.h"

#include <cstdint>

namespace forms {
class Label;
class Slider;
class UniCaption;
} // namespace forms

class frmPrpVidStrobo : public forms::Form {
    Q_OBJECT

public:
    explicit frmPrpVidStrobo(QWidget* owner = nullptr);

    void Show();
    void Load();
    // As frmPrpVidMix::Unload.
    void Unload();
    bool loaded() const { return m_loaded; }

    // Keep the value as given and show it within the slider's range.
    void NumFraFill(int32_t nNumFraFill);
    void Threshold(int32_t nThreshold);

    Q_INVOKABLE void ctrls_resize();
    Q_INVOKABLE void ctrls_setRcStr();

    int32_t m_NumFraFill = 0;
    int32_t m_Threshold = 0;

    forms::UniCaption* cptFrm() const { return m_cptFrm; }
    forms::Slider* sldNumFraFill() const { return m_sldNumFraFill; }
    forms::Slider* sldThreshold() const { return m_sldThreshold; }
    forms::Label* lblValNumFraFill() const { return m_lblValNumFraFill; }
    forms::Label* lblValThreshold() const { return m_lblValThreshold; }

signals:
    void params(int32_t nNumFraFill, int32_t nThreshold);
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
    void sldNumFraFill_Click();
    void sldNumFraFill_Scroll();
    void sldThreshold_Click();
    void sldThreshold_Scroll();
    void sldNumFraFill_update();
    void sldThreshold_update();

    forms::Label* m_lblValNumFraFill;
    forms::Slider* m_sldNumFraFill;
    forms::Label* m_lblValThreshold;
    forms::UniCaption* m_cptFrm;
    forms::Slider* m_sldThreshold;
    bool m_loaded = false;
    bool m_unloading = false;
};
