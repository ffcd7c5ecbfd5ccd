/*
 * Checks the language file compiler from both sides: the compile() function in this process, and
 * the built tool as a separate program. Good input is compiled and parsed again with vxlang's own
 * reader, so the writer and the reader are held to the same format. Bad input must give an empty
 * image and an error that names the line. The tool test works in the hermetic root and compares
 * the output file before and after a failed run.
 */
#include "lang/nlsfile.h"
#include "tests/support/hermetic.h"
#include "tools/nlsc/nlsc.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A parse failure is recorded but does not stop the test; the caller's check on the table size
// does that.
vxlang::Table read(const QByteArray& image, std::string_view prefix = "COM_") {
    vxlang::Table t;
    EXPECT_EQ(vxlang::parseNls(
                  {reinterpret_cast<const unsigned char*>(image.constData()), std::size_t(image.size())},
                  prefix, t),
              vxlang::ReadOk);
    return t;
}

// The input mixes both line endings and both comment signs. Its sections come as 30004, 40000, 0
// and must come out as 40000, 0, 30004, because a section above 32767 counts as negative. Within
// 30004, id 0 moves ahead of id 10.
TEST(Nlsc, CompilesSortedBySignedKeyWithTextsAsWritten) {
    const nlsc::Result r = nlsc::compile("# comment\r\n"
                                         "tag=COM_\r\n"
                                         "[30004]\r\n"
                                         "10=Fehler\r\n"
                                         "0= Zeile\\nzwei|x \r\n"
                                         "; another comment\n"
                                         "[40000]\n"
                                         "1=negativ\n"
                                         "[0]\n"
                                         "2=\n");
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.nls.left(16), QByteArray("VEXALANG\x64\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(r.nls.mid(16, 4), QByteArray("COM_"));
    const vxlang::Table t = read(r.nls);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].key, vxlang::makeKey(40000, 1));
    EXPECT_EQ(t[1].key, vxlang::makeKey(0, 2));
    EXPECT_EQ(t[1].text, "");
    // Spaces at both ends survive, and the backslash and n stay two characters; only the line
    // ending is removed.
    EXPECT_EQ(t[2].text, " Zeile\\nzwei|x ");
    EXPECT_EQ(t[3].text, "Fehler");
}

TEST(Nlsc, RejectsWhatTheFileCannotHold) {
    const struct {
        QByteArray text;
        const char* error;
    } cases[] = {
        {"1=x\n[1]\n", "line 1: only one tag"},
        {"tag=COM\n", "line 1: the tag has exactly four"},
        {"tag=COM_\n[65536]\n", "line 2: a section"},
        {"tag=COM_\n[1\n", "line 2: a section"},
        {"tag=COM_\n[1]\nx=y\n", "line 3: an id"},
        {"tag=COM_\n[1]\n70000=y\n", "line 3: an id"},
        {"tag=COM_\n[1]\nnothing\n", "line 3: expected id=text"},
        {"tag=COM_\n[1]\n1=a\n1=b\n", "line 4: section 1 id 1 is given twice"},
        {"tag=COM_\n[1]\n1=" + QByteArray(1000, 'x') + "\n", "line 3: the text is longer"},
        {"tag=COM_\n[1]\n1=\xC3\n", "line 3: the text is not valid UTF-8"},
        {"# nothing\n", "no tag"},
    };
    for (const auto& c : cases) {
        const nlsc::Result r = nlsc::compile(c.text);
        EXPECT_TRUE(r.nls.isEmpty()) << c.error;
        // Each expected text is just the start of the message, so the wording after it may change.
        EXPECT_TRUE(r.error.startsWith(QLatin1String(c.error))) << r.error.toStdString();
    }
    QByteArray many = "tag=COM_\n[1]\n";
    // The loop includes kMaxEntries itself and so writes one entry too many. The ids differ, which
    // leaves the count as the reason to refuse.
    for (int i = 0; i <= vxlang::kMaxEntries; ++i)
        many += QByteArray::number(i) + "=x\n";
    EXPECT_TRUE(nlsc::compile(many).error.contains(QLatin1String("more than 5000")));
}

TEST(Nlsc, ToolLeavesTheOutputAloneOnError) {
    const QString dir = testsupport::hermeticRoot();
    QFile bad(dir + QStringLiteral("/bad.txt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The mistake is in the last line, after entries that are valid by themselves.
    bad.write("tag=COM_\n[1]\n1=a\n1=b\n");
    bad.close();
    QFile out(dir + QStringLiteral("/out.NLS"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("previous");
    out.close();

    QProcess p;
    p.start(QStringLiteral(NLSC_EXE), {bad.fileName(), out.fileName()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("line 4"));
    // Opened afresh to see what is on disk after the tool has ended.
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("previous"));
}

} // namespace
