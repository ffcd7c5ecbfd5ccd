/*
 * Builds the modal page that edits two values of the control, its zoom and whether it keeps
 * updating the frame. Showing the page loads its language and both values from the control; OK and
 * Apply send both back together, and Cancel sends nothing. The Help button and F1 both end in the
 * control's help event.
 */
#include "viewctl/proppage.h"

#include "lang/vxlang.h"
#include "viewctl/vviewctrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace vxvview {
namespace {

constexpr int32_t kSection = 30004;

// Hands the same pointer back with its type kept, so that a widget can be created and given its id
// in one expression.
template <class W> W* tagged(W* w, int id) {
    w->setProperty(VEXA_CTRL_ID_PROPERTY, id);
    return w;
}

class VViewPropPage final : public QDialog {
public:
    VViewPropPage(CVViewCtrl* ctrl, QWidget* parent) : QDialog(parent), m_ctrl(ctrl) {
        setObjectName(QStringLiteral("VViewPropPage"));
        // Nobody keeps a pointer to the page: it deletes itself when closed, and its destructor
        // then frees the language.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral(" "));
        auto* grid = new QGridLayout(this);
        auto* color = tagged(new QPushButton(QStringLiteral("C"), this), 1011);
        // Like the other disabled widgets, this one is only displayed; apply() reads nothing but
        // the zoom and the check box.
        color->setEnabled(false);
        auto* back = tagged(new QPushButton(QStringLiteral("H&intergrundfarbe"), this), 1005);
        back->setEnabled(false);
        auto* lineLabel = tagged(new QLabel(QStringLiteral("Linienbreite"), this), 211);
        lineLabel->setEnabled(false);
        auto* lineWidth = tagged(new QComboBox(this), 205);
        lineWidth->setEnabled(false);
        auto* effect = tagged(new QCheckBox(QStringLiteral("3D-Effekt"), this), 224);
        effect->setEnabled(false);
        for (int hidden : {223, 204}) {
            auto* e = tagged(new QLineEdit(this), hidden);
            e->hide();
        }
        m_zoom = tagged(new QSpinBox(this), 206);
        m_zoom->setObjectName(QStringLiteral("zoom"));
        m_zoom->setRange(10, 400);
        m_update = tagged(new QCheckBox(QStringLiteral("&Bild ständig aktualisieren"), this), 209);
        m_update->setObjectName(QStringLiteral("updateFrame"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                                 QDialogButtonBox::Apply | QDialogButtonBox::Help,
                                             this);
        buttons->setObjectName(QStringLiteral("buttons"));
        grid->addWidget(color, 0, 0);
        grid->addWidget(back, 0, 1);
        grid->addWidget(lineLabel, 1, 0);
        grid->addWidget(lineWidth, 1, 1);
        grid->addWidget(effect, 2, 0, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("Zoom"), this), 3, 0);
        grid->addWidget(m_zoom, 3, 1);
        grid->addWidget(m_update, 4, 0, 1, 2);
        grid->addWidget(buttons, 5, 0, 1, 2);
        // The values are applied first, since accept() closes the page.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            apply();
            accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { apply(); });
        connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { help(); });
    }
    ~VViewPropPage() override {
        if (m_language >= 0)
            vexaFreeLanguage(m_language);
    }

protected:
    // The language is fetched once and kept, while translation and values are renewed at each
    // show. If fetching fails, m_language stays -1, the built-in German texts remain and the next
    // show tries again.
    void showEvent(QShowEvent* e) override {
        // The page shows the control's values, in the language of the control.
        if (m_language < 0) {
            int32_t lcid = 1031;
            m_ctrl->get_LCID(&lcid);
            const int32_t h = vexaSetLanguage(-1, reinterpret_cast<const void*>(&serverModule), lcid, "COM_");
            m_language = h >= 0 ? h : -1;
        }
        if (m_language >= 0)
            vexaTranslateDialog(m_language, this, kSection);
        m_zoom->setRange(10, 400);
        // A zoom outside the range is shown as the nearest limit: 800 appears as 400, and OK or
        // Apply then passes 400 to the control.
        m_zoom->setValue(std::clamp(m_ctrl->zoom(), 10, 400));
        m_update->setChecked(m_ctrl->updateFrame());
        QDialog::showEvent(e);
    }
    // F1 is used up here; other keys go on to QDialog, so that Escape still closes the page.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F1) {
            help();
            return;
        }
        QDialog::keyPressEvent(e);
    }

private:
    void apply() { m_ctrl->applyPage(m_zoom->value(), m_update->isChecked()); }
    void help() { m_ctrl->fireHelpInfo(1, 0); }

    // A counted reference, held so that the control outlives the page that calls it.
    com::Ptr<CVViewCtrl> m_ctrl;
    QSpinBox* m_zoom;
    QCheckBox* m_update;
    int32_t m_language = -1;
};

} // namespace

// Returns at once: show() does not wait, although the page blocks input to other windows. The
// result of the editing reaches the control only through applyPage.
void showPropertyPage(CVViewCtrl* ctrl, QWidget* parent) {
    auto* page = new VViewPropPage(ctrl, parent);
    page->setModal(true);
    page->show();
}

} // namespace vxvview
