/*
 * Turns a ProgID into a live control and keeps the result in its window's ordered collection. One
 * process-wide registry maps lower-case ProgIDs to factories, and a single hook is asked when the
 * map has no entry. Controls::Add picks the parent widget, runs the factory and records the
 * control; Controls::Remove forgets it at once but deletes it later. The form owns the controls as
 * QObject children and also holds the client widget they are shown in, so its destructor deletes
 * them while that widget still exists.
 */
#include "platform/forms/form.h"

#include "platform/forms/kinds.h"
#include "platform/forms/raise.h"

#include <QCoreApplication>
#include <QHash>
#include <QMenuBar>
#include <QVBoxLayout>

namespace forms {
using detail::fail;

namespace {

template <class T> ControlFactory make() {
    return [](const ControlInit& init) -> Control* { return new T(init); };
}

// A kind that serves under more than one type name.
template <class T> ControlFactory make(const char* typeName) {
    // Only the pointer is captured, so typeName must outlive the factory; the string literals that
    // Registry passes do.
    return [typeName](const ControlInit& init) -> Control* {
        return new T(init, QString::fromLatin1(typeName));
    };
}

// builtIn keeps each name as spelled here and is untouched by later registrations, so a built-in
// ProgID whose factory was replaced or removed is still listed.
struct Registry {
    QHash<QString, ControlFactory> factories; // keys in lower case
    ControlFactory componentHook;
    QStringList builtIn;

    Registry() {
        add("VB.PictureBox", make<PictureBox>());
        add("VB.Label", make<Label>("Label"));
        add("VB.Line", make<Line>());
        add("VB.Shape", make<Shape>());
        add("VB.Image", make<Image>());
        add("VB.Timer", make<FormTimer>());
        add("UniToolboxVB.UniCheck", make<UniCheck>());
        add("UniToolbox.UniLabel.10", make<Label>("UniLabel"));
        add("UniToolbox.UniButton.10", make<UniButton>());
        add("UniToolbox.UniFrame.10", make<UniFrame>());
        add("UniToolbox.UniCaption.10", make<UniCaption>());
        add("UniToolbox.UniText.10", make<UniText>());
        add("UniToolbox.UniCombo.10", make<UniCombo>());
        add("UniToolbox.UniListView.10", make<UniListView>());
        add("UniToolbox.UniImageList.10", make<UniImageList>());
        add("UniToolbox.UniMenu.10", make<UniMenu>());
        add("MSComctlLib.Slider", make<Slider>());
        add("MSComDlg.CommonDialog", make<CommonDialog>());
    }
    void add(const char* progId, ControlFactory f) {
        builtIn << QString::fromLatin1(progId);
        factories.insert(QString::fromLatin1(progId).toLower(), std::move(f));
    }
};

// Built on first use, so a registration made during static initialisation already finds the
// built-in table filled.
Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void registerControlFactory(const QString& progId, ControlFactory factory) {
    if (factory)
        registry().factories.insert(progId.toLower(), std::move(factory));
    else
        registry().factories.remove(progId.toLower());
}

// An empty factory switches the hook off; handing the returned one back restores the earlier
// state.
ControlFactory setComponentControlFactory(ControlFactory factory) {
    std::swap(factory, registry().componentHook);
    return factory;
}

QStringList builtInProgIds() {
    return registry().builtIn;
}

void DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents does not by itself run every deferred deletion, so they are sent explicitly. A
    // control removed earlier may therefore be gone when DoEvents returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Control* Controls::Add(const QString& progId, const QString& name, Control* container) {
    if (name.isEmpty())
        fail(win::ErrInvalidCall, QStringLiteral("A control needs a name"));
    if (find(name))
        fail(ErrNameInUse, QStringLiteral("There is already a control with the name '%1'").arg(name));
    QWidget* parent = m_form.clientArea();
    if (container) {
        // The new widget must live inside this window, in a container that is still in use and has
        // a widget to hold children.
        if (container->form() != &m_form || container->detached() || !container->containerWidget())
            fail(ErrNotAContainer, QStringLiteral("'%1' cannot hold controls").arg(container->name()));
        parent = container->containerWidget();
    }
    const ControlInit init{progId, name, &m_form, parent};
    Control* c = nullptr;
    // The map is asked first, so a registered factory hides a component with the same ProgID.
    if (auto it = registry().factories.constFind(progId.toLower()); it != registry().factories.constEnd())
        c = (*it)(init);
    else if (registry().componentHook)
        c = registry().componentHook(init);
    if (!c)
        fail(ErrInvalidClassString, QStringLiteral("Invalid class string: ") + progId);
    // The control becomes a child of the form while its widget sits under the client area or the
    // container: two separate ownership trees.
    c->setParent(&m_form);
    m_items.push_back(c);
    return c;
}

void Controls::Remove(const QString& name) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if ((*it)->name().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The pointer is saved before erase invalidates the iterator. The entry goes before
        // detach, so find no longer returns the control while detach runs.
        Control* c = *it;
        m_items.erase(it);
        c->detach();
        c->deleteLater();
        return;
    }
    fail(ErrControlNotFound, QStringLiteral("Control '%1' not found").arg(name));
}

Control* Controls::find(const QString& name) const {
    for (Control* c : m_items)
        if (c->name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

Control* Controls::Item(const QString& name) const {
    if (Control* c = find(name))
        return c;
    fail(ErrControlNotFound, QStringLiteral("Control '%1' not found").arg(name));
}

Form::Form(QWidget* parent)
    : QWidget(parent), m_controls(*this), m_layout(new QVBoxLayout(this)), m_client(new QWidget(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_client, 1);
    m_client->setObjectName(QStringLiteral("client"));
}

Form::~Form() {
    // Controls go before the widgets they own, in the reverse order of creation.
    std::vector<Control*> items(m_controls.begin(), m_controls.end());
    // Deleting a control also takes it out of the form's QObject children, so the base destructor
    // does not delete it again.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        delete *it;
}

int Form::scaleWidth() const {
    return m_client->width();
}

int Form::scaleHeight() const {
    return m_client->height();
}

void Form::setBackColor(int c) {
    m_backColor = c;
    QPalette pal = m_client->palette();
    pal.setColor(QPalette::Window, toQColor(c));
    m_client->setPalette(pal);
    // Without auto-fill a child widget does not paint its own palette background, and the colour
    // would not show.
    m_client->setAutoFillBackground(true);
}

void Form::setMenuBarWidget(QWidget* bar) {
    m_layout->setMenuBar(bar);
}

} // namespace forms
