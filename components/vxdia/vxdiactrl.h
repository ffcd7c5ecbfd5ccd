#pragma once
// The diagram control "VXDIA.VXDIACtrl": one lane per audio channel, each drawn as a waveform from
// its min/max envelope, over the signal's time from 0 to the longest channel's end, with a time
// cursor. UI thread only.
#include "components/measure/envelope.h"
#include "platform/forms/control.h"

#include <memory>
#include <vector>

namespace measure {
struct IVexaData;
}

namespace vxdia {

using measure::Envelope;
using measure::MinMax;

inline constexpr const char* kVxDiaProgId = "VXDIA.VXDIACtrl";

// One channel as the diagram keeps it.
struct Channel {
    double rate = 0; // samples per second
    // Of the samples (-1 .. 1); a long channel keeps the envelope alone (see kKeepSamples).
    Envelope envelope;
    double duration() const { return rate > 0 ? double(envelope.sampleCount()) / rate : 0; }
};

class DiagramWidget;

class VxDiaCtrl : public forms::Control {
    Q_OBJECT
    // Display settings the program sets; they are kept and read back, the drawing does not depend on
    // them.
    Q_PROPERTY(bool DisplayFlag2 READ flag2 WRITE setFlag2)
    Q_PROPERTY(bool DisplayFlag3 READ flag3 WRITE setFlag3)
    Q_PROPERTY(bool DisplayFlag4 READ flag4 WRITE setFlag4)
    Q_PROPERTY(bool DisplayFlag10 READ flag10 WRITE setFlag10)
    Q_PROPERTY(bool DisplayFlag11 READ flag11 WRITE setFlag11)
    Q_PROPERTY(bool DisplayFlag12 READ flag12 WRITE setFlag12)
    Q_PROPERTY(bool DisplayFlag20 READ flag20 WRITE setFlag20)
    Q_PROPERTY(bool DisplayFlag71 READ flag71 WRITE setFlag71)
    Q_PROPERTY(bool DisplayFlag72 READ flag72 WRITE setFlag72)
    Q_PROPERTY(int DisplayValue18 READ DisplayValue18 WRITE setDisplayValue18)
    // Seconds; written as Single.
    Q_PROPERTY(float CursorTime READ CursorTime WRITE setCursorTime)
    Q_PROPERTY(int ChannelCount READ channelCount)

public:
    static constexpr int32_t DispIdCursorTime = 19;
    static constexpr int32_t DispIdDisplayValue18 = 18;
    static constexpr int32_t DispIdAddData = 51;

    explicit VxDiaCtrl(const forms::ControlInit& init);
    ~VxDiaCtrl() override;

    // Display flag by its dispatch id (2, 3, 4, 10, 11, 12, 20, 71, 72); other ids read false and
    // raise error 438 when written.
    bool DisplayFlag(int dispId) const;
    void setDisplayFlag(int dispId, bool b);
    int DisplayValue18() const { return m_value18; }
    void setDisplayValue18(int v) { m_value18 = v; }

    float CursorTime() const { return m_cursorTime; }
    void setCursorTime(float t);

    // Adds the data object's signal as the next channel: its envelope, which the object shares, so a
    // long channel never needs its samples here. Raises 424 without an object and 5 for a data object
    // without a positive sample rate.
    void AddData(measure::IVexaData* data);
    // The same for samples or an envelope at hand; the control shares the buffer, which must not
    // change.
    void addChannel(std::shared_ptr<const measure::Samples> samples, double rate);
    void addChannel(std::vector<float> samples, double rate);
    void addChannel(const Envelope& envelope, double rate);
    // A channel of up to this many samples keeps them, so its columns are exact to the sample; a
    // longer one keeps only its envelope, in blocks that at any width a screen has are a small part
    // of one pixel column.
    static constexpr std::size_t kKeepSamples = measure::kKeepSamples;
    int channelCount() const { return int(m_channels.size()); }
    const Channel& channel(int i) const { return m_channels.at(std::size_t(i)); }
    // The end of the time span shown: the longest channel's duration (0 without channels).
    double duration() const;
    // Pixel column of a time and back, over the control's width.
    double timeToX(double t) const;
    double xToTime(double x) const;

protected:
    QString memberOfDispId(int32_t id) const override;

private:
    friend class DiagramWidget;
    DiagramWidget& view() const;
    static void checkRate(double rate);
    bool flag2() const { return DisplayFlag(2); }
    bool flag3() const { return DisplayFlag(3); }
    bool flag4() const { return DisplayFlag(4); }
    bool flag10() const { return DisplayFlag(10); }
    bool flag11() const { return DisplayFlag(11); }
    bool flag12() const { return DisplayFlag(12); }
    bool flag20() const { return DisplayFlag(20); }
    bool flag71() const { return DisplayFlag(71); }
    bool flag72() const { return DisplayFlag(72); }
    void setFlag2(bool b) { setDisplayFlag(2, b); }
    void setFlag3(bool b) { setDisplayFlag(3, b); }
    void setFlag4(bool b) { setDisplayFlag(4, b); }
    void setFlag10(bool b) { setDisplayFlag(10, b); }
    void setFlag11(bool b) { setDisplayFlag(11, b); }
    void setFlag12(bool b) { setDisplayFlag(12, b); }
    void setFlag20(bool b) { setDisplayFlag(20, b); }
    void setFlag71(bool b) { setDisplayFlag(71, b); }
    void setFlag72(bool b) { setDisplayFlag(72, b); }

    std::vector<Channel> m_channels;
    uint32_t m_flags = 0; // one bit per known display flag, in the order of kFlagIds
    int m_value18 = 0;
    float m_cursorTime = 0;
};

// Registers the control's factory with the forms layer; the program calls it once at start.
void registerVxDiaCtrl();

} // namespace vxdia
