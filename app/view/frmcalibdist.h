#pragma once
// The calibration dialog: the real length of the reference distance, its unit and the pixel aspect
// of the video. OK reports the three values through onOk and closes; Cancel closes. It keeps no
// state of its own and always opens with 100, "cm" and the entry of the video's pixels (setVideo).
// UI thread only.
#include "platform/forms/form.h"

#include <QString>
#include <cstdint>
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

    // The video's pixels, width over height as shown, and its picture size. The entry that matches
    // them is chosen ("1:1" square, "DV-PAL" 720 x 576 and "DV-NTSC" 720 x 480 at 4:3); where none
    // does, an entry of the video's own aspect is added and chosen. The chosen entry of the video
    // reports the video's own aspect, so what is measured with it is true.
    void setVideo(double pixelAspect, int32_t width, int32_t height);
    // The entry of the video's pixels (-1 before setVideo) and the aspect it reports.
    int32_t videoEntry() const { return m_videoEntry; }
    // "64:45" for the aspect 64/45: the nearest ratio of small whole numbers.
    static QString ratioText(double aspect);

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
    // A plain window has no default buttons: Enter is OK and Escape is Cancel.
    void keyPressEvent(QKeyEvent* e) override;

private:
    int32_t m_videoEntry = -1;
    double m_videoAspect = 0;

    void ctrls_load();
    // Closes the dialog; the modal loop ends when it is hidden.
    void unload();
};
