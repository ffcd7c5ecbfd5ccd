#pragma once
// The dialog in which the user picks the compression of a new AVI file.
#include "components/vxavi/aviwriter.h"

#include <QDialog>
#include <functional>
#include <optional>

class QListWidget;

namespace vxavi_ui {

class CodecDialog : public QDialog {
    Q_OBJECT
public:
    explicit CodecDialog(vxavi::AviCodec current, const QString& title, QWidget* parent = nullptr);

    // The entry marked in the list; nothing when the list is empty.
    std::optional<vxavi::AviCodec> selectedCodec() const;
    void selectCodec(vxavi::AviCodec codec);
    QListWidget* list() const { return m_list; }

    // Shows the dialog modally; nothing when cancelled, or at once on a platform without a screen.
    static std::optional<vxavi::AviCodec> ask(QWidget* parent, vxavi::AviCodec current, const QString& title);

private:
    QListWidget* m_list;
};

// The dialog's words in the user's language; an empty one keeps the English.
struct CodecDialogTexts {
    QString compression;  // over the list: "Compression:"
    QString lossless;     // after a lossless codec's name, in brackets: "lossless"
    QString uncompressed; // the codec that keeps the pixels as they are: "Uncompressed RGB"
};

// Makes the engine ask through CodecDialog. The window handle the engine passes is that of a QWidget
// (its winId()); an unknown handle gives a dialog without parent. `texts` gives the dialog's words
// when it opens. UI thread only.
void installCodecDialog(std::function<CodecDialogTexts()> texts = {});

} // namespace vxavi_ui
