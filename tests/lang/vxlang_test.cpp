/*
 * Loads a private copy of the language library with dlopen and drives it through its exported C
 * functions, as a program using it would. Most tests write small binary language files next to
 * that copy, open them through a handle, and compare the texts, return codes and recorded message
 * boxes with what the format and the handle rules demand; others use the real COM_ files or a
 * plain menu. The copy is loaded once, and its table of 1000 handle slots is shared by every test
 * in the process, so each test has to free what it takes. Fixtures must be written before the
 * handle that reads them is opened.
 */
#include "lang/vxlang.h"
#include "platform/win/privateprofile.h"
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtEndian>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The library as the view control gets it: a copy loaded from a folder of our own, so that fixture
// files can stand next to it.
struct Lib {
    // These pointers take their types from the header's declarations, so a changed signature there
    // shows up as a compile error at the calls here.
    decltype(&vexaSetLanguage) setLanguage;
    decltype(&vexaFreeLanguage) freeLanguage;
    decltype(&vexaGetNLSString) getNLSString;
    decltype(&vexaFormatNLSString) formatNLSString;
    decltype(&vexaGetString) getString;
    decltype(&vexaTranslateDialog) translateDialog;
    decltype(&vexaTranslateMenu) translateMenu;
    decltype(&vexaPrettyMenu) prettyMenu;
    const void* module; // an address inside the loaded copy
    // The folder where the library looks for its language files; writeFixture() puts the test
    // files here.
    QString dir;
    QString file;
    // The ini file the library writes to while it is being loaded; the last test reads it.
    QString checkLog;
};

// F is deduced from the field that receives the address, so the cast follows the header's type. A
// missing export aborts the whole run, because later tests would otherwise call through a null
// pointer.
template <class F> void resolve(void* h, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(h, name));
    if (!f) {
        ADD_FAILURE() << "missing export " << name;
        std::abort();
    }
}

// The static local runs the setup once, on the first call from any test, and the copy is never
// unloaded. Language slots taken by one test are therefore seen by the next.
const Lib& lib() {
    static const Lib l = [] {
        Lib l{};
        l.dir = testsupport::hermeticRoot() + QStringLiteral("/module");
        QDir().mkpath(l.dir);
        l.file = l.dir + QStringLiteral("/libVxLang.so");
        QFile::copy(QStringLiteral(VXLANG_FILE), l.file);
        for (const char* lang : {"DEU", "ENU", "PTG", "CHS", "FRA", "ESP"})
            QFile::copy(QStringLiteral(NLS_DIR "/COM_%1.NLS").arg(QLatin1String(lang)),
                        l.dir + QStringLiteral("/COM_%1.NLS").arg(QLatin1String(lang)));
        l.checkLog = testsupport::hermeticRoot() + QStringLiteral("/checklog.ini");
        // Must be set before dlopen: the library writes its log line during loading, so a later
        // value would come too late for the CheckLog test.
        win::reg::setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\VEXA\\Components"),
                           QStringLiteral("CheckLog"), l.checkLog);
        // RTLD_NOW makes an unresolved symbol fail here with a message rather than at some later
        // call. RTLD_LOCAL keeps the copy's symbols out of the global scope, so they are reached
        // through dlsym on this handle.
        void* h = dlopen(QFile::encodeName(l.file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            ADD_FAILURE() << dlerror();
            std::abort();
        }
        resolve(h, "vexaSetLanguage", l.setLanguage);
        resolve(h, "vexaFreeLanguage", l.freeLanguage);
        resolve(h, "vexaGetNLSString", l.getNLSString);
        resolve(h, "vexaFormatNLSString", l.formatNLSString);
        resolve(h, "vexaGetString", l.getString);
        resolve(h, "vexaTranslateDialog", l.translateDialog);
        resolve(h, "vexaTranslateMenu", l.translateMenu);
        resolve(h, "vexaPrettyMenu", l.prettyMenu);
        // Any address inside the copy would do; a function's address is at hand. Passed as the
        // module, it leads the library to this copy's folder, as the path in the error box test
        // shows.
        l.module = reinterpret_cast<const void*>(l.setLanguage);
        return l;
    }();
    return l;
}

// A handle that is freed at the end of the test.
class Handle {
public:
    // Index -1 asks for a free slot. A failed load is not reported here but leaves a negative code
    // in m_h, which is why the tests check the handle with ASSERT_GE before using it.
    Handle(int32_t lcid, const char* prefix, int32_t index = -1)
        : m_h(lib().setLanguage(index, lib().module, lcid, prefix)) {}
    ~Handle() { lib().freeLanguage(m_h); }
    // A copy would free the same slot twice, and by the second time the slot could already belong
    // to another handle.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Lets a Handle stand wherever the library wants the plain number, and in sums such as first +
    // 1.
    operator int32_t() const { return m_h; }
    // Copies the text at once, so the result does not depend on how long the library keeps its
    // pointer valid. It relies on a missing entry giving an empty string and not null.
    std::string text(int32_t section, int32_t id) const { return lib().getNLSString(m_h, section, id); }

private:
    int32_t m_h;
};

// One entry of a language file. Section and id must each fit in 16 bits, as they are packed into
// one key; the text is given without its terminating NUL.
struct Text {
    int32_t section;
    int32_t id;
    QByteArray text;
};

// Writes little-endian on any host, which is the byte order of the file format.
void put32(QByteArray& b, uint32_t v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// A file image with the entries in the given order (a test decides whether they are sorted).
QByteArray nlsImage(const char* tag, const std::vector<Text>& entries) {
    // The header takes 68 bytes: magic at 0, version 100 at 8, a zero word at 12, the module tag
    // at 16, eleven zero words from 20, and the entry count at 64. The malformed-file test patches
    // these offsets directly, so a change here must be carried over there. The tag must have at
    // least four characters.
    QByteArray b("VEXALANG");
    put32(b, 100);
    put32(b, 0);
    b.append(tag, 4);
    for (int i = 0; i < 11; ++i)
        put32(b, 0);
    put32(b, uint32_t(entries.size()));
    for (const Text& e : entries) {
        // The section goes in the high half and the id in the low half: {5, 1} becomes 0x00050001
        // and {32768, 1} becomes 0x80000001, which is negative when read as signed. The cast comes
        // before the shift so that large sections do not overflow a signed int.
        put32(b, uint32_t(e.section) << 16 | uint32_t(e.id));
        // The stored length includes the NUL: "abc" is written with length 4.
        put32(b, uint32_t(e.text.size() + 1));
        b.append(e.text).append('\0');
    }
    return b;
}

// Opening for writing truncates, so several tests may write the same name. The assertions end only
// this helper, not the calling test; the test then stops at its own check of the handle.
void writeFixture(const QString& name, const QByteArray& bytes) {
    QFile f(lib().dir + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

constexpr int32_t kGerman = 1031, kEnglish = 1033;

TEST(VxLangFile, ModuleTagMustMatchThePrefix) {
    writeFixture(QStringLiteral("TGA_ENU.NLS"), nlsImage("TGA_", {{1, 1, "enu"}}));
    writeFixture(QStringLiteral("TGA_DEU.NLS"), nlsImage("TGA_", {{1, 1, "deu"}}));
    // The English file carries a foreign tag, so the request for English has to pass over it and
    // end at the German file. The TGA_ pair is the counterpart, where the English file is taken.
    writeFixture(QStringLiteral("TGB_ENU.NLS"), nlsImage("XXX_", {{1, 1, "enu"}}));
    writeFixture(QStringLiteral("TGB_DEU.NLS"), nlsImage("TGB_", {{1, 1, "deu"}}));
    Handle a(kEnglish, "TGA_");
    ASSERT_GE(a, 0);
    EXPECT_EQ(a.text(1, 1), "enu");
    Handle b(kEnglish, "TGB_");
    ASSERT_GE(b, 0);
    EXPECT_EQ(b.text(1, 1), "deu");
}

TEST(VxLangFile, LocaleFileThenGermanWithoutABox) {
    // There is deliberately no LOC_ENU.NLS: English, like the unknown locale 99999, has to fall
    // back to the German file.
    writeFixture(QStringLiteral("LOC_DEU.NLS"), nlsImage("LOC_", {{1, 1, "deu"}}));
    writeFixture(QStringLiteral("LOC_FRA.NLS"), nlsImage("LOC_", {{1, 1, "fra"}}));
    // The test main fails any message box that is not recorded.
    for (auto [lcid, expected] : std::vector<std::pair<int32_t, std::string>>{
             {kGerman, "deu"}, {1036, "fra"}, {kEnglish, "deu"}, {99999, "deu"}}) {
        Handle h(lcid, "LOC_");
        ASSERT_GE(h, 0) << lcid;
        EXPECT_EQ(h.text(1, 1), expected) << lcid;
    }
}

TEST(VxLangFile, NoReadableFileShowsTheBoxAndGivesTheSlotBack) {
    writeFixture(QStringLiteral("LOC_DEU.NLS"), nlsImage("LOC_", {{1, 1, "deu"}}));
    testsupport::ScopedMsgRecorder rec;
    Handle first(kGerman, "LOC_");
    ASSERT_GE(first, 0);
    // Neither an English nor a German file exists for this prefix, so the load fails with -3.
    EXPECT_EQ(lib().setLanguage(-1, lib().module, kEnglish, "NONE"), -3);
    ASSERT_EQ(rec->boxes.size(), 1u);
    // The box names the German file although English was asked for, since that is the last one
    // tried.
    EXPECT_EQ(rec->boxes[0].text,
              QStringLiteral("Cannot read language file ") + lib().dir + QStringLiteral("/NONEDEU.NLS"));
    EXPECT_EQ(rec->boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(rec->boxes[0].style, win::MB_OK);
    Handle next(kGerman, "LOC_");
    // Had the failed call kept its slot, this handle would be first + 2.
    EXPECT_EQ(next, first + 1);
}

// Slots run from 0 to 999 and the lowest free one is handed out. The expected numbers hold only if
// no earlier test has left a handle open.
TEST(VxLangHandles, ThousandSlotsThenMinusOne) {
    writeFixture(QStringLiteral("LOC_DEU.NLS"), nlsImage("LOC_", {{1, 1, "deu"}}));
    std::vector<int32_t> taken;
    for (int i = 0; i < 1000; ++i)
        taken.push_back(lib().setLanguage(-1, lib().module, kGerman, "LOC_"));
    EXPECT_EQ(taken.front(), 0);
    EXPECT_EQ(taken.back(), 999);
    EXPECT_EQ(lib().setLanguage(-1, lib().module, kGerman, "LOC_"), -1);
    lib().freeLanguage(500);
    lib().freeLanguage(500); // freeing an empty slot does nothing
    // Slot 500 is the only free one, so it must come back. That also makes the list in taken
    // correct again for the loop that frees everything.
    EXPECT_EQ(lib().setLanguage(-1, lib().module, kGerman, "LOC_"), 500);
    for (int32_t h : taken)
        lib().freeLanguage(h);
}

// An index other than -1 replaces the table of a slot already in use and returns the same number.
// An index out of range or an empty slot gives -2.
TEST(VxLangHandles, Reload) {
    writeFixture(QStringLiteral("RLA_DEU.NLS"), nlsImage("RLA_", {{1, 1, "a"}}));
    writeFixture(QStringLiteral("RLB_DEU.NLS"), nlsImage("RLB_", {{1, 1, "b"}}));
    Handle h(kGerman, "RLA_");
    ASSERT_GE(h, 0);
    EXPECT_EQ(lib().setLanguage(1000, lib().module, kGerman, "RLB_"), -2);
    EXPECT_EQ(lib().setLanguage(h + 1, lib().module, kGerman, "RLB_"), -2); // an empty slot
    EXPECT_EQ(lib().setLanguage(h, lib().module, kGerman, "RLB_"), h);
    EXPECT_EQ(h.text(1, 1), "b");

    testsupport::ScopedMsgRecorder rec;
    EXPECT_EQ(lib().setLanguage(h, lib().module, kGerman, "NONE"), -3);
    EXPECT_EQ(rec->boxes.size(), 1u);
    // The handle stays valid with an empty table.
    EXPECT_EQ(h.text(1, 1), "");
    QDialog d;
    // Returns 0 because the handle is still valid, with nothing to translate; an invalid handle
    // would give -1.
    EXPECT_EQ(lib().translateDialog(h, &d, 1), 0);
}

TEST(VxLangLookup, SmallTablesAndSignedKeyOrder) {
    writeFixture(QStringLiteral("ONE_DEU.NLS"), nlsImage("ONE_", {{7, 7, "seven"}}));
    writeFixture(QStringLiteral("NUL_DEU.NLS"), nlsImage("NUL_", {}));
    // Sections from 32768 up are negative keys and stand first.
    writeFixture(QStringLiteral("NEG_DEU.NLS"), nlsImage("NEG_", {{32768, 1, "s32768"},
                                                                  {65535, 7, "s65535"},
                                                                  {0, 0, "zero"},
                                                                  {5, 1, "first"},
                                                                  {5, 1, "second"},
                                                                  {30004, 10, "err"}}));
    Handle one(kGerman, "ONE_"), none(kGerman, "NUL_"), neg(kGerman, "NEG_");
    ASSERT_GE(one, 0);
    ASSERT_GE(none, 0);
    ASSERT_GE(neg, 0);
    // Holds a reference because a Handle cannot be copied. Ids 6 and 8 lie just below and just
    // above the only key of the one-entry table.
    struct Case {
        const Handle& h;
        int32_t section, id;
        std::string expected;
    } cases[] = {
        {one, 7, 7, "seven"}, {one, 7, 6, ""},           {one, 7, 8, ""},           {one, 0, 0, ""},
        {none, 0, 0, ""},     {neg, 32768, 1, "s32768"}, {neg, 65535, 7, "s65535"}, {neg, 0, 0, "zero"},
        {neg, 5, 1, "first"}, {neg, 30004, 10, "err"},   {neg, 32768, 2, ""},       {neg, -1, 7, "s65535"},
    };
    // Section -1 finds the text of section 65535, since both have the same low 16 bits and so the
    // same key.
    for (const Case& c : cases)
        EXPECT_EQ(c.h.text(c.section, c.id), c.expected) << c.section << "/" << c.id;
    // Handles just outside 0 to 999 give an empty string, never null, so callers can use the
    // result unchecked.
    EXPECT_STREQ(lib().getNLSString(-1, 0, 0), "");
    EXPECT_STREQ(lib().getNLSString(1000, 0, 0), "");
}

TEST(VxLangFormat, Placeholders) {
    // The index of each text is its entry id. Only %1 to %4 insert a parameter; other digits
    // vanish with their percent sign, so "x%0y%5z%9" gives "xyz". A percent sign without a digit
    // stays: in "%x%%1" the first two are kept and the final %1 becomes A.
    const std::vector<QByteArray> texts = {"%1-%2-%3-%4", "x%0y%5z%9", "100%", "%x%%1", "%", "a%1"};
    std::vector<Text> entries;
    for (int i = 0; i < int(texts.size()); ++i)
        entries.push_back({1, i, texts[std::size_t(i)]});
    writeFixture(QStringLiteral("FMT_DEU.NLS"), nlsImage("FMT_", entries));
    Handle h(kGerman, "FMT_");
    ASSERT_GE(h, 0);
    const char* expected[] = {"A-B-C-D", "xyz", "100%", "%x%A", "%", "a"};
    for (int i = 0; i < int(texts.size()); ++i) {
        // The last text gets a null parameter, which has to expand to nothing: "a%1" gives "a".
        const char* p1 = i == 5 ? nullptr : "A";
        EXPECT_STREQ(lib().formatNLSString(h, 1, i, p1, "B", "C", "D"), expected[i])
            << texts[std::size_t(i)].data();
    }
    EXPECT_STREQ(lib().formatNLSString(h, 1, 99, "A", "B", "C", "D"), "");
    EXPECT_STREQ(lib().formatNLSString(-1, 1, 0, "A", "B", "C", "D"), "");
}

TEST(VxLangFormat, LongExpansionIsCutInsideTheBuffer) {
    writeFixture(QStringLiteral("LNG_DEU.NLS"), nlsImage("LNG_", {{1, 1, "%1%2%1"}}));
    Handle h(kGerman, "LNG_");
    ASSERT_GE(h, 0);
    std::string umlauts;
    for (int i = 0; i < 900; ++i)
        umlauts += "\xC3\xA4"; // 'ä', two bytes
    const std::string huge(100000, 'x');
    const char* out = lib().formatNLSString(h, 1, 1, umlauts.c_str(), huge.c_str(), nullptr, nullptr);
    const std::string s(out);
    // The 900 umlauts fill 1800 bytes, leaving room for 199 of the x characters. With the
    // terminating NUL that makes 2000 bytes.
    EXPECT_EQ(s.size(), 1999u);
    EXPECT_EQ(s.substr(0, 1800), umlauts);
    out = lib().formatNLSString(h, 1, 1, umlauts.c_str(), "", nullptr, nullptr);
    // Here the second run of umlauts starts at byte 1800. The 199 bytes left hold 99 whole
    // characters, 198 bytes, so the text ends at 1998.
    EXPECT_EQ(std::strlen(out), 1998u); // byte 1999 would split a character
    // Decoding replaces broken sequences with another character, so the bytes survive the round
    // trip only if they are valid UTF-8.
    EXPECT_EQ(QString::fromUtf8(out).toUtf8(), QByteArray(out));
}

TEST(VxLangField, FieldsAndEscapes) {
    struct Case {
        QByteArray text;
        int32_t field;
        int32_t size;
        std::string expected;
    };
    // A backslash does not protect the separator: a\|b|c still splits after the a, and the
    // backslash is dropped. It is dropped as well before an unknown letter and at the end of the
    // text. The size counts the NUL, so "abcdef" with size 4 gives "abc", and a negative field
    // number is taken as field 0.
    const std::vector<Case> cases = {
        {"a|b|c", 2, 100, "c"},     {"a|b|c", 3, 100, ""},    {"a|b\\tx|c", 1, 100, "b\tx"},
        {"a\\|b|c", 0, 100, "a"},   {"a\\|b|c", 1, 100, "b"}, {"x\\ny", 0, 100, "x\ny"},
        {"a\\\\b", 0, 100, "a\\b"}, {"\\q\\", 0, 100, "q"},   {"abcdef", 0, 4, "abc"},
        {"a|b", -1, 100, "a"},      {"abc", 0, 1, ""},
    };
    std::vector<Text> entries;
    for (int i = 0; i < int(cases.size()); ++i)
        entries.push_back({2, i, cases[std::size_t(i)].text});
    writeFixture(QStringLiteral("FLD_DEU.NLS"), nlsImage("FLD_", entries));
    Handle h(kGerman, "FLD_");
    ASSERT_GE(h, 0);
    for (int i = 0; i < int(cases.size()); ++i) {
        const Case& c = cases[std::size_t(i)];
        char buf[100];
        // Filled with a visible character, so that only a NUL written by getString can end the
        // string compared below.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(lib().getString(h, 2, i, c.field, buf, c.size, '|'), 0);
        EXPECT_EQ(std::string(buf), c.expected) << c.text.data() << " field " << c.field;
    }
    char buf[8] = "keep";
    EXPECT_EQ(lib().getString(-1, 2, 0, 0, buf, sizeof buf, '|'), 0);
    EXPECT_STREQ(buf, "keep"); // an invalid handle leaves the buffer alone
    // A missing entry clears the buffer, unlike an invalid handle; both calls return 0, so the
    // return value does not tell them apart.
    EXPECT_EQ(lib().getString(h, 2, 99, 0, buf, sizeof buf, '|'), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(lib().getString(h, 2, 0, 1, buf, sizeof buf, '\0'), 0);
    EXPECT_STREQ(buf, ""); // a NUL separator has no second field
}

TEST(VxLangDialog, TranslatesCaptionAndDirectChildrenWithIds) {
    Handle h(kEnglish, "COM_");
    ASSERT_GE(h, 0);
    QDialog page;
    page.setWindowTitle(QStringLiteral(" "));
    auto* update = new QCheckBox(QStringLiteral("&Bild ständig aktualisieren"), &page);
    // The property links a widget to the entry id within the section passed to translateDialog.
    update->setProperty(VEXA_CTRL_ID_PROPERTY, 209);
    auto* colour = new QPushButton(QStringLiteral("H&intergrundfarbe"), &page);
    colour->setProperty(VEXA_CTRL_ID_PROPERTY, 1005);
    auto* zoom = new QLabel(QStringLiteral("Zoom"), &page); // no id
    auto* unknown = new QLabel(QStringLiteral("keep"), &page);
    unknown->setProperty(VEXA_CTRL_ID_PROPERTY, 4711);
    auto* box = new QWidget(&page);
    // Id 211 does have an entry in this section, so the label keeps its German text only because
    // it sits one level too deep.
    auto* nested = new QLabel(QStringLiteral("Linienbreite"), box);
    nested->setProperty(VEXA_CTRL_ID_PROPERTY, 211);

    EXPECT_EQ(lib().translateDialog(h, &page, 30004), 0);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("General"));
    EXPECT_EQ(update->text(), QStringLiteral("&Update frame continuously"));
    EXPECT_EQ(colour->text(), QStringLiteral("&Background colour"));
    EXPECT_EQ(zoom->text(), QStringLiteral("Zoom"));
    EXPECT_EQ(unknown->text(), QStringLiteral("keep"));
    EXPECT_EQ(nested->text(), QStringLiteral("Linienbreite")); // not a direct child
    EXPECT_EQ(lib().translateDialog(-1, &page, 30004), -1);
}

TEST(VxLangFiles, ViewControlTextsInEveryLanguage) {
    Handle deu(kGerman, "COM_");
    ASSERT_GE(deu, 0);
    // These are the Windows locale ids for the ENU, PTG, CHS, FRA and ESP files that lib() copies
    // next to the library.
    for (int32_t lcid : {1033, 2070, 2052, 1036, 1034}) {
        Handle h(lcid, "COM_");
        ASSERT_GE(h, 0) << lcid;
        for (int32_t id : {0, 10, 11, 12, 209, 211, 224, 1005})
            EXPECT_FALSE(h.text(30004, id).empty()) << lcid << " id " << id;
        EXPECT_NE(h.text(30004, 11), deu.text(30004, 11)) << lcid; // its own file, not the fallback
    }
    EXPECT_EQ(deu.text(30004, 209), "&Bild ständig aktualisieren");
}

TEST(VxLangMenu, PrettyMenuDropsRedundantSeparatorsAndEmptyPopups) {
    QMenu flat;
    flat.addSeparator();
    flat.addAction(QStringLiteral("A"));
    flat.addSeparator();
    flat.addSeparator();
    flat.addAction(QStringLiteral("B"));
    flat.addSeparator();
    // The empty pop-up has to go before the separators are judged: only then is the separator
    // after B the last item and removed as well.
    flat.addMenu(QStringLiteral("empty"));
    lib().prettyMenu(&flat);
    ASSERT_EQ(flat.actions().size(), 3);
    EXPECT_EQ(flat.actions()[0]->text(), QStringLiteral("A"));
    EXPECT_TRUE(flat.actions()[1]->isSeparator());
    EXPECT_EQ(flat.actions()[2]->text(), QStringLiteral("B"));

    // Pop-ups are cleaned first; one left with nothing goes too.
    QMenu menu;
    menu.addSeparator();
    menu.addAction(QStringLiteral("A"));
    menu.addSeparator();
    menu.addSeparator();
    QMenu* sub = menu.addMenu(QStringLiteral("B"));
    sub->addSeparator();
    sub->addAction(QStringLiteral("B1"));
    sub->addSeparator();
    menu.addSeparator();
    QMenu* onlySeparators = menu.addMenu(QStringLiteral("S"));
    onlySeparators->addSeparator();
    menu.addMenu(QStringLiteral("empty"));
    lib().prettyMenu(&menu);
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("A"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("B"));
    ASSERT_EQ(sub->actions().size(), 1);
    EXPECT_EQ(sub->actions()[0]->text(), QStringLiteral("B1"));
    // A null menu must be accepted without effect.
    lib().prettyMenu(nullptr);
}

TEST(VxLangMenu, PopupsNumberedDepthFirstAndCommandsKeepTheirState) {
    // Entries 1 to 3 are meant for the pop-ups, by their running number; 5 and 7 are meant for
    // commands, by their id property. Command 9 has no entry and must keep its text.
    writeFixture(
        QStringLiteral("MNU_DEU.NLS"),
        nlsImage("MNU_",
                 {{3, 1, "One"}, {3, 2, "Two"}, {3, 3, "Three|x"}, {3, 5, "Five|hint"}, {3, 7, "Seven"}}));
    Handle h(kGerman, "MNU_");
    ASSERT_GE(h, 0);
    QMenu menu;
    QMenu* p1 = menu.addMenu(QStringLiteral("p1"));
    // p2 lies inside p1, so it gets number 2 and p3 gets number 3. Numbering level by level would
    // swap the titles of p2 and p3.
    QMenu* p2 = p1->addMenu(QStringLiteral("p2"));
    QAction* seven = p2->addAction(QStringLiteral("seven"));
    seven->setProperty(VEXA_CTRL_ID_PROPERTY, 7);
    QMenu* p3 = menu.addMenu(QStringLiteral("p3"));
    menu.addSeparator();
    QAction* five = menu.addAction(QStringLiteral("five"));
    five->setProperty(VEXA_CTRL_ID_PROPERTY, 5);
    five->setCheckable(true);
    five->setChecked(true);
    five->setEnabled(false);
    QAction* noEntry = menu.addAction(QStringLiteral("nine"));
    noEntry->setProperty(VEXA_CTRL_ID_PROPERTY, 9);

    EXPECT_EQ(lib().translateMenu(h, &menu, 3), 0);
    EXPECT_EQ(p1->title(), QStringLiteral("One"));
    EXPECT_EQ(p2->title(), QStringLiteral("Two"));
    EXPECT_EQ(p3->title(), QStringLiteral("Three|x")); // a pop-up takes the whole text
    EXPECT_EQ(seven->text(), QStringLiteral("Seven"));
    // A command takes only the part before the separator, so "Five|hint" becomes "Five".
    EXPECT_EQ(five->text(), QStringLiteral("Five"));
    EXPECT_TRUE(five->isChecked());
    EXPECT_FALSE(five->isEnabled());
    EXPECT_EQ(noEntry->text(), QStringLiteral("nine"));
    EXPECT_EQ(lib().translateMenu(-1, &menu, 3), -1);
}

// Overwrites the entry count at offset 64. The array is taken by value and data() detaches it, so
// the caller's image stays as it was.
QByteArray withCount(QByteArray b, uint32_t count) {
    qToLittleEndian(count, b.data() + 64);
    return b;
}

TEST(VxLangHostile, MalformedFilesAreRejectedLikeABadHeader) {
    const QByteArray good = nlsImage("HOS_", {{1, 1, "one"}, {1, 2, "two"}});
    // The last byte is the NUL that ends "two".
    QByteArray noNul = good;
    noNul[noNul.size() - 1] = 'x';
    QByteArray longText = nlsImage("HOS_", {{1, 1, QByteArray(1000, 'y')}});
    QByteArray zeroLength = nlsImage("HOS_", {{1, 1, ""}});
    // The first entry starts at 68 with its key, so its length stands at 72 and its text at 76.
    qToLittleEndian(uint32_t(0), zeroLength.data() + 68 + 4);
    QByteArray beyondEnd = nlsImage("HOS_", {{1, 1, "abc"}});
    // Only four bytes of text follow, far fewer than the 50 claimed.
    qToLittleEndian(uint32_t(50), beyondEnd.data() + 68 + 4);
    QByteArray hugeLength = beyondEnd;
    // Added to the text's offset in 32 bits this wraps around: 76 + 0xFFFFFFF0 gives 60, which
    // would pass a plain check against the file size. Read as signed, the length is -16.
    qToLittleEndian(uint32_t(0xFFFFFFF0u), hugeLength.data() + 68 + 4);
    QByteArray badVersion = good;
    qToLittleEndian(uint32_t(101), badVersion.data() + 8);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"three bytes", "VEX"},
        {"wrong magic", QByteArray("VEXALANX") + good.mid(8)},
        {"version 101", badVersion},
        {"other module tag", nlsImage("HOX_", {{1, 1, "one"}})},
        {"header cut", good.left(40)},
        {"count without entries", withCount(nlsImage("HOS_", {}), 1)},
        {"count above 5000", withCount(good, 5001)},
        {"count INT_MAX", withCount(good, INT_MAX)},
        {"fewer entries than counted", withCount(good, 3)},
        {"entry cut after its key", good.left(68 + 4)},
        {"text cut", good.left(good.size() - 2)},
        {"no terminating NUL", noNul},
        {"text of 1001 bytes", longText},
        {"length 0", zeroLength},
        {"length beyond the end", beyondEnd},
        {"length near 4 GB", hugeLength},
        {"keys descending", nlsImage("HOS_", {{1, 2, "two"}, {1, 1, "one"}})},
        {"positive before negative", nlsImage("HOS_", {{1, 1, "one"}, {40000, 1, "neg"}})},
    };
    // Counts on through both tables, so every case gets a file of its own.
    int n = 0;
    for (const auto& c : cases) {
        // The first four characters stay HOS_, matching the tag in the images, so a case is not
        // turned down for its tag unless it is the one with HOX_.
        const QString prefix = QStringLiteral("HOS_%1_").arg(n++);
        writeFixture(prefix + QStringLiteral("DEU.NLS"), c.bytes);
        // A new recorder for each case, so that the count below covers this load alone.
        testsupport::ScopedMsgRecorder rec;
        EXPECT_EQ(lib().setLanguage(-1, lib().module, kEnglish, prefix.toUtf8().constData()), -3) << c.name;
        EXPECT_EQ(rec->boxes.size(), 1u) << c.name;
    }

    // What the format allows: no entries, a negative count, bytes after the last entry, 999-byte texts.
    const struct {
        // Together with the rejected text of 1001 bytes, the 999-byte text sets the limit: with
        // its NUL it is stored as 1000 bytes, the most an entry may have.
        const char* name;
        QByteArray bytes;
    } accepted[] = {
        {"negative count", withCount(good, uint32_t(-5))},
        {"trailing bytes", good + QByteArray(10, '\xFF')},
        {"text of 999 bytes", nlsImage("HOS_", {{1, 1, QByteArray(999, 'y')}})},
    };
    for (const auto& c : accepted) {
        const QString prefix = QStringLiteral("HOS_%1_").arg(n++);
        writeFixture(prefix + QStringLiteral("DEU.NLS"), c.bytes);
        Handle h(kGerman, prefix.toUtf8().constData());
        EXPECT_GE(h, 0) << c.name;
    }
}

TEST(VxLangLog, CheckLogNamesTheProgramAndTheLibrary) {
    const Lib& l = lib(); // loading wrote the line
    // The link gives the full path of the running test program, which is the section name in the
    // log; the library's path is the key.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // The default differs from the expected value, so an absent line cannot pass for a logged 0.
    EXPECT_EQ(win::getPrivateProfileString(program, l.file, QStringLiteral("missing"), l.checkLog),
              QStringLiteral("0"));
}

} // namespace
