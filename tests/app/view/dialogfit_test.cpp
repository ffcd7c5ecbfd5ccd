// The view's dialogs show every text whole in each of the six languages.
#include "app/services/m_rc.h"
#include "app/view/frmcalibdist.h"
#include "app/view/frmprpgraphobj.h"
#include "platform/forms/kinds.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/textfit.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kOffsets[] = {0, 4000, 8000, 12000, 16000, 24000};

TEST(DialogFit, CalibrationAndPropertiesDialogsShowEveryTextWhole) {
    testsupport::ScopedMsgRecorder rec;
    for (int32_t offset : kOffsets) {
        SCOPED_TRACE(offset);
        M_Rc::rcOffset = offset;
        frmCalibDist calib;
        calib.ctrls_setRcStr();
        EXPECT_EQ(testsupport::cutTexts(calib).join('\n').toStdString(), "");
        frmPrpGraphObj prp;
        prp.ctrls_setRcStr();
        EXPECT_EQ(testsupport::cutTexts(prp).join('\n').toStdString(), "");
    }
    M_Rc::rcOffset = 0;
    // An entry added after loading (the video's own aspect) fits once the dialog shows.
    frmCalibDist calib;
    calib.cboAspectRatio->AddItem(QStringLiteral("Wie im Video, Seitenverhältnis 1234:5678"));
    calib.show();
    EXPECT_EQ(testsupport::cutTexts(calib).join('\n').toStdString(), "");
    calib.hide();
    EXPECT_TRUE(rec->boxes.empty());
}

} // namespace
