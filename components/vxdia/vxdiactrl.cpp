/*
 * Shows each channel as a lane of vertical bars from minimum to maximum, with a time cursor across
 * all lanes. Data arrives through AddData or an addChannel overload and ends in the overload
 * taking an Envelope, which stores the channel and discards the widget's cached image. The widget
 * holds no signal data: when painting it asks the control for channels, duration and cursor
 * position. All lanes share one time axis, as long as the longest channel, which timeToX and
 * xToTime convert to and from widget pixels.
 */
#include "components/vxdia/vxdiactrl.h"

#include "components/measure/interfaces.h"
#include "platform/forms/form.h"
#include "platform/win/errobject.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>

namespace vxdia {

namespace {

// Callers rely on this not returning: AddData, for one, uses the pointer right after its null
// check.
[[noreturn]] void fail(int32_t number, const QString& text) {
    throw win::RuntimeError(number, QStringLiteral("VxDia"), text);
}

// The position in this list is the bit number in m_flags: dispid 20 at index 6 uses the mask 64.
// Reordering the list moves the bits.
constexpr std::array<int, 9> kFlagIds = {2, 3, 4, 10, 11, 12, 20, 71, 72};

// Gives -1 for a dispid that is no flag. Callers must test for it before shifting, since a shift
// by a negative count is undefined.
int flagBit(int dispId) {
    const auto it = std::find(kFlagIds.begin(), kFlagIds.end(), dispId);
    return it == kFlagIds.end() ? -1 : int(it - kFlagIds.begin());
}

const QColor kBack(14, 18, 28);
const QColor kWave(90, 200, 170);
const QColor kZero(60, 72, 92);
const QColor kSeparator(44, 52, 68);
const QColor kCursor(255, 86, 40);

// A sample as the lane draws it: clipped to full scale; what is not a number draws as silence.
float level(float v) {
    return std::isnan(v) ? 0.f : std::clamp(v, -1.f, 1.f);
}

} // namespace

// Paints the waveforms once into a cached image per size and content; the cursor goes on top of it on
// every paint, so moving the cursor while a video plays costs one image copy.
class DiagramWidget final : public QWidget {
public:
    DiagramWidget(VxDiaCtrl& ctrl, QWidget* parent) : QWidget(parent), m_ctrl(ctrl) {
        // Qt then skips clearing the background before a paint, which works because the cached
        // image covers the whole widget.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void invalidate() {
        m_cache = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const qreal dpr = devicePixelRatioF();
        // The cache is measured in device pixels: a 400 x 100 widget at ratio 1.5 needs 600 x 150.
        // A change of ratio thus rebuilds it too.
        if (m_cache.isNull() || m_cache.size() != size() * dpr) {
            m_cache = QImage(size() * dpr, QImage::Format_RGB32);
            m_cache.setDevicePixelRatio(dpr);
            paintWaves(m_cache);
        }
        p.drawImage(0, 0, m_cache);
        if (m_ctrl.channelCount() == 0)
            return;
        // The half puts the line on the centre of a pixel column: 120.7 becomes 120.5.
        const double x = std::floor(m_ctrl.timeToX(m_ctrl.CursorTime())) + 0.5;
        p.setPen(QPen(kCursor, 1));
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    void resizeEvent(QResizeEvent* ev) override {
        m_cache = QImage();
        QWidget::resizeEvent(ev);
    }

private:
    void paintWaves(QImage& img) const {
        img.fill(kBack);
        QPainter p(&img);
        const int n = m_ctrl.channelCount();
        const int w = width(), h = height();
        if (n == 0 || w <= 0 || h <= 0)
            return;
        const double total = m_ctrl.duration();
        const double laneH = double(h) / n;
        for (int c = 0; c < n; ++c) {
            const Channel& ch = m_ctrl.channel(c);
            const double top = c * laneH;
            const double mid = top + laneH / 2;
            // One pixel less than half the lane keeps full scale inside it: in a lane of height
            // 100 at the top, mid is 50 and amp 49, so the levels 1 and -1 land on rows 1 and 99.
            const double amp = std::max(1.0, laneH / 2 - 1);
            if (c > 0) {
                p.setPen(kSeparator);
                p.drawLine(QPointF(0, std::floor(top) + 0.5), QPointF(w, std::floor(top) + 0.5));
            }
            p.setPen(kZero);
            p.drawLine(QPointF(0, std::floor(mid) + 0.5), QPointF(w, std::floor(mid) + 0.5));
            // A channel shorter than the longest spans its share of the width.
            const int cols = total > 0 ? int(std::lround(w * ch.duration() / total)) : 0;
            // At a width of 800, a channel of duration 5 beside a longest one of 10 gets 400
            // columns.
            const std::vector<MinMax> mm = ch.envelope.columns(cols);
            for (int x = 0; x < cols; ++x) {
                const MinMax& v = mm[std::size_t(x)];
                // y grows downward, so the maximum gives the upper edge; the 1 added to the height
                // counts both edge rows.
                const int y0 = int(std::floor(mid - level(v.max) * amp));
                const int y1 = int(std::floor(mid - level(v.min) * amp));
                // Silence still shows as one pixel on the zero line.
                p.fillRect(x, y0, 1, y1 - y0 + 1, kWave);
            }
        }
    }

    VxDiaCtrl& m_ctrl;
    QImage m_cache;
};

VxDiaCtrl::VxDiaCtrl(const forms::ControlInit& init) : forms::Control(init, QStringLiteral("VxDia")) {
    setWidget(new DiagramWidget(*this, init.parent));
}

VxDiaCtrl::~VxDiaCtrl() = default;

// The cast holds because the constructor sets a DiagramWidget. Callers check widget() first.
DiagramWidget& VxDiaCtrl::view() const {
    return static_cast<DiagramWidget&>(w());
}

bool VxDiaCtrl::DisplayFlag(int dispId) const {
    const int bit = flagBit(dispId);
    return bit >= 0 && (m_flags & (1u << bit)) != 0;
}

void VxDiaCtrl::setDisplayFlag(int dispId, bool b) {
    const int bit = flagBit(dispId);
    if (bit < 0)
        fail(win::ErrNoSuchMember,
             QStringLiteral("Object doesn't support this property or method: DisplayFlag%1").arg(dispId));
    if (b)
        m_flags |= 1u << bit;
    else
        m_flags &= ~(1u << bit);
}

void VxDiaCtrl::setCursorTime(float t) {
    if (t == m_cursorTime)
        return;
    m_cursorTime = t;
    // Only a repaint, not invalidate(): the waves have not changed, so their image is reused.
    if (widget())
        view().update();
}

void VxDiaCtrl::AddData(measure::IVexaData* data) {
    if (!data)
        fail(win::ErrObjectRequired, QStringLiteral("Object required: AddData"));
    Envelope envelope;
    double rate = 0;
    const com::HRESULT hr = data->SharedEnvelope(&envelope, &rate);
    if (!com::SUCCEEDED(hr))
        fail(hr, QStringLiteral("The data object gave no samples"));
    addChannel(envelope, rate);
}

void VxDiaCtrl::addChannel(std::vector<float> samples, double rate) {
    addChannel(std::make_shared<const measure::Samples>(samples.begin(), samples.end()), rate);
}

void VxDiaCtrl::addChannel(std::shared_ptr<const measure::Samples> samples, double rate) {
    // Checked before the envelope is built, so a bad rate fails without that work. The overload
    // below checks again for callers that bring a finished envelope.
    checkRate(rate);
    addChannel(Envelope(std::move(samples)), rate);
}

void VxDiaCtrl::addChannel(const Envelope& envelope, double rate) {
    checkRate(rate);
    Channel ch;
    ch.rate = rate;
    // Up to kKeepSamples the samples stay, and a column's extremes are exact to the sample; beyond
    // that the channel keeps only the pyramid, and columns widen to whole blocks.
    ch.envelope = envelope.sampleCount() <= kKeepSamples ? envelope : envelope.withoutSamples();
    m_channels.push_back(std::move(ch));
    if (widget())
        view().invalidate();
}

void VxDiaCtrl::checkRate(double rate) {
    // Written as a negation so that NaN is refused as well; rate <= 0 would let it through.
    if (!(rate > 0) || !std::isfinite(rate))
        fail(win::ErrInvalidCall, QStringLiteral("A channel needs a positive sample rate"));
}

double VxDiaCtrl::duration() const {
    double d = 0;
    for (const Channel& c : m_channels)
        d = std::max(d, c.duration());
    return d;
}

// With a duration of 10 and a width of 800, the time 2.5 lies at 200. Times outside the signal are
// not clipped and give positions outside the widget; without a widget or any duration the result
// is 0.
double VxDiaCtrl::timeToX(double t) const {
    const double d = duration();
    const QWidget* wd = widget();
    if (!(d > 0) || !wd)
        return 0;
    return t / d * wd->width();
}

// The inverse of timeToX, likewise without clipping; a widget of no width gives 0 instead of a
// division by zero.
double VxDiaCtrl::xToTime(double x) const {
    const QWidget* wd = widget();
    if (!wd || wd->width() <= 0)
        return 0;
    return x / wd->width() * duration();
}

// The flags' names are formed from their dispid, so 71 gives "DisplayFlag71"; an id that is not
// known here gives a null string.
QString VxDiaCtrl::memberOfDispId(int32_t id) const {
    if (id == DispIdCursorTime)
        return QStringLiteral("CursorTime");
    if (id == DispIdDisplayValue18)
        return QStringLiteral("DisplayValue18");
    if (flagBit(id) >= 0)
        return QStringLiteral("DisplayFlag%1").arg(id);
    return QString();
}

void registerVxDiaCtrl() {
    forms::registerControlFactory(QString::fromLatin1(kVxDiaProgId),
                                  [](const forms::ControlInit& init) { return new VxDiaCtrl(init); });
}

} // namespace vxdia
