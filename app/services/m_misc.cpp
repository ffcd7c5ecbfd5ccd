/*
 * Holds the number rules and small helpers that the rest of the program computes with. The vb
 * functions round, convert and divide, raising errors instead of wrapping around. The M_Misc
 * routines build on them for time texts, grid positions, zoom, input checks and frame runs, mostly
 * inside svc::guard. Where one guarded routine needs a floor, it calls myFixOrRaise, so that an
 * overflow is raised within its own guard. The SetLong routines share one layout with a
 * placeholder at element 0, which setLong_empty has to create before the others are used.
 */
#include "app/services/m_misc.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/win/msgbox.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vb {
namespace {
// Does not return, so the conversions can go straight on to their cast after the range test.
[[noreturn]] void overflow() {
    svc::raise(win::ErrOverflow, QStringLiteral("Overflow"));
}
} // namespace

// Gives 2 for 2.5 and 4 for 3.5. It follows the thread's floating-point rounding mode, so code
// that changes the mode has to restore it.
double roundHalfEven(double x) {
    return std::nearbyint(x); // the default rounding mode: to nearest, halves to even
}

// Round(0.125, 2) scales to 12.5, rounds that to 12 and returns 0.12.
double Round(double x, int digits) {
    const double scale = std::pow(10.0, digits);
    const double scaled = x * scale;
    // A huge x can overflow when scaled; it has no decimals left to round, so it goes back
    // unchanged, as do infinities and NaN.
    if (!std::isfinite(scaled))
        return x;
    return roundHalfEven(scaled) / scale;
}

int16_t CInt(double x) {
    const double r = roundHalfEven(x);
    // The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 becomes 32768 and
    // raises. The negated form also catches NaN, for which both comparisons are false.
    if (!(r >= -32768.0 && r <= 32767.0))
        overflow();
    return int16_t(r);
}

int32_t CLng(double x) {
    const double r = roundHalfEven(x);
    // Same negated test as in CInt, so NaN raises here too instead of reaching an undefined cast.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        overflow();
    return int32_t(r);
}

// Cuts towards zero, -2.5 to -2, where Int goes down to -3.
double Fix(double x) {
    return std::trunc(x);
}

double Int(double x) {
    return std::floor(x);
}

int32_t intDiv(int32_t a, int32_t b) {
    if (b == 0)
        svc::raise(11, QStringLiteral("Division by zero"));
    // The quotient would be 2147483648, one more than int32_t holds, and the division itself would
    // be undefined.
    if (a == std::numeric_limits<int32_t>::min() && b == -1)
        overflow();
    return a / b;
}

} // namespace vb

namespace M_Misc {
namespace {

constexpr double kDvPal = 1.356337;
constexpr double kDvNtsc = 1.640625;

// The floor of x rounded to 10 decimals; raises overflow outside the 32-bit range.
int32_t myFixOrRaise(double x) {
    // Rounding first absorbs binary noise just below a whole number: 0.99999999999 counts as 1,
    // not 0. Negative values go down, -0.5 to -1.
    return vb::CLng(std::floor(vb::Round(x, 10)));
}

QString elemText(int32_t value) {
    return QStringLiteral("elem = ") + QString::number(value);
}

// A vector without element 0 has not been through setLong_empty. The check also keeps size() - 1
// and begin() + 1 in the set routines valid.
void requireSet(const SetLong& set) {
    if (set.empty())
        svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
}

QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The platform's numeric test: a number, or a text that reads as one (blanks around it allowed).
bool isNumeric(const QVariant& v, double& out) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        out = v.toDouble();
        return true;
    default:
        break;
    }
    // Other types are judged by their text, so a bool arrives as "true" or "false" and is no
    // number.
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // The system's locale has the first say: where a dot groups thousands, "1.234" reads as 1234.
    // The C locale is tried only for texts the first one refuses.
    out = QLocale::system().toDouble(t, &ok);
    if (!ok)
        out = QLocale::c().toDouble(t, &ok);
    // QLocale also accepts "inf" and "nan", which must not pass as numbers.
    return ok && std::isfinite(out);
}

// A real number in the platform's default text form (up to 15 significant digits).
// The end of the range message, which only some languages have.
QString sentenceEnd() {
    // getRcStrPart gives an empty text for a missing id, where getRcStr would raise. The blank is
    // added only when a text follows.
    const QString end = M_Rc::getRcStrPart(3013);
    return end.isEmpty() ? end : QStringLiteral(" ") + end;
}

// Formats with a dot, then swaps in the system's decimal mark, so 2.5 reads "2,5" where a comma is
// used. Fifteen digits hide binary noise such as 0.30000000000000004.
QString realText(double d) {
    QString s = QString::number(d, 'g', 15);
    return s.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

} // namespace

QString formatTime(float seconds) {
    return svc::guard("M_Misc.formatTime()", [&] {
        const bool negative = seconds < 0;
        const float a = std::fabs(seconds);
        // Works on the absolute value, since flooring a negative time would go to the wrong
        // second. CInt sets the limit of 32767 seconds.
        int16_t s = vb::CInt(myFixOrRaise(a));
        // Single arithmetic, as the seconds come in.
        int16_t ms = vb::CInt(double((a - float(s)) * 1000.0f));
        // A fraction that rounds up to a full second belongs to the seconds.
        if (ms >= 1000) {
            // For 1.9996 the fraction rounds to 1000 ms; s goes from 1 to 2 and ms to 0, giving
            // "00:00:02.000" rather than a four-digit fraction.
            s = vb::CInt(double(s) + 1);
            ms = int16_t(ms - 1000);
        }
        // 3725.5 seconds give h 1, rest 125, m 2 and sec 5: "01:02:05.500".
        const int h = s / 3600;
        const int rest = s % 3600;
        const int m = rest / 60;
        const int sec = rest % 60;
        return (negative ? QStringLiteral("-") : QString()) + twoDigits(h) + QLatin1Char(':') + twoDigits(m) +
               QLatin1Char(':') + twoDigits(sec) + QLatin1Char('.') +
               QStringLiteral("%1").arg(int(ms), 3, 10, QLatin1Char('0'));
    });
}

QString aspectRatio2vidFormat(double ratio) {
    return svc::guard("M_Misc.aspectRatio2vidFormat()", [&] {
        // Compared exactly, so only the very values vidFormatStr2aspectRatio returns get a name; a
        // ratio that is merely close gives the empty text.
        if (ratio == kDvPal)
            return QStringLiteral("DV-PAL");
        if (ratio == kDvNtsc)
            return QStringLiteral("DV-NTSC");
        if (ratio == 1.0)
            return QStringLiteral("1:1");
        return QString();
    });
}

double vidFormatStr2aspectRatio(const QString& format) {
    return svc::guard("M_Misc.vidFormatStr2aspectRatio()", [&] {
        if (format == QLatin1String("DV-PAL"))
            return kDvPal;
        if (format == QLatin1String("DV-NTSC"))
            return kDvNtsc;
        if (format == QLatin1String("1:1"))
            return 1.0;
        // Zero stands for a name that is not known; the comparison is case-sensitive.
        return 0.0;
    });
}

void dimSqrXY(int32_t count, int32_t& numX, int32_t& numY) {
    svc::guard("M_Misc.dimSqrXY()", [&] {
        if (count < 0)
            svc::raise(win::ErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
        // Handled apart because the division by x below would be 0 / 0.
        if (count == 0) {
            numX = 0;
            numY = 0;
            return;
        }
        // The columns are the rounded-up root, the rows as many as the count then needs: 5 gives x
        // = 3 and ceil(5 / 3) = 2 rows.
        const int32_t x = vb::CLng(std::ceil(std::sqrt(double(count))));
        numX = x;
        numY = vb::CLng(std::ceil(double(count) / double(x)));
    });
}

void posSqrXY(int32_t index, int32_t numX, int32_t& x, int32_t& y) {
    svc::guard("M_Misc.posSqrXY()", [&] {
        // Division of doubles would give infinity or NaN instead of an error, so the test is made
        // by hand.
        if (numX == 0)
            svc::raise(11, QStringLiteral("Division by zero"));
        const double q = double(index) / double(numX);
        const int32_t f = myFixOrRaise(q);
        // Index and position count from 1, row by row. With numX 3, index 5 gives q 1.67 and f 1,
        // so x = 2, y = 2. Index 6 divides evenly (q = f = 2) and is the last cell of row 2: x =
        // 3, y = 2.
        if (q > f) {
            x = vb::CLng(double(index) - double(f) * double(numX));
            y = vb::CLng(double(f) + 1);
        } else {
            x = numX;
            y = f;
        }
    });
}

int32_t getZoom(int32_t width, int32_t height, int32_t refWidth, int32_t refHeight) {
    return svc::guard("M_Misc.getZoom()", [&] {
        // Percentages, cut to whole numbers; the smaller one lets both sides fit. 640 x 480
        // against 1280 x 720 gives 50 and 66, so 50. Multiplying as double lets CLng raise on
        // overflow instead of wrapping.
        const int32_t zx = vb::intDiv(vb::CLng(double(width) * 100), refWidth);
        const int32_t zy = vb::intDiv(vb::CLng(double(height) * 100), refHeight);
        return std::min(zx, zy);
    });
}

void setLong_empty(SetLong& set) {
    // One element remains, the unused element 0; a set of no elements is therefore a vector of
    // size 1.
    svc::guard("M_Misc.setLong_empty()", [&] { set.assign(1, 0); });
}

void setLong_insertElem(SetLong& set, int32_t value) {
    svc::guardX(
        "M_Misc.setLong_insertElem()", [value] { return elemText(value); },
        [&] {
            requireSet(set);
            // Inserts before the first greater value, which keeps the order and leaves out
            // duplicates: 4 put into 2, 5 gives 2, 4, 5. A value greater than all others is
            // appended below.
            for (std::size_t p = 1; p < set.size(); ++p) {
                if (set[p] == value)
                    return;
                if (set[p] > value) {
                    set.insert(set.begin() + std::ptrdiff_t(p), value);
                    return;
                }
            }
            set.push_back(value);
        });
}

void setLong_rmElem(SetLong& set, int32_t value) {
    svc::guardX(
        "M_Misc.setLong_rmElem()", [value] { return elemText(value); },
        [&] {
            requireSet(set);
            // A value that is not in the set leaves it unchanged. The return must follow the
            // erase, and one hit is enough because setLong_insertElem stores no value twice.
            for (std::size_t p = 1; p < set.size(); ++p)
                if (set[p] == value) {
                    set.erase(set.begin() + std::ptrdiff_t(p));
                    return;
                }
        });
}

// Removes an index and closes the gap it leaves in the numbering: removing 3 from 1, 3, 5 gives 1,
// 4. If the value is absent, the greater ones still move down: removing 2 gives 1, 2, 4.
void setLong_rmElemDecIdx(SetLong& set, int32_t value) {
    svc::guardX(
        "M_Misc.setLong_rmElemDecIdx()", [value] { return elemText(value); },
        [&] {
            requireSet(set);
            std::size_t p = 1;
            for (; p < set.size(); ++p) {
                if (set[p] == value)
                    break;
                if (set[p] > value)
                    --set[p];
            }
            if (p == set.size())
                return;
            // The elements behind the hit are all greater, so each moves one place forward and
            // loses one; the last place is then surplus.
            for (std::size_t i = p; i + 1 < set.size(); ++i)
                set[i] = set[i + 1] - 1;
            set.pop_back();
        });
}

bool setLong_isElem(const SetLong& set, int32_t value) {
    return svc::guardX(
        "M_Misc.setLong_isElem()", [value] { return elemText(value); },
        [&] {
            requireSet(set);
            // The search starts behind element 0, whose stored 0 would otherwise be found when
            // asking for 0.
            return std::find(set.begin() + 1, set.end(), value) != set.end();
        });
}

int32_t setLong_numElems(const SetLong& set) {
    return svc::guard("M_Misc.setLong_numElems()", [&] {
        requireSet(set);
        return int32_t(set.size() - 1);
    });
}

bool checkLong(const QVariant& value, int32_t minimum, int32_t maximum) {
    return svc::guard("M_Misc.checkLong()", [&] {
        double v = 0;
        const QString blank = QStringLiteral(" ");
        // A whole number is asked for: 2.5 is no frame number and would be rounded unseen.
        if (!isNumeric(value, v) || v != std::trunc(v)) {
            M_Msg::msgUsr(M_Rc::getRcStr(3008) + blank + value.toString() + blank + M_Rc::getRcStr(3009),
                          win::MB_ICONERROR);
            return false;
        }
        // Compared as double before any conversion, so a text like "3000000000" gets the range
        // message rather than an overflow. Both limits are allowed values.
        if (v < minimum || v > maximum) {
            M_Msg::msgUsr(M_Rc::getRcStr(3010) + blank + value.toString() + blank + M_Rc::getRcStr(3011) +
                              blank + QString::number(minimum) + blank + M_Rc::getRcStr(3012) + blank +
                              QString::number(maximum) + sentenceEnd(),
                          win::MB_ICONERROR);
            return false;
        }
        return true;
    });
}

bool checkDouble(const QVariant& value, double minimum, double maximum) {
    double v = 0;
    const QString blank = QStringLiteral(" ");
    if (!isNumeric(value, v)) {
        M_Msg::msgUsr(M_Rc::getRcStr(3008) + blank + value.toString() + blank + M_Rc::getRcStr(3009),
                      win::MB_ICONEXCLAMATION);
        return false;
    }
    if (v < minimum || v > maximum) {
        // The limits appear with the system's decimal mark, the value as QVariant turns it into
        // text.
        M_Msg::msgUsr(M_Rc::getRcStr(3010) + blank + value.toString() + blank + M_Rc::getRcStr(3011) + blank +
                          realText(minimum) + blank + M_Rc::getRcStr(3012) + blank + realText(maximum) +
                          sentenceEnd(),
                      win::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// Floors rather than truncates, unlike vb::Fix: -2.5 gives -3.
int32_t myFix(double x) {
    return svc::guard("M_Misc.myFix()", [&] { return myFixOrRaise(x); });
}

double s2d(float x) {
    // Drops the digits that widening a float brings in: 0.1f is about 0.10000000149 as a double
    // and becomes 0.1.
    return svc::guard("M_Misc.s2d()", [&] { return vb::Round(double(x), 7); });
}

int32_t dlgColorSelect(forms::Form* frm, forms::Control* container, int32_t color) {
    // A fixed name, so the failure path can find the control without a pointer to it.
    const QString name = QStringLiteral("M_Misc_dlgCommon_");
    int32_t result = 0;
    const bool ok = svc::guard(
        "M_Misc.dlgColorSelect()",
        [&] {
            if (!frm)
                svc::raise(win::ErrObjectRequired, QStringLiteral("Object required"));
            auto* dlg = qobject_cast<forms::CommonDialog*>(
                frm->controls().Add(QStringLiteral("MSComDlg.CommonDialog"), name, container));
            if (!dlg)
                svc::raise(win::ErrTypeMismatch, QStringLiteral("Type mismatch"));
            // Cancelling then comes back as a normal return, with m_color still holding the
            // preset.
            dlg->m_cancelError = false;
            dlg->m_color = color;
            dlg->m_flags = 11; // start with the colour, custom colours open, help button
            dlg->ShowColor();
            // Read before Remove, after which dlg must not be used.
            result = dlg->m_color;
            frm->controls().Remove(name);
            return true;
        },
        false);
    // The guard gives false when a step raised, possibly with the control already added; it is
    // removed quietly. The 0 returned is also the value of black.
    if (!ok) {
        M_GUI::frm_rmCtrl(frm, name, true);
        return 0;
    }
    return result;
}

std::vector<int32_t> fraNrs2vxAviMergeCutPointTupleArray(const std::vector<int32_t>& frames) {
    return svc::guard("M_Misc.fraNrs2vxAviMergeCutPointTupleArray()", [&] {
        std::vector<int32_t> runs;
        std::size_t i = 0;
        while (i < frames.size()) {
            // For frames 3, 4, 5, 9 the first run ends at index 2 and adds 3, 5; the next starts
            // at index 3 and adds 9, 9.
            const int32_t j = fraNrIntervalUBound(int32_t(i), frames);
            // A successful call gives at least i. Going on with a smaller j would set i back, and
            // the loop might never end.
            if (j < int32_t(i))
                svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
            runs.push_back(frames[i]);
            runs.push_back(frames[std::size_t(j)]);
            i = std::size_t(j) + 1;
        }
        return runs;
    });
}

// Returns the index, not the frame number, of the last element in the run from start. A start at
// or beyond the last element comes back unchanged.
int32_t fraNrIntervalUBound(int32_t start, const std::vector<int32_t>& frames) {
    return svc::guard("M_Misc.fraNrIntervalUBound()", [&] {
        const int64_t last = int64_t(frames.size()) - 1;
        int64_t i = start;
        while (i < last) {
            if (i < 0)
                svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
            // The sum is taken in 64 bits, so the largest frame number cannot overflow. An equal
            // neighbour ends the run as a gap does.
            if (int64_t(frames[std::size_t(i)]) + 1 != frames[std::size_t(i + 1)])
                break;
            ++i;
        }
        return int32_t(i);
    });
}

} // namespace M_Misc
