// The host of component controls: a component served in-process is placed by ProgID, reached by
// name and heard through its events; it goes with its window.
#include "platform/com/events.h"
#include "platform/com/factory.h"
#include "platform/forms/componentcontrol.h"
#include "platform/win/errobject.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace com;

constexpr Guid kClsid = Guid::literal("{B1E7A0C4-6F3D-4B2A-9C58-2E4F1A7D3B90}");
constexpr Guid kEvents = Guid::literal("{B1E7A0C5-6F3D-4B2A-9C58-2E4F1A7D3B90}");

// A component with a widget of its own, a property, a method and an event.
class Gauge final : public Dispatchable<Gauge, IDispatch, IConnectionPoint, forms::IHostedControl> {
public:
    static inline int live = 0;
    // Static because the test reads it after the component has been destroyed.
    static inline bool windowGoneFirst = false;
    Gauge() { ++live; }
    ~Gauge() override {
        // The guarded pointer turns null by itself when the widget is deleted, so a null here
        // means that the window went before the component.
        windowGoneFirst = !m_window;
        --live;
    }
    static const DispatchTable<Gauge>& dispatchTable() {
        using T = DispatchTable<Gauge>;
        static const T t{
            T::property(
                "Value", 1, [](Gauge& g) { return g.m_value; },
                [](Gauge& g, int32_t v) {
                    // Stored before the event is fired, so a listener that reads Value from its
                    // handler gets the new number.
                    g.m_value = v;
                    g.m_events.fire(1, {Variant(v), Variant(QStringLiteral("changed"))});
                }),
            T::method("Twice", 2, [](Gauge& g, int32_t x) { return 2 * x + g.m_value; }),
            // The host keeps its own width, whatever the component says.
            T::property("Width", 3, [](Gauge&) { return int32_t(-7); }),
        };
        return t;
    }
    HRESULT GetConnectionInterface(Guid* out) override { return m_events.connectionInterface(out); }
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override { return m_events.advise(sink, cookie); }
    HRESULT Unadvise(uint32_t cookie) override { return m_events.unadvise(cookie); }
    QWidget* CreateControlWindow(QWidget* parent) override {
        // Repeated calls return the same widget while it lives. The parent owns it, and this class
        // never deletes it.
        if (!m_window)
            m_window = new QWidget(parent);
        return m_window;
    }
    QWidget* ControlWindow() override { return m_window; }
    HRESULT InitNew() override {
        // Differs from the member's initial 0, so reading 42 later proves that the host called
        // InitNew.
        m_value = 42;
        return S_OK;
    }

private:
    QPointer<QWidget> m_window;
    int32_t m_value = 0;
    EventSource m_events{kEvents};
};

TEST(ComponentControls, PlacedByProgIdReachedByNameAndHeard) {
    // Registration comes first because Add can only create the component once its ProgID is known.
    ASSERT_EQ(registerClass<Gauge>(kClsid, QStringLiteral("Test.Gauge.1"), QStringLiteral("Test.Gauge")),
              S_OK);
    // The factory is shared by all forms, so the earlier one is kept and put back at the end of
    // the test.
    const auto previous = forms::installComponentControls();
    {
        // The inner scope destroys the form, and with it the control's window, before the
        // component's lifetime is checked.
        forms::Form form;
        auto* c =
            dynamic_cast<forms::ComponentControl*>(form.controls().Add(QStringLiteral("Test.Gauge"), "g"));
        ASSERT_TRUE(c);
        EXPECT_EQ(Gauge::live, 1);
        // Written in lower case although the table says "Value": members are found without regard
        // to case.
        EXPECT_EQ(c->get(QStringLiteral("value")).toInt(), 42) << "a new control takes its defaults";
        QList<QVariantList> heard;
        QObject::connect(c, &forms::ComponentControl::ComponentEvent, [&](int id, const QVariantList& args) {
            EXPECT_EQ(id, 1);
            heard << args;
        });
        c->set(QStringLiteral("Value"), 5);
        ASSERT_EQ(heard.size(), 1);
        EXPECT_EQ(heard[0], (QVariantList{5, QStringLiteral("changed")}));
        // Value was set to 5 above, so the method gives 2 * 10 + 5 = 25.
        EXPECT_EQ(c->call(QStringLiteral("Twice"), {Variant(int32_t(10))}).toInt32(), 25);
        c->Move(1, 2, 30, 40);
        // The width of 30 comes from Move; the component's own Width property would have answered
        // -7.
        EXPECT_EQ(c->get(QStringLiteral("Width")).toInt(), 30);
        try {
            c->get(QStringLiteral("Missing"));
            ADD_FAILURE() << "a missing member raises";
        } catch (const win::RuntimeError& e) {
            EXPECT_EQ(e.number(), win::ErrNoSuchMember);
        }
        // Taken out of the window, it raises no more events.
        form.controls().Remove(QStringLiteral("g"));
        // The pointer can still be used after Remove because the control is destroyed later, not
        // inside the call. The value is set, but the count of heard events stays at 1.
        c->set(QStringLiteral("Value"), 6);
        EXPECT_EQ(heard.size(), 1);
    }
    // Lets the pending deletions run; only after this must the count of live components be back at
    // 0.
    forms::DoEvents();
    EXPECT_EQ(Gauge::live, 0);
    EXPECT_TRUE(Gauge::windowGoneFirst);
    forms::setComponentControlFactory(previous);
    revokeClass(kClsid);
}

} // namespace
