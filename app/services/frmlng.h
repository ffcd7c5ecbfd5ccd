#pragma once
// The language dialog: the six languages with their flags, the current one marked; OK or Apply
// stores the choice in the configuration file and re-captions every window. UI thread only.
#include "platform/forms/form.h"

namespace forms {
class UniButton;
class UniCaption;
class Label;
class UniImageList;
class UniListView;
} // namespace forms

class frmLng : public forms::Form {
    Q_OBJECT

public:
    explicit frmLng(QWidget* owner = nullptr);

    // Loads the dialog and shows it modally over the owner (through the dialog presenter); when the
    // presenter returns, the dialog is unloaded.
    void showModal(QWidget* owner);
    // Form_Load: fills the list and sets the texts; nothing when already loaded.
    void Load();
    // Hides the dialog and empties its list; nothing when not loaded.
    void Unload();
    bool loaded() const { return m_loaded; }

    Q_INVOKABLE void ctrls_setRcStr();
    Q_INVOKABLE void ctrls_resize();
    bool ctrls_check();
    void ctrls_apply();

    void btnOK_Click();
    void btnApply_Click();
    void btnCancel_Click();

    forms::UniCaption* cptForm() const { return m_cptForm; }
    forms::UniListView* lvwLng() const { return m_lvwLng; }
    forms::UniImageList* imlCountries() const { return m_imlCountries; }
    forms::UniButton* btnOk() const { return m_btnOk; }
    forms::UniButton* btnCancel() const { return m_btnCancel; }
    forms::UniButton* btnApply() const { return m_btnApply; }
    // Says that the current language (Korean, Thai) is not among those offered.
    forms::Label* lblNote() const { return m_lblNote; }

protected:
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;

private:
    void ctrls_load();
    void ctrls_unload();
    void ctrls_editRcStr();
    void lvwLng_load();
    void lvwLng_apply();
    // Whether the current language is one of those the list offers.
    bool currentOffered() const;

    forms::UniCaption* m_cptForm;
    forms::UniListView* m_lvwLng;
    forms::UniImageList* m_imlCountries;
    forms::UniButton* m_btnOk;
    forms::UniButton* m_btnCancel;
    forms::UniButton* m_btnApply;
    forms::Label* m_lblNote;
    bool m_loaded = false;
};
