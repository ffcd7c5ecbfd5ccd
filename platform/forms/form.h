#pragma once
// A window with an ordered collection of run-time controls, added by ProgID and removed by name.
// UI thread only.
#include "platform/forms/control.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace forms {

class Form;

// The controls of a window in the order in which they were added. Names compare case-insensitively.
class Controls {
public:
    explicit Controls(Form& form) : m_form(form) {}

    // Creates a control of the ProgID named `name`, inside `container` (a control that holds others)
    // or in the window's client area. Raises 711 for an unknown ProgID, 727 for a name in use.
    Control* Add(const QString& progId, const QString& name, Control* container = nullptr);
    // Takes the control out of the collection at once (the name is free again) and deletes it when
    // control returns to the event loop, so a control may remove itself inside its own event.
    // Raises 730 when no control has that name.
    void Remove(const QString& name);
    // The control of that name, or nullptr.
    Control* find(const QString& name) const;
    // As find, but raises 730 when there is none.
    Control* Item(const QString& name) const;
    int Count() const { return int(m_items.size()); }
    // The control at a 0-based position.
    Control* at(int i) const { return m_items.at(std::size_t(i)); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    Form& m_form;
    std::vector<Control*> m_items; // owned as QObject children of the form
};

class Form : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Tag READ tag WRITE setTag)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int ScaleWidth READ scaleWidth)
    Q_PROPERTY(int ScaleHeight READ scaleHeight)
    Q_PROPERTY(int BackColor READ backColor WRITE setBackColor)

public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    Controls& controls() { return m_controls; }
    const Controls& controls() const { return m_controls; }

    QString tag() const { return m_tag; }
    void setTag(const QString& t) { m_tag = t; }
    QString caption() const { return windowTitle(); }
    void setCaption(const QString& c) { setWindowTitle(c); }
    // The client area (below the menu bar) in pixels.
    int scaleWidth() const;
    int scaleHeight() const;
    int backColor() const { return m_backColor; }
    void setBackColor(int c);

    // Where controls without a container live.
    QWidget* clientArea() const { return m_client; }
    // Puts a menu bar above the client area.
    void setMenuBarWidget(QWidget* bar);

private:
    Controls m_controls;
    QString m_tag;
    int m_backColor = SysColorButtonFace;
    QVBoxLayout* m_layout;
    QWidget* m_client;
};

// Builds one control; the collection takes it over.
using ControlFactory = std::function<Control*(const ControlInit&)>;

// Registers (or with an empty factory removes) the factory for a ProgID; replaces a built-in one.
void registerControlFactory(const QString& progId, ControlFactory factory);
// The hook for every ProgID that is neither built in nor registered: the component runtime hands
// out its controls here. It returns nullptr for a ProgID it does not know. Returns the previous hook.
ControlFactory setComponentControlFactory(ControlFactory factory);
// The ProgIDs built into this layer.
QStringList builtInProgIds();

// Lets the message loop handle what is waiting (input, paint, timers, deferred deletions) and returns.
void DoEvents();

} // namespace forms
