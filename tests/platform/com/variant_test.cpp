/*
 * Checks Variant and SafeArray from the caller's side: conversion between types, typed reads,
 * object queries, array elements and references to other variants. Conversions report their
 * outcome as an HRESULT, so the tests look at the code first and at the value after it. Several
 * cases also check that a refused conversion leaves its target as it was. References are tested in
 * both directions, since a read and a write both have to reach the variable behind them.
 */
#include "platform/com/picture.h"
#include "platform/com/variant.h"

#include <gtest/gtest.h>

namespace {

using namespace com;

TEST(Variant, ConversionsFollowTheAutomationRules) {
    // One conversion. The value in out is compared only when hr is a success code, so the failing
    // rows leave it empty.
    struct Case {
        Variant in;
        VarType to;
        HRESULT hr;
        Variant out;
    };
    // True counts as -1 in the signed types, and the same bits in an unsigned byte give 255. Going
    // to VT_BOOL, any nonzero number listed here is true, so 2 and the text "-1" both give true. A
    // number out of range is an overflow, while text that is no number is a type mismatch.
    const Case cases[] = {
        {Variant(), VT_I4, S_OK, Variant(0)},
        {Variant(), VT_BSTR, S_OK, Variant(QString())},
        {Variant(), VT_BOOL, S_OK, Variant(false)},
        {Variant(int16_t(-5)), VT_I4, S_OK, Variant(-5)},
        {Variant(70000), VT_I2, DISP_E_OVERFLOW, {}},
        {Variant(-1), VT_UI1, DISP_E_OVERFLOW, {}},
        {Variant(2.5), VT_I4, S_OK, Variant(2)}, // half to even
        {Variant(3.5), VT_I4, S_OK, Variant(4)},
        {Variant(-2.5f), VT_I2, S_OK, Variant(int16_t(-2))},
        {Variant(1e10), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {Variant(0.5), VT_R4, S_OK, Variant(0.5f)},
        {Variant(true), VT_I4, S_OK, Variant(-1)},
        {Variant(true), VT_I2, S_OK, Variant(VARIANT_TRUE)},
        {Variant(true), VT_UI1, S_OK, Variant(uint8_t(255))},
        {Variant(false), VT_R8, S_OK, Variant(0.0)},
        {Variant(2), VT_BOOL, S_OK, Variant(true)},
        {Variant(0.0), VT_BOOL, S_OK, Variant(false)},
        {Variant(true), VT_BSTR, S_OK, Variant("True")},
        {Variant(" 12 "), VT_I4, S_OK, Variant(12)},
        {Variant("2.5"), VT_R8, S_OK, Variant(2.5)},
        {Variant("1e3"), VT_I2, S_OK, Variant(int16_t(1000))},
        {Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant("nan"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {Variant("false"), VT_BOOL, S_OK, Variant(false)},
        {Variant("-1"), VT_BOOL, S_OK, Variant(true)},
        {Variant(42), VT_BSTR, S_OK, Variant("42")},
        {Variant(0.1f), VT_BSTR, S_OK, Variant("0.1")},
        {Variant(1.0 / 3), VT_BSTR, S_OK, Variant("0.333333333333333")},
        {Variant(Ptr<IPictureDisp>()), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(Ptr<IUnknown>()), VT_DISPATCH, S_OK, Variant(Ptr<IDispatch>())},
        {Variant(SafeArray(VT_I4, 0, 2)), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(5), static_cast<VarType>(VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH, {}},
    };
    for (const Case& c : cases) {
        Variant out;
        // Runs for failing rows too; the message names both types because all rows share this one
        // line.
        EXPECT_EQ(c.in.changeType(c.to, out), c.hr) << "vt " << c.in.vt() << " -> " << c.to;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(out, c.out) << "vt " << c.in.vt() << " -> " << c.to;
        }
    }
}

TEST(Variant, TypedReadsConvertThroughReferencesAndKeepTheTargetOnFailure) {
    Variant seven(int16_t(7));
    // The reads below go through this reference, so they must first reach the 16-bit value in
    // seven and then convert it.
    const Variant r = Variant::ref(seven);
    int16_t i2 = 0;
    int32_t i4 = 0;
    uint8_t u1 = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    QString s;
    EXPECT_EQ(r.to(i2), S_OK);
    EXPECT_EQ(r.to(i4), S_OK);
    EXPECT_EQ(r.to(u1), S_OK);
    EXPECT_EQ(r.to(f), S_OK);
    EXPECT_EQ(r.to(d), S_OK);
    EXPECT_EQ(r.to(b), S_OK);
    EXPECT_EQ(r.to(s), S_OK);
    EXPECT_EQ(i2, 7);
    EXPECT_EQ(i4, 7);
    EXPECT_EQ(u1, 7);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "7");
    EXPECT_EQ(Variant(0.1f).to(d), S_OK);
    // 0.1f is not exactly 0.1, so the expected value is the float widened to double; a detour
    // through the text "0.1" would give a different double.
    EXPECT_EQ(d, double(0.1f)); // widened, not rounded through text or another kind

    // Starts with a value that no conversion below would produce, so a target that was cleared or
    // partly written on failure shows up.
    int32_t keep = 9;
    EXPECT_EQ(Variant("abc").to(keep), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(keep, 9);
    uint8_t small = 3;
    EXPECT_EQ(Variant(300).to(small), DISP_E_OVERFLOW);
    EXPECT_EQ(small, 3);
}

TEST(Variant, ObjectsConvertThroughQueryInterface) {
    Ptr<IPictureDisp> pic = createPicture(QImage(2, 2, QImage::Format_RGB32));
    const Variant asUnknown(pic.query<IUnknown>());
    EXPECT_EQ(asUnknown.vt(), VT_UNKNOWN);
    Ptr<IDispatch> d;
    ASSERT_EQ(asUnknown.to(d), S_OK);
    // Compares interface pointers: the query that starts from IUnknown has to arrive at the
    // IDispatch of the same picture object.
    EXPECT_EQ(d.get(), static_cast<IDispatch*>(pic.get()));
    Ptr<IPicture> p;
    ASSERT_EQ(Variant(pic).to(p), S_OK);
    EXPECT_EQ(p->image().width(), 2);
    EXPECT_EQ(Variant(42).to(p), DISP_E_TYPEMISMATCH);
}

TEST(Variant, ArraysHoldTypedElementsAndCopyByValue) {
    // The array starts empty with lower bound 1. Two appends succeed and the refused "x" adds no
    // element, so the bounds end at 1 and 2.
    SafeArray runs(VT_I4, 1);
    ASSERT_EQ(runs.append(Variant(2.5)), S_OK); // converted to the element type
    ASSERT_EQ(runs.append(Variant("7")), S_OK);
    EXPECT_EQ(runs.append(Variant("x")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(runs.lowerBound(), 1);
    EXPECT_EQ(runs.upperBound(), 2);
    EXPECT_EQ(runs.at(1), Variant(2));
    Variant out;
    // With valid indexes 1 to 2, index 0 is just below and 3 just above; put does not grow the
    // array as append does.
    EXPECT_EQ(runs.get(0, out), DISP_E_BADINDEX);
    EXPECT_EQ(runs.put(3, Variant(1)), DISP_E_BADINDEX);

    Variant v(runs);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_I4);
    // Taken before runs is changed, so element 1 must still read 2 here although runs then holds
    // 9.
    Variant copy = v;
    ASSERT_EQ(runs.put(1, Variant(9)), S_OK);
    SafeArray back;
    ASSERT_EQ(copy.to(back), S_OK);
    EXPECT_EQ(back.at(1), Variant(2)); // the variant kept its own elements

    Variant asDoubles;
    ASSERT_EQ(v.changeType(static_cast<VarType>(VT_ARRAY | VT_R8), asDoubles), S_OK);
    EXPECT_EQ(asDoubles.vt(), VT_ARRAY | VT_R8);

    SafeArray names(VT_VARIANT, 0, 2);
    ASSERT_EQ(names.put(0, Variant("a.avi")), S_OK);
    ASSERT_EQ(names.put(1, Variant(SafeArray(VT_I4, 0, 1))), S_OK); // arrays of arrays
    EXPECT_TRUE(names.at(1).isArray());
}

TEST(Variant, ReferencesWriteThroughToTheCallersVariable) {
    Variant any, typed(int16_t(3));
    const Variant r1 = Variant::ref(any);
    // Making a typed reference changes the target itself: the 16-bit 3 in typed becomes a 32-bit 3
    // before any write.
    const Variant r2 = Variant::ref(typed, VT_I4);
    EXPECT_EQ(typed, Variant(3)); // converted to the reference's type
    EXPECT_EQ(r2.toInt32(), 3);   // reading a reference reads its target
    ASSERT_EQ(r1.setReferenced(Variant("text")), S_OK);
    EXPECT_EQ(any, Variant("text"));
    // The value is converted to the reference's VT_I4 on the way in, so 7.6 arrives as 8.
    ASSERT_EQ(r2.setReferenced(Variant(7.6)), S_OK);
    EXPECT_EQ(typed, Variant(8));
    EXPECT_EQ(r2.setReferenced(Variant("x")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(typed, Variant(8));
    // A variant that is not a reference has no target to write to, and the call says so instead of
    // replacing its own value.
    EXPECT_EQ(Variant(1).setReferenced(Variant(2)), E_INVALIDARG);
}

} // namespace
