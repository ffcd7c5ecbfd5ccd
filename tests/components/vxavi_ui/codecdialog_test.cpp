#include "components/vxavi_ui/codecdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using vxavi::AviCodec;
using vxavi_ui::CodecDialog;

namespace {

TEST(CodecDialogTest, ListsTheAviEncodersWithTheCurrentOneMarked) {
    CodecDialog dlg(AviCodec::Mjpeg, QStringLiteral("Codec"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Codec"));
    ASSERT_EQ(dlg.list()->count(), 5);
    EXPECT_EQ(dlg.list()->item(0)->text(), QStringLiteral("Motion JPEG"));
    EXPECT_EQ(dlg.selectedCodec(), AviCodec::Mjpeg);
    CodecDialog other(AviCodec::Ffv1, QString());
    EXPECT_EQ(other.selectedCodec(), AviCodec::Ffv1);
}

// Answers the dialog that the engine opens, the way a user would, once it is shown.
void answerNextDialog(bool accept, int row) {
    QTimer::singleShot(0, [accept, row] {
        auto* dlg = qobject_cast<CodecDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        if (row >= 0)
            dlg->list()->setCurrentRow(row);
        auto* box = dlg->findChild<QDialogButtonBox*>();
        box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

TEST(CodecDialogTest, InstalledDialogAnswersTheEngine) {
    vxavi_ui::installCodecDialog();
    answerNextDialog(true, 1);
    EXPECT_EQ(vxavi::chooseCodec(0, AviCodec::Mjpeg, QStringLiteral("Codec")), AviCodec::Ffv1);
    answerNextDialog(true, -1);
    EXPECT_EQ(vxavi::chooseCodec(0, AviCodec::Mpeg4, QStringLiteral("Codec")), AviCodec::Mpeg4);
    answerNextDialog(false, 2);
    EXPECT_EQ(vxavi::chooseCodec(0, AviCodec::Mjpeg, QStringLiteral("Codec")), std::nullopt);
    vxavi::setCodecChooser({});
}

} // namespace
