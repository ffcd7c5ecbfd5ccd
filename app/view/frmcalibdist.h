#pragma once
// The calibration dialog: the real length of the reference distance, its unit and the pixel aspect
// of the video. OK reports the three values through onOk and closes; Cancel closes. It keeps no
// state of its own and always opens with 100, "cm" and "DV-PAL". UI thread only.
#include "platform/forms/form.h"

#include <functional>

namespace forms {
class Label;
class UniButton;
class UniCaption;
class UniCombo;
class UniFrame;
class UniText;
} // namespace forms

class frmCalibDist final : public forms::Form {
public:
    frmCalibDist();
    ~frmCalibDist() override;

    // The Ok event: distance, unit code, aspect factor.
    std::function<void(double, int32_t, double)> onOk;

    void ctrls_setRcStr();
    // Widens the columns, combo boxes and buttons so that every language's texts fit.
    void ctrls_resize();
    bool ctrls_check();
    void btnOk_Click();
    void btnCancel_Click();

    forms::UniCaption* cptCalibDist = nullptr;
    forms::UniFrame* fraCalibDist = nullptr;
    forms::Label* lblCalibDist1 = nullptr;
    forms::UniText* txtCalibDist = nullptr;
    forms::UniCombo* cboCalibUnit = nullptr;
    forms::Label* lblAspectRatio = nullptr;
    forms::UniCombo* cboAspectRatio = nullptr;
    forms::UniButton* btnOk = nullptr;
    forms::UniButton* btnCancel = nullptr;

protected:
    // Laid out again as it is shown: entries added after loading fit too.
    void showEvent(QShowEvent* e) override;

private:
    void ctrls_load();
    // Closes the dialog; the modal loop ends when it is hidden.
    void unload();
};
