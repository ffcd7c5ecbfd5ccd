#include "app/view/frmcalibdist.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "platform/forms/kinds.h"

#include <QLineEdit>
#include <QLocale>

namespace {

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

// A number as the user typed it: in the user's locale, else with a point.
double parseNumber(const QString& text) {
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
        ctrls_load();
        ctrls_setRcStr();
    });
}

frmCalibDist::~frmCalibDist() = default;

void frmCalibDist::ctrls_load() {
    svc::guard("frmCalibDist.ctrls_load()", [&] {
        for (const char* u : {"m", "cm", "mm", "inches", "feet", "yards"})
            cboCalibUnit->AddItem(QString::fromLatin1(u));
        for (const char* a : {"DV-PAL", "DV-NTSC", "1:1"})
            cboAspectRatio->AddItem(QString::fromLatin1(a));
        cboAspectRatio->setListIndex(
            M_GUI::cboUni_str2idx(cboAspectRatio, M_Misc::aspectRatio2vidFormat(1.356337)));
        txtCalibDist->setText(QStringLiteral("100"));
        cboCalibUnit->setListIndex(1);
    });
}

void frmCalibDist::ctrls_setRcStr() {
    svc::guard("frmCalibDist.ctrls_setRcStr()", [&] { M_GUI::frm_setRcStr(this); });
}

bool frmCalibDist::ctrls_check() {
    return svc::guard("frmCalibDist.ctrls_check()", [&] {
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
        const double dist = double(float(parseNumber(txtCalibDist->text())));
        const int32_t idx = cboCalibUnit->listIndex();
        const int32_t unit = idx > 2 ? -1 : idx + 1;
        const double aspect = M_Misc::vidFormatStr2aspectRatio(cboAspectRatio->text());
        if (onOk)
            onOk(dist, unit, aspect);
        unload();
    });
}

void frmCalibDist::btnCancel_Click() {
    svc::guard("frmCalibDist.btnCancel_Click()", [&] { unload(); });
}

void frmCalibDist::unload() {
    hide();
}
