/*
 * Checks the codec dialog's entries, buttons and replaceable texts, and the chooser that
 * installing it sets up. The dialogs are never run modally: a test builds one, changes its list or
 * clicks a button, and reads the outcome directly. Installed texts and the chooser outlive a
 * single dialog, so the tests that install something clear the chooser before they end.
 */
#include "components/vxavi_ui/codecdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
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
    // An empty title falls back to "Codec".
    CodecDialog other(AviCodec::Ffv1, QString());
    EXPECT_EQ(other.selectedCodec(), AviCodec::Ffv1);
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Codec"));
}

// Clicks a button of the dialog the way a user would.
void click(CodecDialog& dlg, QDialogButtonBox::StandardButton which) {
    // click() runs the connected slots before it returns, so result() can be read right after. The
    // box must contain the button, as button() returns null otherwise.
    dlg.findChild<QDialogButtonBox*>()->button(which)->click();
}

TEST(CodecDialogTest, OkTakesTheMarkedEntryAndCancelNothing) {
    CodecDialog dlg(AviCodec::Mjpeg, QStringLiteral("Codec"));
    // Row 2 is HuffYUV, after Motion JPEG and FFV1; a new order of entries changes the codec
    // expected below.
    dlg.list()->setCurrentRow(2);
    click(dlg, QDialogButtonBox::Ok);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.selectedCodec(), AviCodec::HuffYuv);

    CodecDialog cancelled(AviCodec::Mjpeg, QStringLiteral("Codec"));
    click(cancelled, QDialogButtonBox::Cancel);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(CodecDialogTest, TheDialogsWordsComeFromTheProgram) {
    const auto shown = [](const CodecDialog& dlg) {
        // Joining the label and all entries lets one comparison cover wording, number and order.
        QStringList out{dlg.findChild<QLabel*>(QStringLiteral("lblCompression"))->text()};
        for (int i = 0; i < dlg.list()->count(); ++i)
            out << dlg.list()->item(i)->text();
        return out.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(shown(CodecDialog(AviCodec::Mjpeg, QString())),
              "Compression:|Motion JPEG|FFV1 (lossless)|HuffYUV (lossless)|MPEG-4 Part 2|Uncompressed RGB");
    // The second text replaces only the word in parentheses, for both FFV1 and HuffYUV, while
    // codec names stay as they are.
    vxavi_ui::installCodecDialog([] {
        return vxavi_ui::CodecDialogTexts{QStringLiteral("Kompression:"), QStringLiteral("verlustfrei"),
                                          QStringLiteral("Unkomprimiertes RGB")};
    });
    EXPECT_EQ(shown(CodecDialog(AviCodec::Mjpeg, QString())),
              "Kompression:|Motion JPEG|FFV1 (verlustfrei)|HuffYUV (verlustfrei)|MPEG-4 Part "
              "2|Unkomprimiertes RGB");
    // Installing without texts comes first because it sets the chooser again, which the next line
    // then removes.
    vxavi_ui::installCodecDialog();
    vxavi::setCodecChooser({});
}

TEST(CodecDialogTest, InstalledDialogCountsAsCancelledWithoutAScreen) {
    // The tests run on the offscreen platform, where nobody could answer.
    vxavi_ui::installCodecDialog();
    EXPECT_EQ(vxavi::chooseCodec(0, AviCodec::Mjpeg, QStringLiteral("Codec")), std::nullopt);
    vxavi::setCodecChooser({});
    // With no chooser set, the codec passed in comes straight back; Mpeg4 differs from the Mjpeg
    // above, so a fixed answer of Mjpeg would fail.
    EXPECT_EQ(vxavi::chooseCodec(0, AviCodec::Mpeg4, QStringLiteral("Codec")), AviCodec::Mpeg4);
}

} // namespace
