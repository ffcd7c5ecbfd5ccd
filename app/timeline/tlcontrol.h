#pragma once
// The members of the timeline control that a timeline uses: the time axis and cursor, and the markers
// and ranges of a band addressed by id (or by 0-based index where an event names one). Times cross as
// Singles, as the control keeps them. A missing marker or range raises a run-time error.
// UI thread only.
#include <QString>
#include <cstdint>
#include <memory>

namespace forms {
class Control;
}

class TimeLineControl {
public:
    virtual ~TimeLineControl() = default;

    virtual void setTime(double t) = 0;
    virtual float time() const = 0;
    virtual void setTimeMin(double t) = 0;
    virtual float timeMin() const = 0;
    virtual void setTimeMax(double t) = 0;
    virtual float timeMax() const = 0;
    virtual void setBackColors(int32_t which, int32_t color) = 0;
    virtual void refresh() = 0;

    virtual void setupBand(int32_t band, int32_t color) = 0;
    virtual void setBandCaption(int32_t band, const QString& text) = 0;

    virtual void addItem(int32_t band, int32_t id, int32_t style, float t) = 0;
    virtual void removeItem(int32_t band, int32_t id) = 0;
    // The id of the marker at a 0-based index.
    virtual int32_t itemIdAt(int32_t band, int32_t index) const = 0;
    virtual void setItemId(int32_t band, int32_t id, int32_t newId) = 0;
    virtual float itemTime(int32_t band, int32_t id) const = 0;
    virtual void setItemTime(int32_t band, int32_t id, float t) = 0;
    virtual void setItemCaption(int32_t band, int32_t id, const QString& text) = 0;

    virtual void addRange(int32_t band, int32_t id, int32_t color, float tStart, float tEnd) = 0;
    virtual void removeRange(int32_t band, int32_t id) = 0;
    virtual int32_t rangeIdAt(int32_t band, int32_t index) const = 0;
    virtual void setRangeId(int32_t band, int32_t id, int32_t newId) = 0;
    // which: 1 the start, 2 the end.
    virtual void setRangeTime(int32_t band, int32_t id, int32_t which, float t) = 0;
};

// The timeline control behind a control of a form, or nullptr when the control is not one.
std::unique_ptr<TimeLineControl> adaptTimeLineControl(forms::Control* ctl);
