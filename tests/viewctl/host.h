#pragma once
// The test host of the view control: a window that places one control through the forms layer (by
// ProgID, through the registered server library), records its events, and opens generated videos.
#include "components/measure/interfaces.h"
#include "platform/forms/componentcontrol.h"
#include "viewctl/vxvview.h"

#include <QImage>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

namespace vvtest {

// Registers the server library and the stand-in components of this process, once.
void registerComponents();
// The ini file that the "CheckLog" registry value names while the tests run.
QString checkLogFile();

struct Event {
    com::DispId id;
    std::vector<com::Variant> args;
};

class Host {
public:
    explicit Host(QSize clientSize = {640, 480});
    ~Host();

    vxvview::IVXVView& vv() const { return *m_vv; }
    com::IDispatch* dispatch() const { return m_vv.get(); }
    forms::ComponentControl& control() const { return *m_control; }
    QWidget* window() const;
    forms::Form& form() { return *m_form; }

    int32_t open(const QString& path, int32_t mode = 0);
    // The window as painted now.
    QImage grab() const;

    std::vector<Event> events;
    std::vector<Event> eventsOf(com::DispId id) const;

private:
    std::unique_ptr<forms::Form> m_form;
    forms::ComponentControl* m_control = nullptr;
    com::Ptr<vxvview::IVXVView> m_vv;
    uint32_t m_cookie = 0;
};

// Frame n of the pattern videos: pixel (x, y) = (x & 255, y & 255, 40 * n & 255).
QRgb patternPixel(int x, int y, int n);
// A losslessly coded pattern video (made once per name) in the hermetic folder.
QString patternVideo(const QString& name, QSize size, int frames);

// A frame file: the header fields as given, then frames whose pixels all hold the frame number.
struct FrmLayout {
    QByteArray magic = "VEXAHISP";
    uint32_t headerSize = 128;
    uint32_t version = 103;
    int32_t width = 4;
    int32_t height = 3;
    float rate = 25.0f; // written as an integer for version 102
    int32_t factor1 = 1;
    int32_t factor2 = 2;
    int frames = 2;          // frames actually written
    int64_t truncateTo = -1; // cut the file to this many bytes
};
QString writeFrm(const QString& name, const FrmLayout& layout);

// A 3D calibration of an affine camera (depth does not move a point) that sees world x and y as 0.1 of
// the frame per unit, from the middle; result is what its calculation returned.
com::Ptr<measure::ICal3D> affineCal3D(int32_t& result);

} // namespace vvtest
