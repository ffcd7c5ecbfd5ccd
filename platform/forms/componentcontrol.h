#pragma once
// Controls served by component libraries: the host that places a component's own widget in a window.
// The component is created through the component runtime by ProgID and must offer IHostedControl;
// its members are reached through its IDispatch by name, its events arrive as ComponentEvent.
// UI thread only.
#include "platform/com/dispatch.h"
#include "platform/forms/form.h"
#include "platform/forms/hostedcontrol.h"

#include <QVariantList>

namespace forms {

class ComponentControl final : public Control {
    Q_OBJECT

public:
    // The control for init.progId, or nullptr when the runtime knows no such class or the class
    // cannot be placed in a window.
    static ComponentControl* create(const ControlInit& init);
    ~ComponentControl() override;

    // The component (its identity).
    com::IUnknown* object() const { return m_object.get(); }
    template <class I> com::Ptr<I> query() const { return m_object.template query<I>(); }
    com::IDispatch* dispatch() const { return m_dispatch.get(); }

    // Late-bound access through IDispatch; raises 438 for a member the component does not have and
    // the component's HRESULT as the error number for any other failure.
    com::Variant getMember(const QString& name, std::span<const com::Variant> args = {}) const;
    void putMember(const QString& name, const com::Variant& value);
    com::Variant call(const QString& name, std::span<const com::Variant> args = {});
    com::Variant call(const QString& name, std::initializer_list<com::Variant> args) {
        return call(name, std::span<const com::Variant>(args.begin(), args.size()));
    }

    // Name, Tag, Visible, Enabled, Left, Top, Width, Height and the mouse pointer stay the window's;
    // every other member is the component's when it has one.
    QVariant get(const QString& member) const override;
    void set(const QString& member, const QVariant& value) override;
    bool hasMember(const QString& member) const override;

    void detach() override;

signals:
    // An event of the component: its dispid and its arguments (numbers, texts and Booleans as
    // values; objects and references are left empty).
    void ComponentEvent(int dispId, const QVariantList& args);

private:
    ComponentControl(const ControlInit& init, com::Ptr<com::IUnknown> object, QWidget* widget);
    bool isComponentMember(const QString& member) const;
    void disconnectEvents();

    com::Ptr<com::IUnknown> m_object;
    com::Ptr<com::IDispatch> m_dispatch;
    uint32_t m_cookie = 0;
};

// Conversions between the values of the two worlds: scalars and texts; anything else is empty.
QVariant toQVariant(const com::Variant& v);
com::Variant fromQVariant(const QVariant& v);

// Makes ComponentControl the forms layer's hook for ProgIDs served by component libraries. The
// program calls it once at start; returns the previous hook.
ControlFactory installComponentControls();

} // namespace forms
