#pragma once
// The members of the video view control that a view uses, typed. Implemented over the control's
// typed interface; tests give a stand-in. A failing member raises a run-time error whose number is
// the control's result. UI thread only.
#include "platform/com/picture.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

namespace forms {
class Control;
}

class ViewControl {
public:
    virtual ~ViewControl() = default;

    // 0 when opened, else the control's negative result.
    virtual int32_t AVIOpen(const QString& file, int32_t mode) = 0;
    virtual void AVIClose() = 0;
    virtual QString AVIFilename() = 0;
    virtual int32_t AVINumberOfFrames() = 0;
    virtual float AVIFrameRate() = 0;
    virtual int32_t AVIWidth() = 0;
    virtual int32_t AVIHeight() = 0;
    virtual int32_t AVIFrame() = 0;
    virtual void setAVIFrame(int32_t f) = 0;
    // Whether frame f's picture is made, without waiting; it is prepared either way (playback).
    virtual bool AVIFrameReady(int32_t f) = 0;
    // The control keeps its previous value for one outside its range.
    virtual int32_t HorizontalOffset() = 0;
    virtual void setHorizontalOffset(int32_t v) = 0;
    virtual int32_t VerticalOffset() = 0;
    virtual void setVerticalOffset(int32_t v) = 0;
    virtual int32_t Zoom() = 0;
    virtual void setZoom(int32_t z) = 0;
    virtual void QuickRefresh() = 0;
    virtual void setBackColor(int32_t color) = 0;
    // The collections the control draws: graphic items, distances, angles (null: none).
    virtual void setCollections(com::IUnknown* items, com::IUnknown* distances, com::IDispatch* angles) = 0;
    // A picture of a frame at a zoom, with or without the graphics and the overlay.
    virtual com::Ptr<com::IPictureDisp> Picture(int32_t frame, int32_t zoom, bool lines, bool overlay) = 0;
    // The control's own replay object.
    virtual com::Ptr<com::IDispatch> AVI() = 0;
    // Puts the shown picture on the clipboard.
    virtual bool Copy() = 0;
    // The language of the control's own texts (a locale id).
    virtual void setLCID(int32_t lcid) = 0;
};

// The view control behind a control of a form, or nullptr when the control is not one.
std::unique_ptr<ViewControl> adaptViewControl(forms::Control* ctl);
