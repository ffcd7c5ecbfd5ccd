#pragma once
// The timeline control "VXTIMELINE.VxTimeLineCtrl.1": a time axis with a cursor, bands with markers
// and ranges, a caption line, and events for what the user clicks and drags. The control never moves
// its own cursor, markers or ranges in answer to the mouse: it reports what the user asks for and the
// owner writes the result back. Writing Time, markers or ranges from code raises no event.
// UI thread only.
#include "components/vxtimeline/timelinemodel.h"
#include "platform/forms/control.h"

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <memory>
#include <vector>

namespace vxtimeline {

inline constexpr const char* kVxTimeLineProgId = "VXTIMELINE.VxTimeLineCtrl.1";

// Times of events that carry none.
inline constexpr float NoTime = -1e9f;

// Flags of ItemClicked, the code of BandClicked and the flags of RangeClicked: the mouse button and,
// except for BandClicked, the shift state.
enum ClickFlags : int32_t {
    ClickShift = 1,
    ClickCtrl = 2,
    ClickAlt = 4,
    ClickRight = 16,
    ClickLeft = 32,
    ClickMiddle = 64,
};

// What RangeChanged reports as changed.
enum RangeWhat : int32_t {
    RangeWhatStart = 1,
    RangeWhatEnd = 2,
    RangeWhatWhole = 3,
};

// Flags of RangeChanged: a drag step (its first step also has DragFirst), or the drag's end.
enum RangeChangeFlags : int32_t {
    RangeDragging = 2,
    RangeDragFirst = 4,
    RangeDragEnd = 8,
};

// Which part of a range RangeClicked names.
enum RangePart : int32_t {
    RangePartStart = 1,
    RangePartEnd = 2,
    RangePartBody = 3,
};

class TimeLineBand;

// A marker of a band, found by Item. It follows its marker while the marker's id and position change;
// once the marker was removed every member raises error 35601.
class TimeLineItem {
public:
    TimeLineItem() = default;
    TimeLineItem(TimeLineBand* band, uint64_t key) : m_band(band), m_key(key) {}
    int32_t ItemID() const;
    void setItemID(int32_t id);
    float ItemTime() const;
    void setItemTime(float t);
    QString ItemCaption() const;
    void setItemCaption(const QString& c);
    int32_t ItemStyle() const;
    // 0-based position in its band.
    int index() const;

private:
    const Marker& get() const;
    Marker& get();
    QPointer<TimeLineBand> m_band;
    uint64_t m_key = 0;
};

// A range of a band, found by Range; behaves as TimeLineItem does.
class TimeLineRange {
public:
    TimeLineRange() = default;
    TimeLineRange(TimeLineBand* band, uint64_t key) : m_band(band), m_key(key) {}
    int32_t RangeID() const;
    void setRangeID(int32_t id);
    // which 1 sets the start, 2 the end; anything else raises error 5.
    void RangeTime(int32_t which, float t);
    float RangeStart() const;
    float RangeEnd() const;
    int32_t RangeColor() const;
    int index() const;

private:
    const Range& get() const;
    Range& get();
    QPointer<TimeLineBand> m_band;
    uint64_t m_key = 0;
};

class VxTimeLineCtrl;

// One band of the control, owned by it.
class TimeLineBand : public QObject {
    Q_OBJECT
public:
    TimeLineBand(VxTimeLineCtrl& ctrl, int index);

    int index() const { return m_index; }
    // slot 1: the band's caption, shown in the caption line; other slots are accepted and ignored.
    Q_INVOKABLE void BandCaption(int slot, const QString& text);
    QString caption() const { return m_model.caption; }
    // flags (1 shown), the marker strip's height in pixels (at least 8), a style kept as given, and
    // the strip's background colour.
    Q_INVOKABLE void SetupBand(int flags, int height, int style, int color);

    // mode: LookupById or LookupByIndex. A key that finds nothing raises error 35601.
    TimeLineItem Item(int32_t key, int32_t mode);
    TimeLineRange Range(int32_t key, int32_t mode);
    Q_INVOKABLE void AddItem(int32_t id, int32_t style, float time);
    Q_INVOKABLE void AddRange(int32_t id, int32_t style, int32_t startStyle, int32_t endStyle, int32_t color,
                              float start, float end);
    // A key that finds nothing changes nothing.
    Q_INVOKABLE void RemoveItem(int32_t key, int32_t mode);
    Q_INVOKABLE void RemoveRange(int32_t key, int32_t mode);

    const BandModel& model() const { return m_model; }
    // Every change through here repaints the control.
    BandModel& edit();

private:
    VxTimeLineCtrl& m_ctrl;
    int m_index;
    BandModel m_model;
};

class TimeLineWidget;

class VxTimeLineCtrl : public forms::Control {
    Q_OBJECT
    // Read as Single; written as Double and kept as Single.
    Q_PROPERTY(double Time READ timeAsDouble WRITE setTime)
    Q_PROPERTY(double TimeMin READ timeMinAsDouble WRITE setTimeMin)
    Q_PROPERTY(double TimeMax READ timeMaxAsDouble WRITE setTimeMax)
public:
    static constexpr int32_t DispIdTime = 1;
    static constexpr int32_t DispIdTimeMin = 2;
    static constexpr int32_t DispIdTimeMax = 3;
    static constexpr int32_t DispIdBand = 22;
    static constexpr int32_t DispIdSetBackColors = 40;
    static constexpr int32_t DispIdRefresh = -550;
    static constexpr int MaxBands = 16;

    explicit VxTimeLineCtrl(const forms::ControlInit& init);
    ~VxTimeLineCtrl() override;

    float Time() const { return m_time; }
    void setTime(double t);
    float TimeMin() const { return m_timeMin; }
    void setTimeMin(double t);
    float TimeMax() const { return m_timeMax; }
    void setTimeMax(double t);

    // Band 0 exists from the start; a higher index adds the bands up to it. An index below 0 or of
    // MaxBands or more raises error 9.
    Q_INVOKABLE vxtimeline::TimeLineBand* Band(int index);
    int bandCount() const { return int(m_bands.size()); }
    // index 0: the background around the strips; other indexes are accepted and ignored.
    Q_INVOKABLE void SetBackColors(int index, int color);
    int32_t backColors() const { return m_backColor; }
    Q_INVOKABLE void Refresh();

    // The caption line as painted: the band captions in the room between the axis margins; when they
    // are too wide there, first with narrower gaps, then over the whole line, then in a smaller font
    // (down to MinCaptionPixels); only when even that is too wide, cut at the start in the normal
    // font, so that their ends (a frame number) stay in view.
    struct Caption {
        QString text;
        QFont font;
        QRectF room;
    };
    static constexpr int MinCaptionPixels = 8;
    Caption captionLaidOut() const;
    QString captionShown() const { return captionLaidOut().text; }

    // The geometry the widget paints and hit-tests with, at its current size.
    Layout layout() const;
    TimeAxis axis() const;
    // bodyAcrossStrip: as a click for a menu finds ranges (hitTest).
    Hit hitAt(double x, double y, bool bodyAcrossStrip = false) const;

    // Repaints soon; every change of the content calls it.
    void changed();

signals:
    // The user pressed or dragged the cursor to a time.
    void TimeChanged(float Time);
    // The user dragged a marker (Index in band Band) to a new time.
    void ItemChanged(int Band, int Index, float Time);
    // A click on a marker without a drag; Flags: ClickFlags; Time: the marker's time.
    void ItemClicked(int Band, int Index, int Flags, float Time);
    // The user dragged a range's edge or the whole range; Start and End as the drag asks for them.
    void RangeChanged(int Band, int Index, int What, float Start, float End, int Flags);
    // A click on a range without a drag; Part: RangePart; Time: where the click was.
    void RangeClicked(int Band, int Index, int Flags, int Part, float Time);
    // A click on an empty place of a band with the right or middle button; Code: ClickRight or
    // ClickMiddle.
    void BandClicked(int Band, int Shift, float Time, int Code);

protected:
    QString memberOfDispId(int32_t id) const override;

private:
    friend class TimeLineWidget;
    double timeAsDouble() const { return m_time; }
    double timeMinAsDouble() const { return m_timeMin; }
    double timeMaxAsDouble() const { return m_timeMax; }

    float m_time = 0;
    float m_timeMin = 0;
    float m_timeMax = 0;
    int32_t m_backColor = 0x001E0A00; // RGB(0, 10, 30)
    std::vector<std::unique_ptr<TimeLineBand>> m_bands;
};

// Registers the control's factory with the forms layer; the program calls it once at start.
void registerVxTimeLineCtrl();

} // namespace vxtimeline
