/*
 * Checks how an event travels from a component's EventSource to the sinks connected to it, and how
 * a picture object answers through its interfaces. Clicker passes the connection calls on to its
 * EventSource; the tests connect lambdas as sinks, fire, and look at what the lambdas recorded.
 * The harder cases change the connections, or drop the component itself, from inside a running
 * event. The picture test stands apart and uses no Clicker.
 */
#include "platform/com/events.h"
#include "platform/com/picture.h"

#include <gtest/gtest.h>

namespace {

using namespace com;

const Guid kEventsIid = Guid::literal("{5A0C1E20-3B44-4C8E-9D0F-112233445566}");

// A component that raises an event with the values it is given.
class Clicker final : public Object<IDispatch, IConnectionPoint> {
public:
    // The component has no automation members of its own; these two answers just complete the
    // interface.
    HRESULT GetIDsOfNames(const QString*, uint32_t, int32_t, DispId*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DispId, uint16_t, std::span<const Variant>, Variant*, ExcepInfo*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetConnectionInterface(Guid* out) override { return m_events.connectionInterface(out); }
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override { return m_events.advise(sink, cookie); }
    HRESULT Unadvise(uint32_t cookie) override { return m_events.unadvise(cookie); }

    // Public so that the tests can raise events directly; the id given here is the one
    // GetConnectionInterface reports.
    EventSource m_events{kEventsIid};
};

TEST(Events, EverySinkReceivesTheEventWithItsArguments) {
    Ptr<Clicker> c = make<Clicker>();
    std::vector<std::pair<DispId, float>> seen;
    Ptr<IDispatch> a = makeEventSink([&](DispId id, std::span<const Variant> args) {
        ASSERT_EQ(args.size(), 2u);
        seen.emplace_back(id, args[1].get<float>());
    });
    int bCalls = 0;
    Ptr<IDispatch> b = makeEventSink([&](DispId, std::span<const Variant>) { ++bCalls; });
    uint32_t ca = 0, cb = 0;
    // Just the component's IUnknown is passed, so the helper has to ask it for the connection
    // point.
    ASSERT_EQ(connectEvents(c->unknown(), a.get(), &ca), S_OK);
    ASSERT_EQ(connectEvents(c->unknown(), b.get(), &cb), S_OK);
    // The cookie is what tells two connections apart when one of them is ended.
    EXPECT_NE(ca, cb);
    Guid iid;
    EXPECT_EQ(c->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEventsIid);

    c->m_events.fire(-605, {Variant(int16_t(1)), Variant(12.5f)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(DispId(-605), 12.5f));
    EXPECT_EQ(bCalls, 1);

    EXPECT_EQ(disconnectEvents(c->unknown(), cb), S_OK);
    // A cookie is spent once used, so the second try finds no connection.
    EXPECT_EQ(disconnectEvents(c->unknown(), cb), CONNECT_E_NOCONNECTION);
    c->m_events.fire(6, {Variant(0), Variant(1.0f)});
    EXPECT_EQ(bCalls, 1);
    // The first sink is still connected and has now seen both events, while the second stopped at
    // one.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Events, ASinkMayDisconnectAnotherWhileAnEventIsRaised) {
    Ptr<Clicker> c = make<Clicker>();
    uint32_t first = 0, second = 0;
    int secondCalls = 0;
    // The cookie is captured by reference because it is filled in later, when the second sink is
    // connected. The first sink runs first and removes the second before its turn, so that one
    // must not be called any more.
    Ptr<IDispatch> a = makeEventSink([&](DispId, std::span<const Variant>) { c->Unadvise(second); });
    Ptr<IDispatch> b = makeEventSink([&](DispId, std::span<const Variant>) { ++secondCalls; });
    ASSERT_EQ(c->Advise(a.get(), &first), S_OK);
    ASSERT_EQ(c->Advise(b.get(), &second), S_OK);
    a.reset(); // the connection holds the sink
    b.reset();
    c->m_events.fire(1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(c->Unadvise(second), CONNECT_E_NOCONNECTION);
    EXPECT_TRUE(c->m_events.hasSinks()); // the first stays connected
}

TEST(Events, ASinkMayDestroyTheComponentWhileAnEventIsRaised) {
    Ptr<Clicker> c = make<Clicker>();
    int laterCalls = 0;
    uint32_t cookie = 0;
    // The sink captures the test's own pointer by reference, so resetting it gives up the
    // component whose fire() is still running.
    Ptr<IDispatch> destroyer = makeEventSink([&](DispId, std::span<const Variant>) { c.reset(); });
    Ptr<IDispatch> later = makeEventSink([&](DispId, std::span<const Variant>) { ++laterCalls; });
    ASSERT_EQ(c->Advise(destroyer.get(), &cookie), S_OK);
    ASSERT_EQ(c->Advise(later.get(), &cookie), S_OK);
    // A plain pointer adds no reference; a second Ptr would keep the component alive and defeat
    // the test. It must not be used after fire() returns.
    Clicker* raw = c.get();
    raw->m_events.fire(1); // the last reference goes inside the first sink
    EXPECT_FALSE(c);
    // Once the component is gone, the sinks still waiting for this event are skipped.
    EXPECT_EQ(laterCalls, 0);
}

TEST(Events, SinksMustOfferIDispatch) {
    Ptr<Clicker> c = make<Clicker>();
    class Plain final : public Object<IUnknown> {};
    Ptr<Plain> p = make<Plain>();
    // Starts at 5 so that the 0 below proves the failed call cleared it.
    uint32_t cookie = 5;
    EXPECT_EQ(c->Advise(p.get(), &cookie), E_NOINTERFACE);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(c->Advise(nullptr, &cookie), E_POINTER);
}

TEST(Picture, SharesItsImageAndAnswersThroughAutomation) {
    Ptr<IPictureDisp> pic = createPicture(QImage(96, 48, QImage::Format_RGB32));
    ASSERT_TRUE(pic);
    Variant v;
    ASSERT_EQ(getPropertyByName(pic.get(), "Width", v), S_OK);
    // Sizes are in hundredths of a millimetre at 96 pixels to the inch: 96 pixels are one inch,
    // 2540, and 48 pixels are 1270.
    EXPECT_EQ(v, Variant(2540));
    ASSERT_EQ(getPropertyByName(pic.get(), "height", v), S_OK);
    EXPECT_EQ(v, Variant(1270));
    ASSERT_EQ(getPropertyByName(pic.get(), "Type", v), S_OK);
    EXPECT_EQ(v, Variant(PICTYPE_BITMAP));

    Ptr<IPicture> other = pic.query<IPicture>();
    ASSERT_TRUE(other);
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    other->setImage(red);
    EXPECT_EQ(pictureImage(pic.get()).pixelColor(0, 0), QColor(Qt::red)); // the same object

    // COM compares objects by their IUnknown, so asking through either interface has to give the
    // same pointer.
    Ptr<IUnknown> id1 = pic.query<IUnknown>(), id2 = other.query<IUnknown>();
    EXPECT_EQ(id1, id2); // one identity

    HRESULT hr = S_OK;
    // A sink offers IDispatch but is no picture, so the result is a null image with the reason in
    // hr.
    Ptr<IDispatch> notAPicture = makeEventSink([](DispId, std::span<const Variant>) {});
    EXPECT_TRUE(pictureImage(notAPicture.get(), &hr).isNull());
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(getPropertyByName(createPicture().get(), "Type", v), S_OK);
    EXPECT_EQ(v, Variant(PICTYPE_NONE));
}

} // namespace
