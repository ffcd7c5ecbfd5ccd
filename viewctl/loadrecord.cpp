/*
 * Reads and writes the control's saved state as one flat run of values without names or lengths of
 * fields, so the reader and the writer must keep exactly the same order.
 */
#include "viewctl/loadrecord.h"

namespace vxvview {

LoadRecord readLoadRecord(com::IStream* s) {
    LoadRecord r;
    if (!com::readInt32(s, r.tag))
        return r;
    r.fields = 1;
    if (r.tag != kLoadRecordTag)
        return r;
    // Each reader in the record's order; reading stops at the first value the stream lacks.
    auto i = [&](int32_t& v) { return com::readInt32(s, v); };
    // Each successful read adds one to fields, which starts at 1 for the tag and so never stops
    // the chain by being 0. A stream that ends after zoom leaves fields at 6 and the later members
    // at their defaults; all 18 reads give 19.
    const bool ok = i(r.backColor) && ++r.fields && i(r.appearance) && ++r.fields &&
                    com::readString(s, r.file, kLoadRecordMaxChars) && ++r.fields && i(r.frame) &&
                    ++r.fields && i(r.zoom) && ++r.fields && i(r.penWidth) && ++r.fields &&
                    i(r.horizontalOffset) && ++r.fields && i(r.verticalOffset) && ++r.fields &&
                    i(r.pointsVisible) && ++r.fields && i(r.connectionsVisible) && ++r.fields &&
                    i(r.captureFrameRate) && ++r.fields && i(r.statusEvents) && ++r.fields &&
                    com::readFloat(s, r.timeOffset) && ++r.fields && i(r.overlayFlags) && ++r.fields &&
                    i(r.transparentColor) && ++r.fields && i(r.aviMode) && ++r.fields && i(r.updateFrame) &&
                    ++r.fields && i(r.frozenFrame) && ++r.fields;
    (void)ok;
    return r;
}

// Stops at the first failed write, with the earlier values already in the stream. The tag is
// written as given and defaults to 0, so the caller must set it to kLoadRecordTag.
bool writeLoadRecord(com::IStream* s, const LoadRecord& r) {
    auto i = [&](int32_t v) { return com::writeInt32(s, v); };
    return i(r.tag) && i(r.backColor) && i(r.appearance) && com::writeString(s, r.file) && i(r.frame) &&
           i(r.zoom) && i(r.penWidth) && i(r.horizontalOffset) && i(r.verticalOffset) && i(r.pointsVisible) &&
           i(r.connectionsVisible) && i(r.captureFrameRate) && i(r.statusEvents) &&
           com::writeFloat(s, r.timeOffset) && i(r.overlayFlags) && i(r.transparentColor) && i(r.aviMode) &&
           i(r.updateFrame) && i(r.frozenFrame);
}

} // namespace vxvview
