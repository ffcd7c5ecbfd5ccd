#pragma once
// The devices the system offers, as the enumeration and the opening of a device see them.
#include <QString>
#include <vector>

namespace vxxcap::detail {

struct Source {
    QString friendlyName;
    QString displayName; // what the device is opened by: a device node, or the test device's name
    int testIndex = -1;  // a test device's number, else -1
};

// Test devices first (when the test setting asks for them), then the system's video devices.
std::vector<Source> listSources();
bool testDeviceVanished(int testIndex);
// FFmpeg's filter graph that generates test device pictures.
QString testDeviceGraph();

constexpr int kTestWidth = 160;
constexpr int kTestHeight = 120;
constexpr int kTestRate = 25;

} // namespace vxxcap::detail
