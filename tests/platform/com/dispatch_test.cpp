/*
 * Checks the table-driven automation layer by calling one small object, Sheet, from outside. Each
 * test holds the object as a plain IDispatch and names its members by text or number, so a call
 * passes through the table, has its arguments converted to the member's parameter types, and
 * brings its result back in a Variant. Errors thrown by a member have to arrive as HRESULTs, not
 * as exceptions. Values stored by one call are read by later ones, so the order of calls within a
 * test matters.
 */
#include "platform/com/dispatch.h"
#include "platform/com/picture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace com;

// A small automation object: a property, a property with an argument, methods, an out argument.
class Sheet final : public Dispatchable<Sheet, IDispatch> {
public:
    // Entries may be member functions or lambdas that take the object first; their parameter types
    // decide what the arguments are converted to. A property given no setter, such as Count, is
    // read-only.
    static const DispatchTable<Sheet>& dispatchTable() {
        using T = DispatchTable<Sheet>;
        static const T table{
            T::property("Title", 1, &Sheet::title, &Sheet::setTitle),
            T::property("Value", 2, &Sheet::value, &Sheet::setValue),
            T::method("Sum", 3,
                      [](Sheet& s, int32_t from, int32_t to) {
                          double r = 0;
                          // Both ends are included, and a cell outside the sheet makes value()
                          // throw, which ends the sum with that error.
                          for (int32_t i = from; i <= to; ++i)
                              r += s.value(i);
                          return r;
                      }),
            T::method("Bounds", 4, &Sheet::bounds),
            T::method("Fail", 5, [](Sheet&) -> int32_t { throw Error(E_INVALIDARG, "no"); }),
            T::property("Count", 6, [](Sheet& s) { return static_cast<int32_t>(s.m_cells.size()); }),
            T::method("Picture", 7,
                      [](Sheet&, int32_t w) { return createPicture(QImage(w, 2, QImage::Format_RGB32)); }),
        };
        return table;
    }

    QString title() const { return m_title; }
    void setTitle(const QString& t) { m_title = t; }
    double value(int32_t i) const {
        if (i < 0 || i >= static_cast<int32_t>(m_cells.size()))
            throw Error(DISP_E_BADINDEX, "index");
        return m_cells[static_cast<size_t>(i)];
    }
    void setValue(int32_t i, double v) {
        // Refused before the casts to size_t below, where a negative index would turn into a huge
        // one.
        if (i < 0)
            throw Error(DISP_E_BADINDEX);
        // Writing past the end grows the sheet with zeros: index 2 on an empty sheet gives three
        // cells, 0, 0 and the new value.
        if (i >= static_cast<int32_t>(m_cells.size()))
            m_cells.resize(static_cast<size_t>(i) + 1);
        m_cells[static_cast<size_t>(i)] = v;
    }
    // The results go out through the caller's references. An empty sheet returns false and leaves
    // both untouched; if the first can't be written, the second isn't tried.
    bool bounds(const Variant& lo, const Variant& hi) {
        if (m_cells.empty())
            return false;
        return SUCCEEDED(lo.setReferenced(int32_t(0))) &&
               SUCCEEDED(hi.setReferenced(static_cast<int32_t>(m_cells.size()) - 1));
    }

private:
    QString m_title;
    std::vector<double> m_cells;
};

TEST(Dispatch, NamesAreLookedUpCaseInsensitively) {
    Ptr<IDispatch> d = make<Sheet>();
    DispId id = 0;
    EXPECT_EQ(idOfName(d.get(), "title", id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(idOfName(d.get(), "VALUE", id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(idOfName(d.get(), "Nope", id), DISP_E_UNKNOWNNAME);
    // A failed lookup overwrites the id, so the 2 from the lookup before can't be used by mistake.
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST(Dispatch, PropertiesWithAndWithoutArgumentsMethodsAndOutArguments) {
    Ptr<IDispatch> d = make<Sheet>();
    ASSERT_EQ(putProperty(d.get(), 1, Variant("Run 1")), S_OK);
    Variant r;
    ASSERT_EQ(getProperty(d.get(), 1, r), S_OK);
    EXPECT_EQ(r, Variant("Run 1"));

    // Value(index) = v, with the index converted from text and the value from an integer.
    ASSERT_EQ(putProperty(d.get(), 2, Variant(int32_t(7)), {{Variant("2")}}), S_OK);
    ASSERT_EQ(getProperty(d.get(), 2, r, {Variant(int16_t(2))}), S_OK);
    EXPECT_EQ(r, Variant(7.0));
    // The write to index 2 left the cells 0, 0, 7, so the sum from 0 to 2 is 7.
    ASSERT_EQ(callMethod(d.get(), 3, {Variant(0), Variant(2)}, &r), S_OK);
    EXPECT_EQ(r, Variant(7.0));

    Variant lo, hi;
    // Three cells give the bounds 0 and 2. The first reference takes the int32_t as written, the
    // second asks for VT_I2 and gets it converted.
    ASSERT_EQ(callMethod(d.get(), 4, {Variant::ref(lo), Variant::ref(hi, VT_I2)}, &r), S_OK);
    EXPECT_EQ(r, Variant(true));
    EXPECT_EQ(lo, Variant(int32_t(0)));
    EXPECT_EQ(hi, Variant(int16_t(2))); // a typed reference keeps its type

    ASSERT_EQ(callMethod(d.get(), 7, {Variant(3)}, &r), S_OK);
    EXPECT_EQ(pictureImage(r.get<Ptr<IUnknown>>().get()).width(), 3);
}

TEST(Dispatch, FailuresComeBackAsHresults) {
    Ptr<IDispatch> d = make<Sheet>();
    Variant r;
    struct Case {
        DispId id;
        uint16_t flags;
        std::vector<Variant> args;
        HRESULT expected;
    };
    // The sheet is still empty here, so reading Value(5) passes the conversion and fails inside
    // the member; "x" fails earlier, as it is no number.
    const std::vector<Case> cases{
        {99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {6, DISPATCH_PROPERTYPUT, {Variant(1)}, DISP_E_MEMBERNOTFOUND}, // read-only
        {3, DISPATCH_METHOD, {Variant(1)}, DISP_E_BADPARAMCOUNT},
        {3, DISPATCH_METHOD, {Variant("x"), Variant(1)}, DISP_E_TYPEMISMATCH},
        {2, DISPATCH_PROPERTYGET, {Variant(5)}, DISP_E_BADINDEX}, // thrown by the member
        {5, DISPATCH_METHOD, {}, E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d->Invoke(c.id, c.flags, c.args, &r, nullptr), c.expected) << c.id;

    // With an ExcepInfo to fill, the same failing call returns the general DISP_E_EXCEPTION and
    // puts the member's own code and text in the structure; with null, as above, the member's code
    // is the result itself.
    ExcepInfo info;
    EXPECT_EQ(d->Invoke(5, DISPATCH_METHOD, {}, &r, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_INVALIDARG);
    EXPECT_EQ(info.description, "no");
}

} // namespace
