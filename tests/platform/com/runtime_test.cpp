/*
 * Checks the runtime that finds a component class through registry entries, loads its server
 * library and creates objects from it. The fixture gives each test a store of its own with the
 * test server registered; the tests then create objects by class id or ProgID, or damage the
 * entries and look at the HRESULT. Loaded libraries and classes registered in process belong to
 * the whole process, not to the store, so a test has to release its objects and revoke its classes
 * before the next one starts.
 */
#include "platform/com/server.h"
#include "platform/win/registry.h"
#include "tests/platform/com/testserver.h"
#include "tests/support/fullfs.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace com;
using testserver::ITestThing;

const QString kPath = QString::fromUtf8(TESTSERVER_PATH);
// An id the test server doesn't know: it serves as an interface that is not offered and as a wrong
// class id for a ProgID.
const Guid kOtherIid = Guid::literal("{3C1D2A19-5B7E-4F1A-9C11-7A0B2C3D4E5F}");
const QString kClassKey = "HKCR\\CLSID\\" + testserver::kClsid.toString();

// DllCanUnloadNow of the loaded server, asked directly.
HRESULT serverCanUnload() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
    // loads it. The handle counts as one more use, which dlclose below gives back.
    void* h = dlopen(TESTSERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return E_UNEXPECTED; // not loaded
    auto fn = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    const HRESULT hr = fn ? fn() : E_UNEXPECTED;
    dlclose(h);
    return hr;
}

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is set before registering, so the keys go into this test's folder. If
        // registering fails, the test body isn't run.
        win::reg::setStorePath(m_dir.filePath("registry.tsv"));
        ASSERT_EQ(registerServer(kPath), S_OK);
    }
    void TearDown() override {
        // Libraries are freed while the store is still in place, and the path is cleared before
        // the folder is deleted with the fixture.
        freeUnusedLibraries();
        win::reg::setStorePath(QString());
    }
    QTemporaryDir m_dir;
};

TEST_F(Runtime, RegistrationWritesTheClassAndProgIdKeys) {
    EXPECT_EQ(win::reg::value("HKCR\\Velmora.TestThing.1"), "TestThing Class");
    EXPECT_EQ(win::reg::value("HKCR\\Velmora.TestThing.1\\CLSID"), testserver::kClsid.toString());
    EXPECT_EQ(win::reg::value("HKCR\\Velmora.TestThing"), "TestThing Class");
    EXPECT_EQ(win::reg::value("HKCR\\Velmora.TestThing\\CLSID"), testserver::kClsid.toString());
    EXPECT_EQ(win::reg::value("HKCR\\Velmora.TestThing\\CurVer"), "Velmora.TestThing.1");
    EXPECT_EQ(win::reg::value(kClassKey), "TestThing Class");
    EXPECT_EQ(win::reg::value(kClassKey + "\\ProgID"), "Velmora.TestThing.1");
    EXPECT_EQ(win::reg::value(kClassKey + "\\VersionIndependentProgID"), "Velmora.TestThing");
    EXPECT_EQ(win::reg::value(kClassKey + "\\InprocServer32"), QFileInfo(kPath).absoluteFilePath());
    // The server writes no threading model, so the named value must be absent, not empty.
    EXPECT_FALSE(win::reg::value(kClassKey + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ(win::reg::value(kClassKey + "\\TypeLib"), "{3C1D2A12-5B7E-4F1A-9C11-7A0B2C3D4E5F}");

    // The class key is replaced whole on registering again.
    win::reg::setValue(kClassKey + "\\Stale", "", "x");
    // The stale subkey added above is no part of the registration, so it survives unless the old
    // class key is removed first.
    ASSERT_EQ(registerServer(kPath), S_OK);
    EXPECT_FALSE(win::reg::keyExists(kClassKey + "\\Stale"));
}

TEST_F(Runtime, CreatesThroughTheServerLibraryByProgIdAndClassId) {
    // The second name is in lower case and carries no version, so it checks both the search
    // without regard to case and the version-independent key.
    for (const char* progId : {"Velmora.TestThing.1", "velmora.testthing"}) {
        HRESULT hr = E_FAIL;
        Ptr<ITestThing> t = createByProgId<ITestThing>(QString::fromLatin1(progId), &hr);
        ASSERT_EQ(hr, S_OK) << progId;
        EXPECT_EQ(t->answer(), 42);
    }
    Ptr<IDispatch> d = createInstance<IDispatch>(testserver::kClsid);
    ASSERT_TRUE(d);
    Variant v;
    EXPECT_EQ(getPropertyByName(d.get(), "answer", v), S_OK);
    EXPECT_EQ(v, Variant(42));
    // Three objects were created by now, yet the library is listed once.
    EXPECT_EQ(loadedLibraries(), QStringList{QFileInfo(kPath).absoluteFilePath()});
}

TEST_F(Runtime, AggregationIsRefused) {
    Ptr<IClassFactory> f;
    ASSERT_EQ(getClassObject(testserver::kClsid, IClassFactory::iid, f.putVoid()), S_OK);
    Ptr<IDispatch> outer = createInstance<IDispatch>(testserver::kClsid);
    // A value that isn't null shows that the refused call really clears the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->CreateInstance(outer.get(), IUnknown::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // With nowhere to put the result, the call has to fail before it writes anything.
    EXPECT_EQ(f->CreateInstance(nullptr, IUnknown::iid, nullptr), E_POINTER);
    EXPECT_EQ(f->CreateInstance(nullptr, kOtherIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Runtime, ServerStaysLoadedUntilTheLastObjectAndLockAreGone) {
    Ptr<ITestThing> a = createInstance<ITestThing>(testserver::kClsid);
    Ptr<ITestThing> b = createInstance<ITestThing>(testserver::kClsid);
    ASSERT_TRUE(a && b);
    Ptr<IClassFactory> f;
    ASSERT_EQ(getClassObject(testserver::kClsid, IClassFactory::iid, f.putVoid()), S_OK);
    // Four things now hold the server: two objects, the factory and this lock. They are given up
    // one by one below, and the library may go after the last.
    ASSERT_EQ(f->LockServer(true), S_OK);

    a.reset();
    EXPECT_EQ(serverCanUnload(), S_FALSE);
    b.reset();
    EXPECT_EQ(serverCanUnload(), S_FALSE); // the lock (and the factory) remain
    // The result is the number of libraries unloaded: 0 while the lock remains, 1 at the end.
    EXPECT_EQ(freeUnusedLibraries(), 0);
    ASSERT_EQ(f->LockServer(false), S_OK);
    EXPECT_EQ(serverCanUnload(), S_FALSE); // the factory is still held
    f.reset();
    EXPECT_EQ(serverCanUnload(), S_OK);
    EXPECT_EQ(freeUnusedLibraries(), 1);
    EXPECT_TRUE(loadedLibraries().isEmpty());
}

TEST_F(Runtime, UnregisteringRemovesTheKeys) {
    // The second argument turns registering into unregistering.
    ASSERT_EQ(registerServer(kPath, true), S_OK);
    EXPECT_FALSE(win::reg::keyExists(kClassKey));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\Velmora.TestThing.1"));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\Velmora.TestThing"));
    // The parent key is shared by all classes and must survive the removal of one.
    EXPECT_TRUE(win::reg::keyExists("HKCR\\CLSID"));
    HRESULT hr = S_OK;
    EXPECT_FALSE(createByProgId<ITestThing>("Velmora.TestThing.1", &hr));
    // The two ways in fail differently: an unknown ProgID is CO_E_CLASSSTRING, a class id without
    // an entry is REGDB_E_CLASSNOTREG.
    EXPECT_EQ(hr, CO_E_CLASSSTRING);
    EXPECT_FALSE(createInstance<ITestThing>(testserver::kClsid, &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
}

TEST_F(Runtime, BadServerEntriesFailCleanly) {
    struct Case {
        QString server;
        HRESULT expected;
    };
    // An empty path counts as no registration, while a path that leads to no file is a missing
    // library.
    const Case cases[] = {
        {"libVelmoraNothing.so", CO_E_DLLNOTFOUND}, // a bare name is never searched for
        {m_dir.filePath("missing.so"), CO_E_DLLNOTFOUND},
        {"", REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same value, so nothing has to be restored in between.
        win::reg::setValue(kClassKey + "\\InprocServer32", "", c.server);
        HRESULT hr = S_OK;
        EXPECT_FALSE(createInstance<ITestThing>(testserver::kClsid, &hr));
        EXPECT_EQ(hr, c.expected) << c.server.toStdString();
    }
    EXPECT_EQ(registerServer(m_dir.filePath("missing.so")), CO_E_DLLNOTFOUND);
}

TEST_F(Runtime, AServerIsRegisteredAgainOnlyWhenItsClassIsMissingOrNamesAnotherCopy) {
    const QString progId = "Velmora.TestThing";
    // Registered with this file, also when asked through a link: nothing to write.
    const QString link = m_dir.filePath("link.so");
    ASSERT_TRUE(QFile::link(kPath, link));
    // S_FALSE says the entries were already right and nothing was written; S_OK, further down,
    // says the server was registered again.
    EXPECT_EQ(ensureServerRegistered(kPath, testserver::kClsid, progId), S_FALSE);
    EXPECT_EQ(ensureServerRegistered(link, testserver::kClsid, progId), S_FALSE);
    // Missing class, another copy, a file that is gone, a ProgID leading elsewhere or nowhere: written.
    const QString copy = m_dir.filePath("copy.so");
    ASSERT_TRUE(QFile::copy(kPath, copy));
    // Each entry breaks the store in one way and leaves the rest as it was. The check that follows
    // also repairs it, so the next damage starts from a good registration.
    const std::vector<std::function<void()>> damages = {
        [] { win::reg::deleteTree(kClassKey); },
        [&] { win::reg::setValue(kClassKey + "\\InprocServer32", "", copy); },
        [&] { win::reg::setValue(kClassKey + "\\InprocServer32", "", m_dir.filePath("gone.so")); },
        [] { win::reg::setValue("HKCR\\Velmora.TestThing\\CLSID", "", kOtherIid.toString()); },
        [] { win::reg::deleteTree("HKCR\\Velmora.TestThing"); },
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        damages[i]();
        EXPECT_EQ(ensureServerRegistered(kPath, testserver::kClsid, progId), S_OK) << i;
        EXPECT_EQ(win::reg::value(kClassKey + "\\InprocServer32"), QFileInfo(kPath).absoluteFilePath()) << i;
        // The second call finds nothing left to do, which shows that the repair was complete.
        EXPECT_EQ(ensureServerRegistered(kPath, testserver::kClsid, progId), S_FALSE) << i;
    }
    EXPECT_EQ(ensureServerRegistered(m_dir.filePath("missing.so"), testserver::kClsid), CO_E_DLLNOTFOUND);
}

// A start on a full disk whose store names another copy: the registration fails as a whole, the
// store keeps every byte, and the program can still serve its own copy to itself.
TEST_F(Runtime, ARegistrationOnAFullDiskKeepsTheStoreAndTheServerServesInProcess) {
    // A small file system that can be filled without touching the real disk; where it can't be set
    // up, the test is skipped.
    testsupport::FullFileSystem fs(64 * 1024);
    if (!fs.ok())
        GTEST_SKIP() << fs.why().toStdString();
    const QString store = fs.path() + "/registry.tsv";
    ASSERT_TRUE(QFile::copy(m_dir.filePath("registry.tsv"), store));
    win::reg::setStorePath(store);
    // Written while there is still room. The entry now names another copy, so the call below can't
    // get by without writing.
    ASSERT_TRUE(win::reg::setValue(kClassKey + "\\InprocServer32", "", m_dir.filePath("elsewhere.so")));
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Filled only after the bytes were read for the comparison.
    ASSERT_TRUE(fs.fill());

    EXPECT_TRUE(FAILED(ensureServerRegistered(kPath, testserver::kClsid, "Velmora.TestThing")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The failed write is kept with its system error and path, so a program can tell a full disk
    // from other causes.
    const auto problem = win::reg::writeProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->systemError, ENOSPC);
    EXPECT_EQ(problem->path, store);

    // The store still names elsewhere.so, so the answer 42 below shows that the class served in
    // process is used ahead of the entry.
    ASSERT_EQ(useServerInProcess(kPath, testserver::kClsid, "Velmora.TestThing"), S_OK);
    HRESULT hr = E_FAIL;
    Ptr<ITestThing> t = createByProgId<ITestThing>("Velmora.TestThing", &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(t->answer(), 42);
    // The object is let go before its class is revoked. The revoking is needed because this
    // registration would outlive the test's store.
    t = {};
    EXPECT_EQ(revokeClass(testserver::kClsid), S_OK);
    EXPECT_EQ(useServerInProcess(m_dir.filePath("missing.so"), testserver::kClsid), CO_E_DLLNOTFOUND);
}

TEST_F(Runtime, ProgIdsFollowCurVerWithoutLooping) {
    // The alias has no class id of its own, so it has to be followed to the name in CurVer.
    win::reg::setValue("HKCR\\Velmora.Alias\\CurVer", "", "Velmora.TestThing.1");
    Guid id;
    EXPECT_EQ(clsidFromProgId("Velmora.Alias", id), S_OK);
    EXPECT_EQ(id, testserver::kClsid);
    // A leads to B and B back to A: the search has to give up with an error instead of running for
    // ever.
    win::reg::setValue("HKCR\\Velmora.LoopA\\CurVer", "", "Velmora.LoopB");
    win::reg::setValue("HKCR\\Velmora.LoopB\\CurVer", "", "Velmora.LoopA");
    EXPECT_EQ(clsidFromProgId("Velmora.LoopA", id), CO_E_CLASSSTRING);
    win::reg::setValue("HKCR\\Velmora.Broken\\CLSID", "", "not a guid");
    EXPECT_EQ(clsidFromProgId("Velmora.Broken", id), CO_E_CLASSSTRING);
    // Taken as a path below HKCR, this text would lead to the class's own key, which exists; it
    // must still not pass for a ProgID.
    EXPECT_EQ(clsidFromProgId("CLSID\\" + testserver::kClsid.toString(), id), CO_E_CLASSSTRING);
}

// A stand-in registered in this process at start-up, created the same way as a server's class.
class Local final : public Object<ITestThing> {
public:
    int32_t answer() override { return 7; }
};

TEST_F(Runtime, ClassesRegisteredInProcessComeFirst) {
    const Guid clsid = Guid::literal("{3C1D2A1F-5B7E-4F1A-9C11-7A0B2C3D4E5F}");
    // The same calls that load a server library now have to find this class, with no library
    // behind it.
    ASSERT_EQ(registerClass<Local>(clsid, "Velmora.Local.1", "Velmora.Local"), S_OK);
    EXPECT_EQ(createByProgId<ITestThing>("Velmora.Local")->answer(), 7);
    EXPECT_EQ(createInstance<ITestThing>(clsid)->answer(), 7);
    HRESULT hr = S_OK;
    // The class is found but doesn't offer this interface, which is a different failure from an
    // unknown class.
    EXPECT_FALSE(createInstance<IDispatch>(clsid, &hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(revokeClass(clsid), S_OK);
    // The first call removed the class, so the second finds nothing to do and says so without
    // failing. Its ProgIDs go with it, as the last check shows.
    EXPECT_EQ(revokeClass(clsid), S_FALSE);
    EXPECT_FALSE(createByProgId<ITestThing>("Velmora.Local.1", &hr));
    EXPECT_EQ(hr, CO_E_CLASSSTRING);
}

} // namespace
