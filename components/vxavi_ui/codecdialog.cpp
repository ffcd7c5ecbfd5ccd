/*
 * Lets the user pick a video codec from a modal list and hands the answer back to the engine.
 * installCodecDialog keeps a supplier of texts and registers a chooser, which turns the engine's
 * window handle into a parent widget and calls ask. Each dialog fetches its texts while it is
 * being built, so a change of language shows the next time it opens. A list row carries its codec
 * as an integer under Qt::UserRole, through which rows and codecs are matched in both directions.
 */
#include "components/vxavi_ui/codecdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace vxavi_ui {
namespace {

// The one supplier shared by installCodecDialog and the dialogs. It may be empty, and calling an
// empty std::function throws, so the constructor tests it first.
std::function<CodecDialogTexts()>& textsOf() {
    static std::function<CodecDialogTexts()> f;
    return f;
}

// A codec's entry: its name, with the user's word for lossless.
QString entry(const vxavi::AviCodecInfo& c, const CodecDialogTexts& t) {
    if (c.codec == vxavi::AviCodec::Raw && !t.uncompressed.isEmpty())
        return t.uncompressed;
    // Only the part before the first " (" is kept: a title "X (lossless)" with the word
    // "verlustfrei" becomes "X (verlustfrei)". A title without a bracket is kept whole and gets
    // the word added.
    if (c.lossless && !t.lossless.isEmpty())
        return c.title.section(QStringLiteral(" ("), 0, 0) + QStringLiteral(" (") + t.lossless +
               QLatin1Char(')');
    return c.title;
}

} // namespace

CodecDialog::CodecDialog(vxavi::AviCodec current, const QString& title, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("Codec") : title);
    auto* layout = new QVBoxLayout(this);
    const CodecDialogTexts texts = textsOf() ? textsOf()() : CodecDialogTexts{};
    auto* label =
        new QLabel(texts.compression.isEmpty() ? QStringLiteral("Compression:") : texts.compression, this);
    label->setObjectName(QStringLiteral("lblCompression"));
    layout->addWidget(label);
    for (const vxavi::AviCodecInfo& c : vxavi::availableAviCodecs()) {
        auto* item = new QListWidgetItem(entry(c, texts), m_list);
        item->setData(Qt::UserRole, static_cast<int>(c.codec));
    }
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    selectCodec(current);
    // The current codec may not be among the available ones; the first row is then marked, so that
    // OK still returns a codec.
    if (!m_list->currentItem() && m_list->count() > 0)
        m_list->setCurrentRow(0);
}

std::optional<vxavi::AviCodec> CodecDialog::selectedCodec() const {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return std::nullopt;
    return static_cast<vxavi::AviCodec>(item->data(Qt::UserRole).toInt());
}

// Without a matching row the selection stays as it was, which the constructor relies on to notice
// a codec that is not offered.
void CodecDialog::selectCodec(vxavi::AviCodec codec) {
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(Qt::UserRole).toInt() == static_cast<int>(codec))
            m_list->setCurrentRow(i);
}

std::optional<vxavi::AviCodec> CodecDialog::ask(QWidget* parent, vxavi::AviCodec current,
                                                const QString& title) {
    // Nobody could answer on a platform without a screen: the dialog counts as cancelled.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return std::nullopt;
    CodecDialog dlg(current, title, parent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.selectedCodec();
}

void installCodecDialog(std::function<CodecDialogTexts()> texts) {
    textsOf() = std::move(texts);
    vxavi::setCodecChooser([](quintptr parentWindow, vxavi::AviCodec current, const QString& title) {
        QWidget* parent = parentWindow ? QWidget::find(static_cast<WId>(parentWindow)) : nullptr;
        return CodecDialog::ask(parent, current, title);
    });
}

} // namespace vxavi_ui
