/*
 * Places a component's own widget in a form and lets it be used like any other control. Creation
 * goes from the ProgID to the object, its window and InitNew, and only then is the control built
 * around them. Reads and writes by name go to the component's IDispatch when it knows the name and
 * the window does not reserve it; otherwise they fall back to the Qt properties of Control. Events
 * travel the other way, through a sink that emits ComponentEvent until the control is detached or
 * destroyed.
 */
#include "platform/forms/componentcontrol.h"

#include "platform/com/events.h"
#include "platform/com/factory.h"
#include "platform/forms/form.h"
#include "platform/forms/raise.h"

#include <QSet>
#include <QWidget>

namespace forms {
using detail::fail;
using detail::noSuchMember;

namespace {

// The members a host keeps for itself, whatever the component offers.
bool isHostMember(const QString& member) {
    // Entries must be in lower case, because the lookup lowers the name it is given: "Left" and
    // "LEFT" both find "left".
    static const QSet<QString> names{QStringLiteral("name"),         QStringLiteral("tag"),
                                     QStringLiteral("visible"),      QStringLiteral("enabled"),
                                     QStringLiteral("left"),         QStringLiteral("top"),
                                     QStringLiteral("width"),        QStringLiteral("height"),
                                     QStringLiteral("mousepointer"), QStringLiteral("mouseicon")};
    return names.contains(member.toLower());
}

[[noreturn]] void raiseHresult(com::HRESULT hr, const QString& member) {
    if (hr == com::DISP_E_MEMBERNOTFOUND || hr == com::DISP_E_UNKNOWNNAME)
        noSuchMember(member);
    fail(hr, QStringLiteral("Automation error %1 in %2").arg(com::hresultText(hr), member));
}

} // namespace

QVariant toQVariant(const com::Variant& v) {
    // Following the reference first lets a by-reference argument arrive as its current value. An
    // array keeps its VT_ARRAY bit, so an array of VT_I4 has kind 0x2003, matches no case and
    // comes out empty.
    const com::Variant& d = v.deref();
    switch (d.vt()) {
    case com::VT_I2:
    case com::VT_I4:
    case com::VT_UI1:
        return d.toInt32();
    case com::VT_R4:
        return d.get<float>();
    case com::VT_R8:
        return d.toDouble();
    case com::VT_BOOL:
        return d.toBool();
    case com::VT_BSTR:
        return d.toString();
    default:
        return {};
    }
}

com::Variant fromQVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return com::Variant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return com::Variant(int32_t(v.toLongLong()));
    case QMetaType::Float:
        return com::Variant(v.toFloat());
    case QMetaType::Double:
        return com::Variant(v.toDouble());
    case QMetaType::QString:
        return com::Variant(v.toString());
    default:
        return {};
    }
}

ComponentControl* ComponentControl::create(const ControlInit& init) {
    com::HRESULT hr = com::S_OK;
    com::Ptr<com::IUnknown> object = com::createByProgId<com::IUnknown>(init.progId, &hr);
    auto hosted = object.query<IHostedControl>();
    if (!hosted)
        return nullptr;
    QWidget* widget = hosted->CreateControlWindow(init.parent);
    if (!widget)
        return nullptr;
    hosted->InitNew();
    return new ComponentControl(init, std::move(object), widget);
}

// The type name is the second part of the ProgID: "Lib.Grid.1" gives "Grid". m_dispatch is queried
// from m_object, not from the parameter, which has been moved from by then; this relies on
// m_object being declared first.
ComponentControl::ComponentControl(const ControlInit& init, com::Ptr<com::IUnknown> object, QWidget* widget)
    : Control(init, init.progId.section(QLatin1Char('.'), 1, 1)), m_object(std::move(object)),
      m_dispatch(m_object.query<com::IDispatch>()) {
    // Has to come before the fill is switched off below, since setWidget switches it on.
    setWidget(widget);
    // Keeps the component's own painting: the host must not fill its background over it.
    widget->setAutoFillBackground(false);
    // The sink captures a guarded pointer, so an event that arrives after the control is gone
    // finds null instead of a dead object.
    QPointer<ComponentControl> self(this);
    auto sink = com::makeEventSink([self](com::DispId id, std::span<const com::Variant> args) {
        if (!self || self->detached())
            return;
        QVariantList list;
        for (const com::Variant& a : args)
            list << toQVariant(a);
        emit self->ComponentEvent(id, list);
    });
    if (sink && com::FAILED(com::connectEvents(m_object.get(), sink.get(), &m_cookie)))
        m_cookie = 0;
}

ComponentControl::~ComponentControl() {
    // Cut first, so that nothing the component fires while its window is deleted reaches a control
    // under destruction.
    disconnectEvents();
    // The window goes before the component, which learns of it while it is still alive.
    delete widget();
}

void ComponentControl::disconnectEvents() {
    // The cookie is zeroed before the call is made, so a destructor that runs after detach finds 0
    // and does not disconnect twice.
    if (m_cookie)
        com::disconnectEvents(m_object.get(), std::exchange(m_cookie, 0));
}

void ComponentControl::detach() {
    disconnectEvents();
    Control::detach();
}

// Asks the component directly, without the check for host names: getMember("Left") reads the
// component's Left, while get("Left") reads the window's.
com::Variant ComponentControl::getMember(const QString& name, std::span<const com::Variant> args) const {
    if (!m_dispatch)
        noSuchMember(name);
    com::Variant result;
    const com::HRESULT hr = com::getPropertyByName(m_dispatch.get(), name, result, args);
    if (com::FAILED(hr))
        raiseHresult(hr, name);
    return result;
}

void ComponentControl::putMember(const QString& name, const com::Variant& value) {
    if (!m_dispatch)
        noSuchMember(name);
    const com::HRESULT hr = com::putPropertyByName(m_dispatch.get(), name, value);
    if (com::FAILED(hr))
        raiseHresult(hr, name);
}

com::Variant ComponentControl::call(const QString& name, std::span<const com::Variant> args) {
    if (!m_dispatch)
        noSuchMember(name);
    com::Variant result;
    const com::HRESULT hr = com::callMethodByName(m_dispatch.get(), name, args, &result);
    if (com::FAILED(hr))
        raiseHresult(hr, name);
    return result;
}

bool ComponentControl::isComponentMember(const QString& member) const {
    if (!m_dispatch || isHostMember(member))
        return false;
    com::DispId id = com::DISPID_UNKNOWN;
    return com::SUCCEEDED(com::idOfName(m_dispatch.get(), member, id));
}

QVariant ComponentControl::get(const QString& member) const {
    // Once the component knows the name, a failure to read it is raised as an error; Control's
    // property is not tried instead.
    if (isComponentMember(member))
        return toQVariant(getMember(member));
    return Control::get(member);
}

void ComponentControl::set(const QString& member, const QVariant& value) {
    if (isComponentMember(member))
        return putMember(member, fromQVariant(value));
    Control::set(member, value);
}

bool ComponentControl::hasMember(const QString& member) const {
    return isComponentMember(member) || Control::hasMember(member);
}

ControlFactory installComponentControls() {
    return setComponentControlFactory(
        [](const ControlInit& init) -> Control* { return ComponentControl::create(init); });
}

} // namespace forms
