// Device enumeration: the system's Video4Linux2 devices and, when asked for, the test devices.
#include "components/ffmpeg/ffwrap.h"
#include "components/vxxcap/sources_p.h"
#include "components/vxxcap/vxxcap.h"

#include <mutex>
#include <set>

namespace vxxcap {
namespace detail {
namespace {
// Lists the capture devices that can be opened and holds the latest list for callers. listSources
// puts the test devices first, as many as an environment variable asks for, and then the
// video4linux2 devices. CCapFilter::Enum copies that list, and its other methods answer from the
// copy until the next Enum. A test device can be marked as vanished at run time, which hides it
// from later lists. The set of vanished devices is shared between threads and guarded by its own
// mutex.
std::mutex g_vanishedMutex;
std::set<int> g_vanished; // guarded by g_vanishedMutex

// An unset variable or one that is not a number gives no test devices; a number is held to 0 to 8,
// so 12 gives 8 and -1 gives 0.
int testDeviceCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VELMORA_TEST_CAPTURE_DEVICES", &ok);
    return ok ? std::clamp(n, 0, 8) : 0;
}
} // namespace

bool testDeviceVanished(int testIndex) {
    std::lock_guard lock(g_vanishedMutex);
    return g_vanished.count(testIndex) != 0;
}

QString testDeviceGraph() {
    // The block code of the test videos in the top three quarters (bit i of the frame number in cell i,
    // 4 x 4, row-major, white = 1), FFmpeg's test pattern below, delivered at the pace of a camera.
    const QString code = QStringLiteral("255*mod(floor(N/pow(2,floor(X*4/W)+4*floor(Y*16/(3*H)))),2)");
    // The quotes keep the commas inside the expressions from splitting the filter chain. As an
    // example of the code, frame 5 is binary 101, so cells 0 and 2 are white and the other cells
    // black.
    return QStringLiteral("testsrc2=size=%1x%2:rate=%3,format=yuv420p,"
                          "geq=lum='if(lt(Y,H*3/4),%4,lum(X,Y))':cb='if(lt(Y,H*3/4),128,cb(X,Y))'"
                          ":cr='if(lt(Y,H*3/4),128,cr(X,Y))',realtime")
        .arg(kTestWidth)
        .arg(kTestHeight)
        .arg(kTestRate)
        .arg(code);
}

// A source's position in this list is the index openDevice takes. With three test devices and the
// second vanished, the third moves to position 1 but keeps testIndex 2.
std::vector<Source> listSources() {
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
    std::vector<Source> out;
    for (int i = 0, n = testDeviceCount(); i < n; ++i)
        if (!testDeviceVanished(i))
            out.push_back({QStringLiteral("Velmora test camera %1").arg(i + 1),
                           QStringLiteral("velmora-test:%1").arg(i), i});
    const AVInputFormat* v4l2 = av_find_input_format("video4linux2");
    AVDeviceInfoList* raw = nullptr;
    if (v4l2 && avdevice_list_input_sources(v4l2, nullptr, nullptr, &raw) >= 0 && raw) {
        const ff::DeviceListPtr list(raw);
        for (int i = 0; i < list->nb_devices; ++i) {
            const AVDeviceInfo* d = list->devices[i];
            if (!d || !d->device_name)
                continue;
            const QString node = QString::fromUtf8(d->device_name);
            const QString desc = d->device_description ? QString::fromUtf8(d->device_description) : node;
            out.push_back({desc.isEmpty() ? node : desc, node, -1});
        }
    } else if (raw) {
        // A failed call may still have left a list behind; the owner frees it at the end of the
        // block.
        ff::DeviceListPtr drop(raw);
    }
    return out;
}
} // namespace detail

void setTestDeviceVanished(int32_t index, bool vanished) {
    std::lock_guard lock(detail::g_vanishedMutex);
    if (vanished)
        detail::g_vanished.insert(index);
    else
        detail::g_vanished.erase(index);
}

CCapFilter::CCapFilter() = default;
CCapFilter::~CCapFilter() = default;

void CCapFilter::AllowBCAM(bool flag) {
    m_bcam = flag;
}

// Returns 0 when devices were found, and 1 for another category or an empty result. The old list
// is dropped first, so it does not outlive a failed call.
int32_t CCapFilter::Enum(const com::Guid& category) {
    m_devices.clear();
    if (category != CLSID_VideoInputDeviceCategory)
        return 1;
    for (const detail::Source& s : detail::listSources())
        m_devices.push_back({s.friendlyName, s.displayName});
    return m_devices.empty() ? 1 : 0;
}

int32_t CCapFilter::Count() const {
    return int32_t(m_devices.size());
}

// An index outside the last Enum's list gives a null string.
QString CCapFilter::FriendlyName(int32_t index) const {
    return index >= 0 && index < Count() ? m_devices[size_t(index)].friendlyName : QString();
}

QString CCapFilter::DisplayName(int32_t index) const {
    return index >= 0 && index < Count() ? m_devices[size_t(index)].displayName : QString();
}

} // namespace vxxcap
