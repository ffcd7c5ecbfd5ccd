#include "app/services/frmlng.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_ini.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <array>

namespace {

struct Lng {
    const char* code;
    int picture; // 1-based position in imlCountries
};

// The offered languages in the order of the list; Korean and Thai are not offered.
constexpr std::array<Lng, 6> kLngs{
    {{"CHS", 22}, {"DEU", 10}, {"ENU", 6}, {"FRA", 8}, {"ESP", 24}, {"PTG", 19}}};
// The image list keeps the positions its pictures were designed with; the others stay empty.
constexpr int kPictures = 24;

// A flag from the program folder; a missing file leaves the item without its picture.
QPixmap flag(const char* code) {
    try {
        return forms::LoadPicture(
            forms::programPath(QStringLiteral("Img\\Flags\\%1.ico").arg(QLatin1String(code))));
    } catch (...) {
        return QPixmap();
    }
}

// Layout in pixels: at least this wide, buttons and texts widened to fit every language.
constexpr int kMinWidth = 412, kMargin = 10, kCaptionH = 22, kListH = 72, kMinBtnW = 88, kBtnH = 26,
              kBtnGap = 8, kBtnPadding = 24;
// Room for the note on a language that is not offered, in lines.
constexpr int kNoteLines = 2;
constexpr int kNoteId = 3300;

} // namespace

frmLng::frmLng(QWidget* owner) : forms::Form(owner) {
    setWindowFlag(Qt::Dialog);
    setObjectName(QStringLiteral("frmLng"));
    setTag(QStringLiteral("1601"));
    setCaption(M_Rc::getRcStr(1601));
    auto add = [this](const char* progId, const char* name) {
        forms::Control* c = controls().Add(QString::fromLatin1(progId), QString::fromLatin1(name));
        c->setVisible(true);
        return c;
    };
    m_cptForm = qobject_cast<forms::UniCaption*>(add("UniToolbox.UniCaption.10", "cptForm"));
    m_cptForm->setTag(QStringLiteral("1614"));
    m_cptForm->setCaption(M_Rc::getRcStr(1614));

    m_lvwLng = qobject_cast<forms::UniListView*>(add("UniToolbox.UniListView.10", "lvwLng"));
    QListWidget& list = m_lvwLng->list();
    list.setIconSize(QSize(32, 32));
    list.setGridSize(QSize(62, 60));
    list.setMovement(QListView::Static);
    list.setResizeMode(QListView::Adjust);
    list.setFlow(QListView::LeftToRight);
    list.setWrapping(true);
    list.setSpacing(0);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_imlCountries = qobject_cast<forms::UniImageList*>(add("UniToolbox.UniImageList.10", "imlCountries"));
    for (int i = 1; i <= kPictures; ++i) {
        QPixmap p;
        for (const Lng& l : kLngs)
            if (l.picture == i)
                p = flag(l.code);
        m_imlCountries->Add(p);
    }

    m_lblNote = qobject_cast<forms::Label*>(add("UniToolbox.UniLabel.10", "lblNote"));
    m_lblNote->setTag(QString::number(kNoteId));
    m_lblNote->setCaption(M_Rc::getRcStr(kNoteId));
    if (auto* l = qobject_cast<QLabel*>(m_lblNote->widget()))
        l->setWordWrap(true);
    m_lblNote->setVisible(false);

    struct ButtonDesign {
        int tag;
    };
    auto button = [&](const char* name, ButtonDesign d) {
        auto* b = qobject_cast<forms::UniButton*>(add("UniToolbox.UniButton.10", name));
        b->setTag(QString::number(d.tag));
        b->setCaption(M_Rc::getRcStr(d.tag));
        return b;
    };
    m_btnOk = button("btnOk", {.tag = 1302});
    m_btnCancel = button("btnCancel", {.tag = 2907});
    m_btnApply = button("btnApply", {.tag = 2805});
    ctrls_resize();
    if (auto* ok = qobject_cast<QPushButton*>(m_btnOk->widget()))
        ok->setDefault(true); // drawn as the one Enter presses
    connect(m_btnOk, &forms::Control::Click, this, &frmLng::btnOK_Click);
    connect(m_btnCancel, &forms::Control::Click, this, &frmLng::btnCancel_Click);
    connect(m_btnApply, &forms::Control::Click, this, &frmLng::btnApply_Click);
}

void frmLng::showModal(QWidget* owner) {
    Load();
    forms::dialogPresenter().modalWindow(*this, owner);
    Unload();
}

void frmLng::Load() {
    if (m_loaded)
        return;
    m_loaded = true;
    // The language dialog's error boxes carry its design name, frmOptions.
    svc::guard("frmOptions.Form_Load()", [this] {
        ctrls_load();
        ctrls_setRcStr();
    });
}

void frmLng::Unload() {
    if (!m_loaded)
        return;
    m_loaded = false;
    ctrls_unload();
    hide();
}

void frmLng::closeEvent(QCloseEvent* ev) {
    Unload();
    ev->accept();
}

void frmLng::keyPressEvent(QKeyEvent* ev) {
    // A plain window has no default buttons: Enter is OK and Escape is Cancel.
    if (ev->key() == Qt::Key_Escape) {
        btnCancel_Click();
        return;
    }
    if (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) {
        btnOK_Click();
        return;
    }
    forms::Form::keyPressEvent(ev);
}

void frmLng::ctrls_load() {
    svc::guard("frmOptions.ctrls_load()", [this] { lvwLng_load(); });
}

void frmLng::ctrls_unload() {
    m_lvwLng->listItems().Clear();
}

void frmLng::ctrls_setRcStr() {
    svc::guard("frmOptions.ctrls_setRcStr()", [this] {
        M_GUI::frm_setRcStr(this);
        ctrls_editRcStr();
    });
}

void frmLng::ctrls_editRcStr() {
    svc::guard("frmOptions.ctrls_editRcStr()", [this] {
        // The note is about the current language: it goes once an offered one is chosen.
        if (m_loaded)
            m_lblNote->setVisible(!currentOffered());
    });
}

bool frmLng::currentOffered() const {
    const QString code = M_Rc::rcOffset2nlsKey(M_Rc::rcOffset);
    return std::any_of(kLngs.begin(), kLngs.end(),
                       [&](const Lng& l) { return code == QLatin1String(l.code); });
}

void frmLng::ctrls_resize() {
    svc::guard("frmOptions.ctrls_resize()", [this] {
        // Wide enough for the longest text of every language, so a change of language moves nothing.
        int btnW = kMinBtnW;
        for (int id : {1302, 2907, 2805})
            btnW = std::max(btnW, M_GUI::rcStrWidthMax(id, m_btnOk->widget()->font()) + kBtnPadding);
        const int width = std::max({kMinWidth, 3 * btnW + 2 * kBtnGap + 2 * kMargin,
                                    M_GUI::rcStrWidthMax(1614, m_cptForm->widget()->font()) + 2 * kMargin});
        m_cptForm->Move(0, 0, width, kCaptionH);
        int top = kCaptionH + kMargin;
        m_lvwLng->Move(kMargin, top, width - 2 * kMargin, kListH);
        top += kListH + kMargin;
        if (m_lblNote->visible()) {
            const int noteH = kNoteLines * QFontMetrics(m_lblNote->widget()->font()).lineSpacing() + 4;
            m_lblNote->Move(kMargin, top, width - 2 * kMargin, noteH);
            top += noteH + kMargin;
        }
        int left = width - kMargin - 3 * btnW - 2 * kBtnGap;
        for (forms::UniButton* b : {m_btnOk, m_btnCancel, m_btnApply}) {
            b->Move(left, top, btnW, kBtnH);
            left += btnW + kBtnGap;
        }
        setFixedSize(width, top + kBtnH + kMargin);
    });
}

bool frmLng::ctrls_check() {
    return svc::guard("frmOptions.ctrls_check()", [] { return true; });
}

void frmLng::ctrls_apply() {
    svc::guard("frmOptions.ctrls_apply()", [this] { lvwLng_apply(); });
}

void frmLng::btnOK_Click() {
    svc::guard("frmOptions.btnOK_Click()", [this] {
        if (!ctrls_check())
            return;
        ctrls_apply();
        Unload();
    });
}

void frmLng::btnApply_Click() {
    svc::guard("frmOptions.btnApply_Click()", [this] {
        if (ctrls_check())
            ctrls_apply();
    });
}

void frmLng::btnCancel_Click() {
    svc::guard("frmOptions.btnCancel_Click()", [this] { Unload(); });
}

void frmLng::lvwLng_load() {
    svc::guard("frmOptions.lvwLng_load()", [this] {
        m_lvwLng->setIcons(m_imlCountries);
        m_lvwLng->setSmallIcons(m_imlCountries);
        forms::ListItems& items = m_lvwLng->listItems();
        for (const Lng& l : kLngs)
            items.Add(QLatin1String(l.code), QLatin1String(l.code), l.picture, l.picture);
        // Korean and Thai are not in the list: the dialog opens unselected and says so.
        const int32_t idx = M_GUI::lstItemsUni_key2idx(&items, M_Rc::rcOffset2nlsKey(M_Rc::rcOffset));
        if (idx >= 1)
            items.Item(idx).setSelected(true);
        m_lblNote->setVisible(idx < 1);
        ctrls_resize();
    });
}

void frmLng::lvwLng_apply() {
    svc::guard("frmOptions.lvwLng_apply()", [this] {
        forms::ListItems& items = m_lvwLng->listItems();
        forms::ListItem* sel = m_lvwLng->SelectedItem();
        // Nothing chosen (the current language is not offered): nothing changes.
        if (!sel)
            return;
        int selIdx = -1;
        for (int i = 1; i <= items.Count(); ++i)
            if (&items.Item(i) == sel)
                selIdx = i;
        if (selIdx == M_GUI::lstItemsUni_key2idx(&items, M_Rc::rcOffset2nlsKey(M_Rc::rcOffset)))
            return;
        M_Rc::rcOffset = M_Rc::key2rcOffset(sel->Key());
        M_Rc::qtTr_load();
        std::optional<win::FileProblem> problem;
        const bool kept = M_Ini::str_set(QStringLiteral("Settings"), QStringLiteral("LCID"),
                                         QString::number(M_Rc::rcOffset2lcid(M_Rc::rcOffset)), MMain::iniFile,
                                         &problem) != 0;
        MMain::frms_setRcStr();
        // The program speaks the new language already; the person learns it will not be kept.
        if (!kept && problem)
            MMain::iniFile_problemMsg(*problem);
    });
}
