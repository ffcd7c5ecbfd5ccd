/*
 * Tests the agent library through its registered class, from registration and creation to
 * unloading and the building of a background image. The fixture points the registry store at a
 * temporary file and registers the library there, so objects are created by the same lookup a
 * client would use. Fakes stand in for the two objects the agent is handed: the replay hands out
 * pictures tagged with their frame number, and the mixer reads those tags back. That shows which
 * frames were fetched and in what order they arrived. A shared count of live pictures exposes any
 * reference that is not released.
 */
#include "agent/vxagent.h"
#include "components/vxvidmix/ivxvidmix.h"
#include "platform/com/server.h"
#include "platform/win/registry.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using namespace com;
using vxagent::IVxVidMixAgent;
using vxvidmix::IVxVidMix;

const QString kPath = QString::fromUtf8(VXAGENT_PATH);

// A picture that counts the live ones, so a test sees every picture released.
class CountedPicture final : public Dispatchable<CountedPicture, IPictureDisp, IPicture> {
public:
    // Shared by all tests in the process, so the fixture resets it before each one and checks it
    // afterwards.
    static inline int live = 0;
    explicit CountedPicture(int32_t frame) : m_frame(frame) { ++live; }
    ~CountedPicture() override { --live; }
    static const DispatchTable<CountedPicture>& dispatchTable() {
        static const DispatchTable<CountedPicture> t{};
        return t;
    }
    // The frame number travels as text inside the image, so frameOf() can tell pictures apart that
    // otherwise look the same.
    QImage image() const noexcept override {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setText("frame", QString::number(m_frame));
        return img;
    }
    HRESULT setImage(const QImage&) noexcept override { return E_NOTIMPL; }

private:
    int32_t m_frame;
};

// A picture without the "frame" text reads as frame 0, because an empty string converts to 0.
int32_t frameOf(IUnknown* picture) {
    return pictureImage(picture).text("frame").toInt();
}

// A replay object with a frame count and pictures of its frames, reached only by name (its
// dispids differ from the real control's, so a lookup by name is the only way to them).
class FakeReplay final : public Dispatchable<FakeReplay, IDispatch> {
public:
    explicit FakeReplay(int32_t frames) : m_frames(frames) {}
    static const DispatchTable<FakeReplay>& dispatchTable() {
        using T = DispatchTable<FakeReplay>;
        static const T t{
            T::property("NumberOfFrames", 101, [](FakeReplay& r) { return r.m_frames; }),
            T::property("PicturePart", 148,
                        [](FakeReplay& r, int32_t frame, int32_t zoom, int32_t left, int32_t top,
                           int32_t width, int32_t height) -> Variant {
                            // Recorded before the answer is chosen, so a call that yields no
                            // picture is counted too.
                            r.calls.push_back({frame, zoom, left, top, width, height});
                            // The call itself succeeds but carries a null object, which the caller
                            // has to detect on its own.
                            if (r.returnsNothing)
                                return Variant(Ptr<IUnknown>());
                            return Variant(Ptr<IPictureDisp>(make<CountedPicture>(frame)));
                        }),
        };
        return t;
    }
    std::vector<std::array<int32_t, 6>> calls;
    bool returnsNothing = false;

private:
    int32_t m_frames;
};

// A mixer that answers makeBackgroundPicture with a new picture and remembers the frames it got.
class FakeMixer final : public Object<IVxVidMix> {
public:
    // Everything except makeBackgroundPicture answers E_NOTIMPL, so a build that strays into
    // another method meets a failure.
    HRESULT InitByte(uint8_t) override { return E_NOTIMPL; }
    HRESULT InitFlagA(int32_t) override { return E_NOTIMPL; }
    HRESULT InitFlagB(int32_t) override { return E_NOTIMPL; }
    HRESULT InitFlagC(int32_t) override { return E_NOTIMPL; }
    HRESULT mixPictures(IPictureDisp*, IPictureDisp*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT InitQuad1(int32_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT InitQuad2(int32_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT InitPair(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT Color(double) override { return E_NOTIMPL; }
    HRESULT Blend(double) override { return E_NOTIMPL; }
    HRESULT BlendAlg(int32_t) override { return E_NOTIMPL; }
    HRESULT InitValue(int32_t) override { return E_NOTIMPL; }
    HRESULT stroboNext(IPictureDisp*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT stroboStart(IPictureDisp*, IUnknown**, IPictureDisp*, int32_t, int32_t, uint8_t) override {
        return E_NOTIMPL;
    }
    HRESULT makeBackgroundPicture(IPictureDisp* first, IPictureDisp* middle, IPictureDisp* last,
                                  IUnknown** result) override {
        // Noted before the failure check, so a test can see the frames even when the mixer is told
        // to fail.
        frames = {frameOf(first), frameOf(middle), frameOf(last)};
        if (fail != S_OK)
            return fail;
        // The old value of *result is read here, so the caller must pass an initialised pointer,
        // either null or one whose reference it gives up. The failure path above returns before
        // touching it.
        Ptr<IUnknown> old = Ptr<IUnknown>::adopt(*result);
        *result = createPicture(QImage(8, 8, QImage::Format_RGB32)).detach();
        return S_OK;
    }
    std::vector<int32_t> frames;
    HRESULT fail = S_OK;
};

// An object with no mixer interface.
class NotAMixer final : public Object<IDispatch> {
public:
    // Name lookup always fails, so this serves both as a mixer without the mixer interface and as
    // a replay without members.
    HRESULT GetIDsOfNames(const QString*, uint32_t, int32_t, DispId*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DispId, uint16_t, std::span<const Variant>, Variant*, ExcepInfo*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Asks the loaded library itself whether it can go. RTLD_NOLOAD yields a handle only when the
// library is already in memory, so the question never loads it; if it is not there the answer is
// E_UNEXPECTED.
HRESULT agentCanUnload() {
    void* h = dlopen(VXAGENT_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return E_UNEXPECTED;
    auto fn = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    const HRESULT hr = fn ? fn() : E_UNEXPECTED;
    // The dlopen above took a reference of its own; without this call the library would stay in
    // memory after freeUnusedLibraries().
    dlclose(h);
    return hr;
}

class Agent : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the registration, which would otherwise be written to the user's own
        // store.
        win::reg::setStorePath(m_dir.filePath("registry.tsv"));
        ASSERT_EQ(registerServer(kPath), S_OK);
        CountedPicture::live = 0;
    }
    void TearDown() override {
        // Runs after the test body, when its local pointers are gone, so a picture still alive
        // here was leaked.
        EXPECT_EQ(CountedPicture::live, 0);
        freeUnusedLibraries();
        // An empty path brings back the default store; the temporary folder is deleted only later,
        // with the fixture.
        win::reg::setStorePath(QString());
    }
    Ptr<IVxVidMixAgent> agent() {
        // Starts as a failure, so a creation that never sets it cannot pass the check below. The
        // check does not stop the test, and a caller may therefore receive a null pointer.
        HRESULT hr = E_FAIL;
        Ptr<IVxVidMixAgent> a = createInstance<IVxVidMixAgent>(vxagent::CLSID_VxVidMixAgent, &hr);
        EXPECT_EQ(hr, S_OK);
        return a;
    }
    QTemporaryDir m_dir;
};

TEST_F(Agent, RegistersItsClassProgIdsAndServer) {
    // The store expands HKCR to HKEY_CLASSES_ROOT and compares without regard to case, so this
    // short form finds the registered key.
    const QString cls = "HKCR\\CLSID\\{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF}";
    EXPECT_EQ(win::reg::value(cls), "VxVidMixAgent Class");
    EXPECT_EQ(win::reg::value(cls + "\\ProgID"), "VxAgent.VxVidMixAgent.1");
    EXPECT_EQ(win::reg::value(cls + "\\VersionIndependentProgID"), "VxAgent.VxVidMixAgent");
    EXPECT_EQ(win::reg::value(cls + "\\InprocServer32"), QFileInfo(kPath).absoluteFilePath());
    // Tests that the value is absent: one that was present but empty would still count as true.
    EXPECT_FALSE(win::reg::value(cls + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ(win::reg::value(cls + "\\TypeLib"), "{7FE4B640-C1DE-4B19-AA07-C06D4A7A3658}");
    for (const char* progId : {"HKCR\\VxAgent.VxVidMixAgent.1", "HKCR\\VxAgent.VxVidMixAgent"}) {
        EXPECT_EQ(win::reg::value(progId), "VxVidMixAgent Class");
        EXPECT_EQ(win::reg::value(QString(progId) + "\\CLSID"), "{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF}");
    }
    EXPECT_EQ(win::reg::value("HKCR\\VxAgent.VxVidMixAgent\\CurVer"), "VxAgent.VxVidMixAgent.1");

    // With true as the second argument the call unregisters, and the checks below expect the class
    // and both ProgIDs to be gone.
    ASSERT_EQ(registerServer(kPath, true), S_OK);
    EXPECT_FALSE(win::reg::keyExists(cls));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\VxAgent.VxVidMixAgent.1"));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\VxAgent.VxVidMixAgent"));
    // The CLSID key is the common parent of all classes, so unregistering one must leave it in
    // place.
    EXPECT_TRUE(win::reg::keyExists("HKCR\\CLSID"));
}

TEST_F(Agent, IsCreatedByProgIdAndClassIdAndAnswersItsInterfacesOnly) {
    HRESULT hr = E_FAIL;
    Ptr<IVxVidMixAgent> byProgId = createByProgId<IVxVidMixAgent>("VxAgent.VxVidMixAgent", &hr);
    ASSERT_EQ(hr, S_OK);
    Ptr<IVxVidMixAgent> byClsid = agent();
    ASSERT_TRUE(byClsid);
    EXPECT_TRUE(byClsid.query<IUnknown>());
    // The agent offers no IDispatch, so clients have to use its own interface and cannot call it
    // by name.
    byClsid.query<IDispatch>(&hr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    // COM identity: asking for IUnknown must give the same pointer whichever interface the
    // question starts from.
    EXPECT_EQ(byProgId.query<IUnknown>(), byProgId.query<IVxVidMixAgent>().query<IUnknown>());
}

TEST_F(Agent, FactoryRefusesAggregationAndANullOutPointer) {
    Ptr<IClassFactory> f;
    ASSERT_EQ(getClassObject(vxagent::CLSID_VxVidMixAgent, IClassFactory::iid, f.putVoid()), S_OK);
    Ptr<IVxVidMixAgent> outer = agent();
    // Starts as a non-null value, so finding null afterwards proves that the factory cleared it on
    // failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->CreateInstance(outer.get(), IVxVidMixAgent::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f->CreateInstance(nullptr, IVxVidMixAgent::iid, nullptr), E_POINTER);
    EXPECT_EQ(f->CreateInstance(nullptr, IDispatch::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Agent, CanUnloadOnlyWhenNoObjectAndNoLockRemain) {
    Ptr<IVxVidMixAgent> a = agent();
    Ptr<IClassFactory> f;
    ASSERT_EQ(getClassObject(vxagent::CLSID_VxVidMixAgent, IClassFactory::iid, f.putVoid()), S_OK);
    ASSERT_EQ(f->LockServer(true), S_OK);
    // With the factory gone, only the object and the lock can keep the library loaded.
    f.reset();
    EXPECT_EQ(agentCanUnload(), S_FALSE);
    a.reset();
    EXPECT_EQ(agentCanUnload(), S_FALSE); // the lock remains
    // The lock is undone through a newly fetched factory, since it counts for the library and not
    // for the factory that took it.
    ASSERT_EQ(getClassObject(vxagent::CLSID_VxVidMixAgent, IClassFactory::iid, f.putVoid()), S_OK);
    ASSERT_EQ(f->LockServer(false), S_OK);
    f.reset();
    // The factory is released first, so that neither an object nor a lock is left when the library
    // is asked.
    EXPECT_EQ(agentCanUnload(), S_OK);
    EXPECT_EQ(freeUnusedLibraries(), 1);
}

TEST_F(Agent, BuildsTheBackgroundFromTheFirstMiddleAndLastFrame) {
    struct Case {
        int32_t frames;
        std::vector<int32_t> expected;
    };
    // The middle is frames / 2 rounded down and the last is frames - 1: 7 gives 3 and 6, and 2
    // gives 1 for both. A single frame is still fetched three times.
    const Case cases[] = {{100, {0, 50, 99}}, {1, {0, 0, 0}}, {2, {0, 1, 1}}, {7, {0, 3, 6}}};
    for (const Case& c : cases) {
        // Fresh fakes for each case, because calls and frames would otherwise carry over from the
        // case before.
        Ptr<FakeReplay> replay = make<FakeReplay>(c.frames);
        Ptr<FakeMixer> mixer = make<FakeMixer>();
        Ptr<IUnknown> background;
        ASSERT_EQ(agent()->buildBackgroundImage(replay->unknown(), mixer->unknown(), background.put()), S_OK);
        EXPECT_EQ(mixer->frames, c.expected) << c.frames;
        ASSERT_EQ(replay->calls.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // Each picture is asked for at zoom 100 with left, top, width and height all 0.
            const std::array<int32_t, 6> args{c.expected[i], 100, 0, 0, 0, 0};
            EXPECT_EQ(replay->calls[i], args);
        }
        // The fake mixer's picture is 8 wide and a replay picture only 1, so this shows that the
        // result came from the mixer.
        EXPECT_EQ(pictureImage(background.get()).width(), 8);
        // Checked while the replay and mixer still exist, so the pictures must be released by the
        // end of the build itself.
        EXPECT_EQ(CountedPicture::live, 0);
    }
}

TEST_F(Agent, AMixerWithoutTheInterfaceFailsAfterThePicturesAreReleased) {
    Ptr<FakeReplay> replay = make<FakeReplay>(100);
    Ptr<NotAMixer> notAMixer = make<NotAMixer>();
    Ptr<IUnknown> before = createPicture().query<IUnknown>();
    // A plain copy of the pointer that takes no reference; before keeps the picture alive, so the
    // comparison at the end is valid.
    IUnknown* result = before.get();
    EXPECT_EQ(agent()->buildBackgroundImage(replay->unknown(), notAMixer->unknown(), &result), E_NOINTERFACE);
    // All three pictures are fetched before the missing interface is noticed, which is why their
    // release matters on this path.
    EXPECT_EQ(replay->calls.size(), 3u);
    EXPECT_EQ(CountedPicture::live, 0);
    EXPECT_EQ(result, before.get()); // untouched: the mixer was not called
}

TEST_F(Agent, FailuresReturnTheFailingHresult) {
    Ptr<IUnknown> result;
    {
        Ptr<FakeReplay> replay = make<FakeReplay>(10);
        Ptr<FakeMixer> mixer = make<FakeMixer>();
        mixer->fail = E_OUTOFMEMORY;
        EXPECT_EQ(agent()->buildBackgroundImage(replay->unknown(), mixer->unknown(), result.put()),
                  E_OUTOFMEMORY);
        // Ten frames give 0, 5 and 9, so the mixer was reached and its own error code came back
        // unchanged.
        EXPECT_EQ(mixer->frames, (std::vector<int32_t>{0, 5, 9}));
    }
    // Computing on would give a last frame of -1 or -4, so the count has to be refused before any
    // picture is requested.
    for (int32_t frames : {0, -3}) { // no frame to ask for: nothing is asked
        Ptr<FakeReplay> replay = make<FakeReplay>(frames);
        Ptr<FakeMixer> mixer = make<FakeMixer>();
        EXPECT_EQ(agent()->buildBackgroundImage(replay->unknown(), mixer->unknown(), result.put()),
                  E_INVALIDARG);
        EXPECT_TRUE(replay->calls.empty());
        EXPECT_TRUE(mixer->frames.empty());
    }
    {
        Ptr<FakeReplay> replay = make<FakeReplay>(10);
        replay->returnsNothing = true;
        Ptr<FakeMixer> mixer = make<FakeMixer>();
        EXPECT_EQ(agent()->buildBackgroundImage(replay->unknown(), mixer->unknown(), result.put()),
                  E_POINTER);
        // The first missing picture ends the build; the middle and last frames are not requested.
        EXPECT_EQ(replay->calls.size(), 1u);
    }
    Ptr<FakeMixer> mixer = make<FakeMixer>();
    Ptr<NotAMixer> noMembers = make<NotAMixer>(); // a dispatch object without NumberOfFrames
    // The error of the failed name lookup is handed through as it is.
    EXPECT_EQ(agent()->buildBackgroundImage(noMembers->unknown(), mixer->unknown(), result.put()),
              DISP_E_UNKNOWNNAME);
    // The mixer is passed as the replay here. It implements no IDispatch, so the frame count
    // cannot even be asked for.
    EXPECT_EQ(agent()->buildBackgroundImage(mixer->unknown(), mixer->unknown(), result.put()), E_NOINTERFACE);
    EXPECT_EQ(agent()->buildBackgroundImage(nullptr, mixer->unknown(), result.put()), E_POINTER);
    // None of the three bad replay objects above let the build get as far as the mixer.
    EXPECT_TRUE(mixer->frames.empty());
}

} // namespace
