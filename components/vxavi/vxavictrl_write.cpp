// The writing members of the replay control: AVI files frame by frame, and merge-cut of runs of frames.
#include "components/vxavi/aviwriter.h"
#include "components/vxavi/mergecut.h"
#include "components/vxavi/pictures.h"
#include "components/vxavi/vxavictrl.h"

#include <QPainter>

namespace vxavi {
namespace {

// The strings of an array argument (a variant holding a SafeArray); nothing when it is none.
std::optional<QStringList> stringsOf(const com::Variant& v) {
    com::SafeArray a;
    if (com::FAILED(v.to(a)))
        return std::nullopt;
    QStringList out;
    for (int32_t i = a.lowerBound(); i <= a.upperBound(); ++i) {
        QString s;
        if (com::FAILED(a.at(i).to(s)))
            return std::nullopt;
        out << s;
    }
    return out;
}

std::optional<std::vector<int32_t>> integersOf(const com::Variant& v) {
    com::SafeArray a;
    if (com::FAILED(v.to(a)))
        return std::nullopt;
    std::vector<int32_t> out;
    for (int32_t i = a.lowerBound(); i <= a.upperBound(); ++i) {
        int32_t n = 0;
        if (com::FAILED(a.at(i).to(n)))
            return std::nullopt;
        out.push_back(n);
    }
    return out;
}

} // namespace

// Belongs to the user-interface thread, like the control.
struct VxAVICtrl::WriteState {
    AviWriter writer;
    QSize size; // of the file being written
    std::unique_ptr<MergeCut> merge;
};

void VxAVICtrl::WriteStateDeleter::operator()(WriteState* s) const {
    delete s; // a running merge stops and leaves no file
}

VxAVICtrl::WriteState& VxAVICtrl::write() {
    if (!m_write)
        m_write.reset(new WriteState);
    return *m_write;
}

int32_t VxAVICtrl::aviWriteOpen(const QString& file, int32_t width, int32_t height, int32_t scale,
                                int32_t rate) {
    WriteState& w = write();
    const int32_t rc = w.writer.open(file, width, height, scale, rate);
    if (rc == kWriteOk) {
        w.size = QSize(width, height);
        // The caller renders the next frame while this one is encoded.
        w.writer.setPipelined(true);
    }
    return noteWrite(rc, w.writer.systemReason());
}

int32_t VxAVICtrl::aviWriteClose() {
    AviWriter& writer = write().writer;
    const int32_t rc = writer.close();
    return noteWrite(rc, writer.systemReason());
}

int32_t VxAVICtrl::noteWrite(int32_t result, const QString& reason) {
    m_writeError = result < 0 ? reason : QString();
    return result;
}

int32_t VxAVICtrl::aviWriteAppendFrame(const com::Variant& pictureBox, int32_t, int32_t oleColor) {
    WriteState& w = write();
    if (!w.writer.isOpen())
        return noteWrite(kWriteNotOpen, {});
    QImage img = surfaceImage(pictureBox);
    // A painter lent with a device context keeps painting into its image's memory, which the pipelined
    // writer would still be reading: it gets a copy. A picture's image changes only through QImage.
    com::Ptr<com::IUnknown> box;
    if (!img.isNull() && com::SUCCEEDED(pictureBox.to(box)) && com::query<IDeviceContext>(box.get()))
        img = img.copy();
    // A picture of another size keeps its scale: it lies at the top left, the rest in the colour.
    if (!img.isNull() && img.size() != w.size) {
        QImage framed(w.size, QImage::Format_RGB32);
        framed.fill(rgbFromOle(uint32_t(oleColor)));
        QPainter(&framed).drawImage(0, 0, img);
        img = framed;
    }
    // A missing picture fails the write (and drops the file) like any other failed frame.
    const int32_t rc = w.writer.appendFrame(img);
    return noteWrite(rc, w.writer.systemReason());
}

int32_t VxAVICtrl::aviWriteCodec(int32_t window, const com::Variant&, const QString& title) {
    return noteWrite(write().writer.chooseCodec(quintptr(uint32_t(window)), title), {});
}

int32_t VxAVICtrl::aviMergeCut(const com::Variant& sources, const QString& target, const com::Variant& runs,
                               const com::Variant&) {
    // The flags carry nothing we use; the sources and cut points must fit together.
    const std::optional<QStringList> names = stringsOf(sources);
    const std::optional<std::vector<int32_t>> cuts = integersOf(runs);
    if (!names || !cuts)
        return kWriteBadArgument;
    const std::optional<std::vector<MergeRun>> list = runsFromArrays(*names, *cuts);
    if (!list)
        return kWriteBadArgument;
    WriteState& w = write();
    if (!w.merge) {
        w.merge = std::make_unique<MergeCut>();
        QObject::connect(w.merge.get(), &MergeCut::finished, w.merge.get(), [this](int32_t result) {
            // A sink may release the control while it handles the event.
            const com::Ptr<VxAVICtrl> keep(this);
            noteWrite(result, m_write->merge->lastSystemReason());
            fireMergeCutDone(result);
        });
    }
    QStringList refused;
    if (m_reader.isOpen())
        refused << m_reader.fileName();
    return noteWrite(w.merge->start(*list, target, refused), {});
}

} // namespace vxavi
