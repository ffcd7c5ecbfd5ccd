#pragma once
// Small computations and dialogs shared by the windows and classes: time texts, video formats, the
// near-square grid, sorted sets of view indices, number checks, rounding, zoom fitting, frame runs.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

namespace forms {
class Control;
class Form;
} // namespace forms

// The numeric rules the program computes by: 16-bit Integer and 32-bit Long conversions round halves
// to even and raise overflow (error 6); Fix truncates, Int floors; `\` truncates towards zero and
// raises division by zero (error 11).
namespace vb {
double roundHalfEven(double x);
// Round(x, digits): halves to even at that decimal place.
double Round(double x, int digits);
int16_t CInt(double x);
int32_t CLng(double x);
double Fix(double x);
double Int(double x);
int32_t intDiv(int32_t a, int32_t b);
} // namespace vb

namespace M_Misc {

constexpr int32_t RGB(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}

// A sorted set of 32-bit integers: elements 1..n hold the values ascending, element 0 holds none.
using SetLong = std::vector<int32_t>;

// Seconds as "hh:mm:ss.mmm" with a leading "-" for negative times; the empty text (after an error
// box) from 32768 whole seconds on.
QString formatTime(float seconds);
QString aspectRatio2vidFormat(double ratio);
double vidFormatStr2aspectRatio(const QString& format);

void dimSqrXY(int32_t count, int32_t& numX, int32_t& numY);
void posSqrXY(int32_t index, int32_t numX, int32_t& x, int32_t& y);
int32_t getZoom(int32_t width, int32_t height, int32_t refWidth, int32_t refHeight);

void setLong_empty(SetLong& set);
void setLong_insertElem(SetLong& set, int32_t value);
void setLong_rmElem(SetLong& set, int32_t value);
void setLong_rmElemDecIdx(SetLong& set, int32_t value);
bool setLong_isElem(const SetLong& set, int32_t value);
int32_t setLong_numElems(const SetLong& set);

// Whether the value is a number within the limits; otherwise a message box says why.
bool checkLong(const QVariant& value, int32_t minimum, int32_t maximum);
// As checkLong with real limits; an error inside it reaches the caller (it has no handler).
bool checkDouble(const QVariant& value, double minimum, double maximum);

int32_t myFix(double x);
double s2d(float x);

// The colour dialog, preset with the colour; the given colour again when the user cancels.
int32_t dlgColorSelect(forms::Form* frm, forms::Control* container, int32_t color);

// Runs of consecutive frame numbers as pairs (first, last); no runs for no frames.
std::vector<int32_t> fraNrs2vxAviMergeCutPointTupleArray(const std::vector<int32_t>& frames);
int32_t fraNrIntervalUBound(int32_t start, const std::vector<int32_t>& frames);

} // namespace M_Misc
