/*
 * Sets up what the view tests run on: a shown form with one control on it, and generated videos,
 * frame files and a calibration. A Host registers the components before it asks the form for the
 * control by ProgID, then connects a sink that appends what the control fires to events. Generated
 * files go under the hermetic root by plain name, so two tests that use one name share that path.
 */
#include "tests/viewctl/host.h"

#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QtEndian>
#include <gtest/gtest.h>

namespace vvtest {

QString checkLogFile() {
    return testsupport::hermeticRoot() + QStringLiteral("/checklog.ini");
}

// The flag is set before the work starts, so a failed attempt is not repeated. ASSERT_EQ returns
// from this function on failure, which leaves the later registrations undone.
void registerComponents() {
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // Loading the library writes its version line into the file this names.
    win::reg::setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\VEXA\\Components"),
                       QStringLiteral("CheckLog"), checkLogFile());
    ASSERT_EQ(com::registerServer(QString::fromUtf8(VXVVIEW_PATH)), com::S_OK);
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    forms::installComponentControls();
}

Host::Host(QSize clientSize) : m_form(std::make_unique<forms::Form>()) {
    registerComponents();
    m_form->resize(clientSize);
    m_control = static_cast<forms::ComponentControl*>(
        m_form->controls().Add(QString::fromLatin1(vxvview::kProgId), QStringLiteral("vv")));
    m_vv = m_control->query<vxvview::IVXVView>();
    m_control->Move(0, 0, clientSize.width(), clientSize.height());
    m_control->setVisible(true);
    m_form->show();
    // The span does not own its arguments, so they are copied into the event. The lambda holds
    // this, so the sink must be disconnected before the Host goes away.
    auto sink = com::makeEventSink([this](com::DispId id, std::span<const com::Variant> args) {
        events.push_back({id, {args.begin(), args.end()}});
    });
    com::connectEvents(m_vv.get(), sink.get(), &m_cookie);
    QApplication::processEvents();
}

Host::~Host() {
    // A zero cookie means no connection was made. Disconnecting needs m_vv, so it comes before the
    // reset, and the interface is released before the form is destroyed.
    if (m_cookie)
        com::disconnectEvents(m_vv.get(), m_cookie);
    m_vv.reset();
    m_form.reset();
}

QWidget* Host::window() const {
    return m_control->widget();
}

int32_t Host::open(const QString& path, int32_t mode) {
    int32_t r = 0;
    EXPECT_EQ(m_vv->AVIOpen(path, mode, &r), com::S_OK);
    return r;
}

QImage Host::grab() const {
    return window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::vector<Event> Host::eventsOf(com::DispId id) const {
    std::vector<Event> r;
    for (const Event& e : events)
        if (e.id == id)
            r.push_back(e);
    return r;
}

// Blue repeats every 32 frames: n = 7 gives 280 & 255 = 24, and n = 32 gives 0 again, like frame
// 0.
QRgb patternPixel(int x, int y, int n) {
    return qRgb(x & 255, y & 255, (40 * n) & 255);
}

QString patternVideo(const QString& name, QSize size, int frames) {
    static QMap<QString, QString> made;
    // Only the name is the key: a later call with another size or frame count still gets the first
    // video. Failures are not stored, so they are tried again.
    if (made.contains(name))
        return made.value(name);
    testsupport::VideoSpec video;
    video.frames = frames;
    video.size = size;
    // ffv1 is lossless and bgr0 keeps RGB samples, so decoded pixels can be compared exactly with
    // patternPixel.
    video.outputArgs = {QStringLiteral("-c:v"), QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("bgr0")};
    video.frame = [size](int n) {
        QImage img(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                img.setPixel(x, y, patternPixel(x, y, n));
        return img;
    };
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    const QString err = testsupport::makeVideo(path, video);
    if (!err.isEmpty()) {
        ADD_FAILURE() << "cannot make " << name.toStdString() << ": " << err.toStdString();
        return {};
    }
    made.insert(name, path);
    return path;
}

QString writeFrm(const QString& name, const FrmLayout& s) {
    // The header always takes 128 bytes, whatever headerSize claims. With the defaults the file
    // has 128 + 2 x 4 x 3 = 152 bytes.
    QByteArray head(128, '\0');
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian(v, head.data() + at); };
    head.replace(0, std::min<qsizetype>(8, s.magic.size()), s.magic.left(8));
    put32(8, s.headerSize);
    put32(12, s.version);
    put32(16, uint32_t(s.width));
    put32(20, uint32_t(s.height));
    if (s.version == 102)
        put32(24, uint32_t(int32_t(s.rate)));
    else
        qToLittleEndian(s.rate, head.data() + 24);
    put32(28, uint32_t(s.factor1));
    put32(32, uint32_t(s.factor2));
    QByteArray data = head;
    for (int n = 0; n < s.frames; ++n)
        data.append(QByteArray(qsizetype(s.width) * s.height, char(n)));
    // 0 empties the file, while a length beyond the end changes nothing.
    if (s.truncateTo >= 0)
        data.truncate(s.truncateTo);
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

com::Ptr<measure::ICal3D> affineCal3D(int32_t& result) {
    auto factory = com::createInstance<measure::ICalibFactory>(measure::CLSID_CalibFactory);
    com::Ptr<measure::ICal3D> cal;
    factory->NewCal3D(&cal);
    int i = 0;
    // The eight corners of the unit cube; z is left out of the image position, so corners 4 and 5
    // (x = 1, y = 0) both land at (0.6, 0.5).
    for (int x = 0; x <= 1; ++x)
        for (int y = 0; y <= 1; ++y)
            for (int z = 0; z <= 1; ++z)
                cal->SetPoint(i++, x, y, z, 0.5 + 0.1 * x, 0.5 + 0.1 * y);
    result = -1;
    cal->Calculate(&result);
    return cal;
}

} // namespace vvtest
