#pragma once
// The properties dialog of one drawn object (everything that carries one graphic object id): the
// frames in which it shows, its colour, line width or text size, and an angle's kind. The value
// labels of angles and distances are written anew from their values. UI thread only.
#include "app/view/m_vxgs.h"
#include "platform/forms/form.h"

class ViewControl;

namespace forms {
class Label;
class Shape;
class UniButton;
class UniCaption;
class UniCombo;
class UniText;
} // namespace forms

class frmPrpGraphObj final : public forms::Form {
public:
    frmPrpGraphObj();
    ~frmPrpGraphObj() override;

    void vars_set(ViewControl* pVxVVw, measure::IGraphicItemList* pVxGis, measure::IStillList* pVxAngles,
                  measure::IStillList* pVxDists, measure::ICal2D* sVxCal2D, measure::ICal3D* sVxCal3D,
                  int32_t nGid);
    void vars_free();
    void ctrls_load();
    void ctrls_setRcStr();
    // Widens the label column, the fields and the buttons so that every language's texts fit.
    void ctrls_resize();
    bool ctrls_check();
    void ctrls_apply();
    QString CalUnit();
    void btnOK_Click();
    void btnApply_Click();
    void btnCancel_Click();
    void btnColor_Click();

    ViewControl* m_vxVVw = nullptr;
    com::Ptr<measure::IGraphicItemList> m_vxGis;
    com::Ptr<measure::IStillList> m_vxAngles;
    com::Ptr<measure::IStillList> m_vxDists;
    com::Ptr<measure::ICal2D> m_vxCal2D;
    com::Ptr<measure::ICal3D> m_vxCal3D;
    int32_t m_gid = -1;

    forms::UniCaption* cptGraphObjPrp = nullptr;
    forms::Label *lblFraNrStart = nullptr, *lblFraNrEnd = nullptr, *lblColor = nullptr,
                 *lblLineWidth = nullptr, *lblTextSize = nullptr, *lblAngle = nullptr;
    forms::UniText *txtFirstFrame = nullptr, *txtLastFrame = nullptr;
    forms::Shape* shpColor = nullptr;
    forms::UniCombo *cboLineWidth = nullptr, *cboTextSize = nullptr, *cboAngle = nullptr;
    forms::UniButton *btnColor = nullptr, *btnOK = nullptr, *btnCancel = nullptr, *btnApply = nullptr;

protected:
    // A plain window has no default buttons: Enter is OK and Escape is Cancel.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void vxGi_load();
    void vxDist_load();
    void vxAngle_load();
    void fillWidth(int32_t width);
    void fillSize(int32_t size);
    void unload();
};
