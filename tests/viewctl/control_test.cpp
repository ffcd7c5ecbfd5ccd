// The control's identity, its properties' ranges and defaults, persistence and the Load record.
#include "platform/com/factory.h"
#include "platform/com/stream.h"
#include "platform/win/privateprofile.h"
#include "platform/win/registry.h"
#include "tests/support/msgrecorder.h"
#include "tests/viewctl/host.h"
#include "viewctl/loadrecord.h"

#include <QApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace vxvview;
using com::Ptr;
using com::Variant;

// Reads a property by name through the dispatch interface instead of the typed getter. A failed
// read is reported under the property's name but does not end the test, so later checks still run.
int32_t getInt(com::IDispatch* d, const char* name) {
    Variant v;
    EXPECT_EQ(com::getPropertyByName(d, QString::fromLatin1(name), v), com::S_OK) << name;
    return v.toInt32();
}

TEST(ViewControl, CreatedByProgIdThroughItsRegisteredLibrary) {
    vvtest::registerComponents();
    EXPECT_TRUE(win::reg::value(QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\") + CLSID_VXVView.toString() +
                                QStringLiteral("\\InprocServer32"))
                    .has_value());
    // Starts as a failure, so the S_OK checked below must have been written by the call.
    com::HRESULT hr = com::E_FAIL;
    Ptr<IVXVView> vv = com::createByProgId<IVXVView>(QString::fromLatin1(kProgId), &hr);
    ASSERT_EQ(hr, com::S_OK);
    ASSERT_TRUE(vv);
    EXPECT_TRUE(com::loadedLibraries().join(QLatin1Char(' ')).contains(QStringLiteral("VXVView.so")));
    // The dispatch interface answers under its own id too.
    EXPECT_TRUE(vv.query<com::IDispatch>());
    // QueryInterface hands out a reference of its own. As p is a raw pointer and not a Ptr, that
    // reference has to be released by hand or the control would never be destroyed.
    void* p = nullptr;
    EXPECT_EQ(vv->QueryInterface(DIID__DVXVView, &p), com::S_OK);
    static_cast<com::IUnknown*>(p)->Release();
    // A control made without a host is created with its defaults.
    EXPECT_EQ(getInt(vv.get(), "Zoom"), 100);
    EXPECT_EQ(getInt(vv.get(), "PenWidth"), 5);
    EXPECT_EQ(getInt(vv.get(), "CaptureDevice"), -1);
    EXPECT_EQ(getInt(vv.get(), "CaptureFileSize"), 20);
}

TEST(ViewControl, LoadingWritesTheVersionLog) {
    vvtest::registerComponents();
    // The log is read with the path of the running program as its section and the path of the
    // control's library as its key. The fallback "missing" differs from the expected "0", so an
    // entry that was never written fails the test.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_EQ(win::getPrivateProfileString(program, QString::fromUtf8(VXVVIEW_PATH),
                                           QStringLiteral("missing"), vvtest::checkLogFile()),
              QStringLiteral("0"));
}

TEST(ViewControl, PlacedInAFormAndReachedByName) {
    vvtest::Host host;
    forms::ComponentControl& c = host.control();
    EXPECT_TRUE(c.widget()->isVisible());
    EXPECT_EQ(c.width(), 640);
    c.set(QStringLiteral("Zoom"), 250);
    // Set as "Zoom" and read as "zoom": member names are found whatever their case.
    EXPECT_EQ(c.get(QStringLiteral("zoom")).toInt(), 250);
    EXPECT_EQ(c.call(QStringLiteral("DoDialogVideoSource")).toInt32(), -2);
    EXPECT_TRUE(c.hasMember(QStringLiteral("AVIFrame")));
    EXPECT_FALSE(c.hasMember(QStringLiteral("NoSuchMember")));
    // Layout stays with the window, whatever the component offers.
    c.set(QStringLiteral("Width"), 320);
    EXPECT_EQ(c.widget()->width(), 320);
    // Events arrive as signals with their dispid.
    QList<int> ids;
    // Connected only after the zoom was set to 250, so ids collects just the change to 300. The
    // comparison with a list of one id also fails if the event is fired twice.
    QObject::connect(&c, &forms::ComponentControl::ComponentEvent, [&](int id, const QVariantList& args) {
        ids << id;
        EXPECT_EQ(args.value(0).toInt(), 300);
    });
    c.set(QStringLiteral("Zoom"), 300);
    EXPECT_EQ(ids, QList<int>{DISPID_VVE_ZOOMCHANGE});
}

// A refused value still returns S_OK and leaves the property as it was, so only reading it back
// shows the refusal. The cases sit on the edges: Zoom takes 1 and 1999 but not 0 or 2000, PenWidth
// takes 0 but not 10, and HorizontalOffset takes 4000 but not 4001.
TEST(ViewControl, OutOfRangeSetsAreIgnoredSilently) {
    struct Case {
        const char* property;
        int32_t value;
        int32_t expected;
    } cases[] = {
        {"Zoom", 0, 100},
        {"Zoom", -1, 100},
        {"Zoom", 2000, 100},
        {"Zoom", 1, 1}, // a large video fitted into a small view
        {"Zoom", 1999, 1999},
        {"PenWidth", 10, 5},
        {"PenWidth", -1, 5},
        {"PenWidth", 0, 0},
        {"HorizontalOffset", -1001, 0},
        {"HorizontalOffset", 4001, 0},
        {"HorizontalOffset", 4000, 4000},
        {"VerticalOffset", -1000, -1000},
        {"CaptureFileSize", 0, 20},
    };
    for (const Case& c : cases) {
        // A new control for each case: a refused value must show the default, not what an earlier
        // case has set.
        vvtest::Host fresh;
        // Drops the events raised while the control was created and placed, so that only those of
        // the set below are counted.
        fresh.events.clear();
        EXPECT_EQ(com::putPropertyByName(fresh.dispatch(), QString::fromLatin1(c.property), Variant(c.value)),
                  com::S_OK);
        EXPECT_EQ(getInt(fresh.dispatch(), c.property), c.expected) << c.property << " = " << c.value;
        if (QLatin1String(c.property) == QLatin1String("Zoom")) {
            // An accepted zoom fires one event and a refused one fires none. Equal value and
            // expected means accepted: 1999 stays 1999 and gives one event, 2000 leaves 100 and
            // gives none. A case that sets Zoom to its default of 100 would not fit this rule, as
            // nothing would change.
            EXPECT_EQ(fresh.eventsOf(DISPID_VVE_ZOOMCHANGE).size(), c.value == c.expected ? 1u : 0u);
        }
    }
}

TEST(ViewControl, ExtentFollowsOverlayAndSource) {
    vvtest::Host host;
    // Without a source or an overlay the extent is 1 x 1 and not 0 x 0.
    EXPECT_EQ(getInt(host.dispatch(), "AVIWidth"), 1);
    EXPECT_EQ(getInt(host.dispatch(), "AVIHeight"), 1);
    // Showing only the overlay while no picture is set falls back to 640 x 480; the picture set
    // further down then decides the extent.
    host.vv().put_OverlayFlags(VXOVL_ONLY);
    EXPECT_EQ(getInt(host.dispatch(), "AVIWidth"), 640);
    EXPECT_EQ(getInt(host.dispatch(), "AVIHeight"), 480);
    // An overlay of 5080 x 2540 hundredths of a millimetre on a 96-dpi screen is 192 x 96 pixels.
    host.vv().put_OverlayPicture(com::createPicture(QImage(192, 96, QImage::Format_RGB32)).get());
    EXPECT_EQ(getInt(host.dispatch(), "AVIWidth"), 192);
    EXPECT_EQ(getInt(host.dispatch(), "AVIHeight"), 96);
}

TEST(ViewControl, ExchangeForcesItsLanguageAndKeepsOneHandle) {
    vvtest::Host host;
    host.vv().put_LCID(1033);
    int32_t lcid = 0;
    host.vv().get_LCID(&lcid);
    EXPECT_EQ(lcid, 1033);
    QVariantMap bag;
    host.vv().SaveProperties(&bag);
    // The bag receives the language that was set, 1033, while the control itself is on 1031 after
    // the exchange.
    EXPECT_EQ(bag.value(QStringLiteral("LCID")).toInt(), 1033);
    host.vv().get_LCID(&lcid);
    EXPECT_EQ(lcid, 1031);
    // More exchanges than the language library has handles: a leak would run them out, and the
    // control's texts would be empty.
    for (int i = 0; i < 1100; ++i)
        host.vv().LoadProperties(bag);
    // Has to exist before AVIOpen, which shows its box during the call. Version 101 is refused by
    // the frame file reader, and that refusal is what brings up the text to check. The bag loaded
    // above holds LCID 1033, yet the title is German, so loading leaves the control on 1031 as
    // well.
    testsupport::ScopedMsgRecorder boxes;
    int32_t r = 0;
    host.vv().AVIOpen(vvtest::writeFrm(QStringLiteral("lang.frm"), {.version = 101}), 0, &r);
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_FALSE(boxes->boxes[0].text.isEmpty());
    EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Fehler"));
}

TEST(ViewControl, PropertyExchangeKeysAndDefaults) {
    vvtest::Host host;
    QVariantMap bag;
    host.vv().SaveProperties(&bag);
    const QVariantMap defaults{{"Frame", 0},
                               {"Zoom", 100},
                               {"PenWidth", 5},
                               {"HorizontalOffset", 0},
                               {"VerticalOffset", 0},
                               {"PointsVisible", false},
                               {"ConnectionsVisible", false},
                               {"FireStatusEnabled", false},
                               {"CaptureFrameRate", 25},
                               {"AVIFrameOffset", 0.0f},
                               {"ToolTipText", QString()},
                               {"OverlayFlags", 0},
                               {"OverlayTransparentColor", 0},
                               {"UpdateFrame", true},
                               {"LCID", 1031}};
    // Checks just the keys listed; any further key that the control saves goes unnoticed here.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        EXPECT_EQ(bag.value(it.key()), it.value()) << it.key().toStdString();
    // Stored values come back as they were, without the sets' range checks, except the ones that
    // would break the view's arithmetic.
    host.vv().LoadProperties({{"Zoom", 0},
                              {"PenWidth", 50},
                              {"HorizontalOffset", 5000},
                              {"Frame", 12},
                              {"ToolTipText", "tip"},
                              {"UpdateFrame", false}});
    // Zoom 0, pen width 50 and offset 5000 do not get through. The control shows 100, 5 and 0, the
    // values it also held before the load.
    EXPECT_EQ(getInt(host.dispatch(), "Zoom"), 100);
    EXPECT_EQ(getInt(host.dispatch(), "PenWidth"), 5);
    EXPECT_EQ(getInt(host.dispatch(), "HorizontalOffset"), 0);
    // Frame 12 is kept although no video is open, so a loaded frame is not held against a number
    // of frames.
    EXPECT_EQ(getInt(host.dispatch(), "AVIFrame"), 12);
    QString tip;
    host.vv().get_ToolTipText(&tip);
    EXPECT_EQ(tip, QStringLiteral("tip"));
}

// Passes r through the control's own writer and returns the raw bytes, which a test can then
// measure, shorten or wrap in a new stream for Load.
QByteArray record(const LoadRecord& r) {
    Ptr<com::IStream> s = com::createMemoryStream();
    EXPECT_TRUE(writeLoadRecord(s.get(), r));
    return com::memoryStreamData(s.get());
}

TEST(ViewControl, LoadRecord) {
    vvtest::Host host;
    int32_t r = 0;
    // No object at all gives -1; an object that is not a stream, here a picture, gives -2.
    host.vv().Load(nullptr, &r);
    EXPECT_EQ(r, -1);
    host.vv().Load(com::createPicture().get(), &r);
    EXPECT_EQ(r, -2);
    int32_t saved = 0;
    host.vv().Save(nullptr, &saved);
    EXPECT_EQ(saved, -1);
    host.vv().Save(com::createMemoryStream().get(), &saved);
    EXPECT_EQ(saved, 0);

    // A wrong tag: only the tag is read.
    LoadRecord wrong;
    // Any value but kLoadRecordTag would do. The zoom of 300 shows whether the fields behind the
    // tag were applied.
    wrong.tag = 122;
    wrong.zoom = 300;
    Ptr<com::IStream> s = com::createMemoryStream(record(wrong));
    host.vv().Load(s.get(), &r);
    EXPECT_EQ(r, 0);
    uint32_t left = 0;
    char rest[256];
    s->Read(rest, sizeof rest, &left);
    // The tag takes 4 bytes, so everything after it must still be in the stream. The buffer has to
    // be larger than that remainder, or the count would stop at 256. Load reports 0 for this
    // record too, so the result alone does not tell a wrong tag from a good one.
    EXPECT_EQ(left, uint32_t(record(wrong).size() - 4));
    EXPECT_EQ(getInt(host.dispatch(), "Zoom"), 100);

    // A complete record opens its video; opening sets the frame back to none.
    const QString video = vvtest::patternVideo(QStringLiteral("load.mkv"), {64, 48}, 5);
    LoadRecord good;
    good.tag = kLoadRecordTag;
    good.file = video;
    good.frame = 3;
    good.zoom = 300;
    good.penWidth = 2;
    good.horizontalOffset = 10;
    good.timeOffset = 0.5f;
    good.overlayFlags = VXOVL_SHOW;
    good.updateFrame = -1;
    host.vv().Load(com::createMemoryStream(record(good)).get(), &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(getInt(host.dispatch(), "Zoom"), 300);
    EXPECT_EQ(getInt(host.dispatch(), "PenWidth"), 2);
    EXPECT_EQ(getInt(host.dispatch(), "AVINumberOfFrames"), 5);
    EXPECT_EQ(getInt(host.dispatch(), "AVIFrame"), -1);
    EXPECT_EQ(getInt(host.dispatch(), "OverlayFlags"), VXOVL_SHOW);

    // A zoom of 0 from storage is refused, and a record cut short opens nothing.
    LoadRecord hostile = good;
    hostile.zoom = 0;
    QByteArray cut = record(hostile);
    cut.chop(4);
    // Closes the video of the complete record first; otherwise its 5 frames would still be counted
    // below and hide that the cut record opened nothing. The zoom of 300 is likewise left from
    // that earlier load, so it proves that the 0 was not taken.
    host.vv().AVIClose(&r);
    host.vv().Load(com::createMemoryStream(cut).get(), &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(getInt(host.dispatch(), "Zoom"), 300);
    EXPECT_EQ(getInt(host.dispatch(), "AVINumberOfFrames"), 0);
    // A name longer than the record allows ends the record there.
    LoadRecord longName = good;
    longName.file = QString(300, QLatin1Char('x'));
    longName.zoom = 50;
    const LoadRecord back = readLoadRecord(com::createMemoryStream(record(longName)).get());
    // The reader reports how many fields it took before it gave up, here 3, instead of reading on
    // behind a name it could not accept.
    EXPECT_EQ(back.fields, 3);
}

TEST(ViewControl, FramesOfAVideo) {
    vvtest::Host host;
    const QString video = vvtest::patternVideo(QStringLiteral("frames.mkv"), {64, 48}, 5);
    ASSERT_EQ(host.open(video), 0);
    EXPECT_EQ(getInt(host.dispatch(), "AVIFrame"), -1);
    EXPECT_EQ(getInt(host.dispatch(), "AVIWidth"), 64);
    // Frames count from 0, so a video of 5 has 0 to 4; the values on either side are ignored and
    // no frame stays selected.
    for (int32_t bad : {-1, 5})
        host.vv().put_AVIFrame(bad);
    EXPECT_EQ(getInt(host.dispatch(), "AVIFrame"), -1);
    host.vv().put_AVIFrame(4);
    EXPECT_EQ(getInt(host.dispatch(), "AVIFrame"), 4);
    QString name;
    host.vv().get_AVIFilename(&name);
    EXPECT_EQ(name, video);
    // The replay object is handed out and answers for the same video.
    Ptr<com::IDispatch> avi;
    // The Ptr holds its own reference, so the replay object can still be asked for IsOpen after
    // the control has moved on to a frame file.
    host.vv().get_AVI(&avi);
    ASSERT_TRUE(avi);
    Variant n;
    com::getPropertyByName(avi.get(), QStringLiteral("NumberOfFrames"), n);
    EXPECT_EQ(n.toInt32(), 5);
    // A frame file opened next replaces the video, which is closed.
    ASSERT_EQ(host.open(vvtest::writeFrm(QStringLiteral("next.frm"), {})), 0);
    Variant open;
    com::getPropertyByName(avi.get(), QStringLiteral("IsOpen"), open);
    EXPECT_FALSE(open.toBool());
    int32_t r = 0;
    host.vv().AVIClose(&r);
    // After closing, the frame reads 0, not the -1 reported just after a video was opened.
    EXPECT_EQ(getInt(host.dispatch(), "AVIFrame"), 0);
    host.vv().get_AVIFilename(&name);
    EXPECT_TRUE(name.isEmpty());
}

TEST(ViewControl, WithoutACaptureDevice) {
    vvtest::Host host;
    host.vv().put_LiveVideo(true);
    // This and the other results below start with a value other than the expected one, so a getter
    // or method that writes nothing fails the test.
    bool live = true;
    host.vv().get_LiveVideo(&live);
    EXPECT_FALSE(live);
    int32_t r = 1;
    host.vv().CaptureStart(&r);
    EXPECT_EQ(r, 0);
    int32_t v = 0;
    host.vv().get_Flag(VVVW_ALLOWBCAM, &v);
    EXPECT_EQ(v, -1);
    // The flag is kept as on or off: 7 goes in and 1 comes out.
    host.vv().put_Flag(VVVW_DRAW_STICK, 7);
    host.vv().get_Flag(VVVW_DRAW_STICK, &v);
    EXPECT_EQ(v, 1);
    host.vv().CaptureInitStartMultiple(Variant(QStringLiteral("0")), Variant(), nullptr, 0, &r);
    EXPECT_EQ(r, com::E_INVALIDARG);
    QString name = QStringLiteral("x");
    host.vv().get_CaptureDeviceName(0, &name);
    EXPECT_TRUE(name.isEmpty());
    Variant res;
    // S_OK only says that the method was found and called; its own answer, -2, arrives in res.
    EXPECT_EQ(com::callMethodByName(host.dispatch(), QStringLiteral("DoDialogVideoFormat"), {}, &res),
              com::S_OK);
    EXPECT_EQ(res.toInt32(), -2);
}

} // namespace
