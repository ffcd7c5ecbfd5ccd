#include "app/services/guard.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/qtmsgbox.h"
#include "tests/support/msgrecorder.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(Msg, ErrMsgWithoutPendingErrorHasTwoLines) {
    testsupport::ScopedMsgRecorder rec;
    M_Msg::errMsg("MMain.dir_init()");
    M_Msg::errMsg("CVw.Let.Selected()", "m_Idx = 3");
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_EQ(rec->boxes[0].text, "ERROR\r\nMMain.dir_init()");
    EXPECT_EQ(rec->boxes[0].style, 16);
    EXPECT_EQ(rec->boxes[0].title, "Velmora");
    EXPECT_EQ(rec->boxes[1].text, "ERROR\r\nCVw.Let.Selected(): m_Idx = 3");
}

TEST(Msg, GuardReportsPendingErrorAndReturnsDefault) {
    testsupport::ScopedMsgRecorder rec;
    const int r = svc::guardX(
        "M_Test.routine()", [] { return QStringLiteral("idx = 4"); },
        []() -> int { svc::raise(9, "Subscript out of range", "VBA"); }, -7);
    EXPECT_EQ(r, -7);
    ASSERT_EQ(rec->boxes.size(), 1u);
    const QStringList lines = rec->boxes[0].text.split("\r\n");
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "ERROR");
    EXPECT_EQ(lines[1], "M_Test.routine(): idx = 4");
    EXPECT_EQ(lines[2], "Source: VBA");
    EXPECT_EQ(lines[3], "Number: 9");
    EXPECT_EQ(lines[4], "Description: Subscript out of range");
    EXPECT_TRUE(lines[5].startsWith("LastDllError: "));
    EXPECT_EQ(win::err().number, 0); // cleared after the report
}

TEST(Msg, GuardTurnsStdExceptionsIntoErrors) {
    testsupport::ScopedMsgRecorder rec;
    EXPECT_FALSE(svc::guard("M_Test.alloc()", []() -> bool { throw std::bad_alloc(); }));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.contains("Number: 7"));
}

TEST(Msg, MsgUsrFillsEmptyTitleOnly) {
    testsupport::ScopedMsgRecorder rec;
    rec->answers = {6, 7};
    QString title;
    EXPECT_EQ(M_Msg::msgUsr("Do it?", 52, title), 6);
    EXPECT_EQ(title, "Velmora");
    QString own = "Mine";
    EXPECT_EQ(M_Msg::msgUsr("Again?", 52, own), 7);
    EXPECT_EQ(own, "Mine");
    EXPECT_EQ(rec->boxes[0].title, "Velmora");
    EXPECT_EQ(rec->boxes[1].title, "Mine");
}

TEST(Msg, MsgUsrThatFailsReportsAndAnswersZero) {
    struct Throwing final : win::MessageBoxPresenter {
        int calls = 0;
        int32_t show(const QString& text, int32_t, const QString&) override {
            if (++calls == 1)
                throw std::runtime_error("no display");
            last = text;
            return 1;
        }
        QString last;
    };
    auto p = std::make_unique<Throwing>();
    Throwing* raw = p.get();
    auto prev = win::setMessageBoxPresenter(std::move(p));
    EXPECT_EQ(M_Msg::msgUsr("x", 0), 0);
    EXPECT_TRUE(raw->last.startsWith("ERROR\r\nM_Msg.msgUsr()\r\nSource: "));
    win::setMessageBoxPresenter(std::move(prev));
}

TEST(Msg, ErrMsgUsrAddsTranslatedDetailsOnlyWhenPending) {
    testsupport::ScopedMsgRecorder rec;
    MRc::Init();
    M_Rc::rcOffset = 4000;
    QString msg = "Cannot open", title;
    M_Msg::errMsgUsr(msg, 48, title);
    EXPECT_EQ(msg, "Cannot open");
    win::err() = {53, "VxAVI", "File not found", 0};
    M_Msg::errMsgUsr(msg, 48, title);
    win::err().clear();
    EXPECT_EQ(msg,
              "Cannot open\r\nError source:VxAVI\r\nError number:53\r\nError description:File not found\r\n");
    EXPECT_EQ(rec->boxes.back().text, msg);
    EXPECT_EQ(rec->boxes.back().style, 48);
}

TEST(QtMsgBox, WithoutAScreenABoxGoesToStandardErrorAndAnswersItsDefaultButton) {
    ASSERT_FALSE(svc::QtMessageBoxPresenter::hasScreen()); // the tests run offscreen
    struct Case {
        int32_t style;
        int32_t answer;
    } const cases[] = {
        {win::MB_ICONERROR, win::IDOK},
        {win::MB_ICONEXCLAMATION | win::MB_YESNO, win::IDYES},
        {win::MB_YESNO | win::MB_DEFBUTTON2, win::IDNO},
        {win::MB_OKCANCEL | win::MB_DEFBUTTON2, win::IDCANCEL},
        {win::MB_YESNOCANCEL | win::MB_DEFBUTTON3, win::IDCANCEL},
    };
    svc::QtMessageBoxPresenter presenter;
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const int32_t answer =
            presenter.show(QStringLiteral("Line one\r\nline two"), c.style, QStringLiteral("Velmora"));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.style;
        EXPECT_NE(err.find("[Velmora] Line one\r\nline two\n"), std::string::npos) << err;
    }
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A box opens centred on the window it belongs to: the open modal window, else the active one.
TEST(QtMsgBox, ABoxBelongsToTheModalOrActiveWindow) {
    QWidget main;
    main.resize(400, 300);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &main; }));
    EXPECT_EQ(svc::QtMessageBoxPresenter::owner(), &main);
    QWidget tool(&main, Qt::Tool);
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &tool; }));
    EXPECT_EQ(svc::QtMessageBoxPresenter::owner(), &tool);
    QDialog modal(&main);
    modal.open();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == &modal; }));
    EXPECT_EQ(svc::QtMessageBoxPresenter::owner(), &modal);
    modal.close();
}

// A box is at least as wide as its title bar needs: the title's text in the title font and, beside
// it, the bar's window icon and buttons (the Chinese box of a short message was 139 pixels wide and
// its title bar showed "V...ra"). A text wider than that keeps the box's own width.
TEST(QtMsgBox, ABoxIsAtLeastAsWideAsItsTitle) {
    const struct {
        const char* name;
        int32_t rcOffset;
        int32_t id;
        int32_t style;
        QString title;
    } cases[] = {
        {"Chinese, cannot read the track", 12000, 3341, win::MB_ICONEXCLAMATION, QStringLiteral("Velmora")},
        {"Chinese, no track", 12000, 3245, win::MB_OK, QStringLiteral("Velmora")},
        {"English, no track", 4000, 3245, win::MB_OK, QStringLiteral("Velmora")},
        {"German, a question", 0, 3249, win::MB_ICONQUESTION | win::MB_YESNO, QStringLiteral("Velmora")},
        {"Chinese, a long title", 12000, 3341, win::MB_ICONEXCLAMATION,
         QStringLiteral("Velmora - 无法读取音轨 - C:/Videos/Sprung 2024-05-17.avi")},
        {"French, a long title", 16000, 3245, win::MB_OK,
         QStringLiteral("Velmora - Impossible de lire la piste audio du fichier")},
    };
    const QFontMetrics fm(svc::QtMessageBoxPresenter::titleFont());
    const int before = M_Rc::rcOffset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        M_Rc::rcOffset = c.rcOffset;
        const std::unique_ptr<QMessageBox> box(svc::QtMessageBoxPresenter::newBox(nullptr));
        svc::QtMessageBoxPresenter::build(*box, M_Rc::getRcStr(c.id), c.style, c.title);
        box->show();
        QCoreApplication::processEvents();
        // The title's text, and at least a window icon and three buttons a line of the font wide;
        // also after the layout request a window system sends after the first showing, on which Qt
        // sizes the box again.
        for (const char* when : {"shown", "laid out again"}) {
            EXPECT_GE(box->width(), fm.horizontalAdvance(c.title) + 4 * fm.height())
                << when << ": " << box->width() << " for " << fm.horizontalAdvance(c.title);
            QEvent again(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(box.get(), &again);
        }
        // The text and the buttons still have their room.
        EXPECT_GE(box->height(), box->layout()->totalMinimumSize().height());
        box->close();
    }
    M_Rc::rcOffset = before;
    // A text wider than its title: the box is as the text makes it.
    const QString text =
        QStringLiteral("A sentence much longer than the title of its box, and so the box is wide.");
    QMessageBox plain;
    plain.setWindowTitle(QStringLiteral("Velmora"));
    plain.setText(text);
    plain.setStandardButtons(QMessageBox::Ok);
    plain.setDefaultButton(QMessageBox::Ok);
    plain.show();
    const std::unique_ptr<QMessageBox> built(svc::QtMessageBoxPresenter::newBox(nullptr));
    svc::QtMessageBoxPresenter::build(*built, text, win::MB_OK, QStringLiteral("Velmora"));
    built->show();
    QCoreApplication::processEvents();
    EXPECT_GT(plain.width(), svc::QtMessageBoxPresenter::titleWidth(QStringLiteral("Velmora")));
    EXPECT_EQ(built->size(), plain.size());
}

} // namespace

namespace {

// A box is never smaller than its own size hint, however it is laid out again and how often: a box
// still at (or put back to) Qt's first 100 x 30 when a language change came (the Chinese UI's
// translator sends one to every window) was once pinned at its title's width and 30 pixels high, an
// empty window without its text and buttons.
TEST(QtMsgBox, ABoxIsNeverSmallerThanItsSizeHint) {
    const struct {
        const char* name;
        int32_t rcOffset;
        int32_t id;
        int32_t style;
    } texts[] = {
        {"English, no track", 4000, 3245, win::MB_OK},
        {"Chinese, cannot read the track", 12000, 3341, win::MB_ICONEXCLAMATION},
        {"German, a question", 0, 3249, win::MB_ICONQUESTION | win::MB_YESNO},
    };
    const struct {
        const char* name;
        QEvent::Type type;
    } events[] = {
        {"language change", QEvent::LanguageChange},
        {"layout request", QEvent::LayoutRequest},
        {"font change", QEvent::FontChange},
        {"style change", QEvent::StyleChange},
    };
    const QString longText = QStringLiteral(
        "A sentence long enough to be wrapped over several lines by the box, so that its height depends "
        "on its width, as the longer messages of the program do when they name a file and its folder.");
    const int before = M_Rc::rcOffset;
    for (const auto& t : texts) {
        for (const bool wrapped : {false, true}) {
            M_Rc::rcOffset = t.rcOffset;
            const QString text = wrapped ? longText : M_Rc::getRcStr(t.id);
            for (const auto& e : events) {
                SCOPED_TRACE(std::string(t.name) + (wrapped ? ", wrapped, " : ", ") + e.name);
                const std::unique_ptr<QMessageBox> box(svc::QtMessageBoxPresenter::newBox(nullptr));
                svc::QtMessageBoxPresenter::build(*box, text, t.style, QStringLiteral("Velmora"));
                box->show();
                QCoreApplication::processEvents();
                for (int round = 0; round < 3; ++round) {
                    // Back at Qt's first size, as a window system or a driver may put it.
                    box->setMinimumSize(0, 0);
                    box->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                    box->resize(100, 30);
                    QEvent ev(e.type);
                    QCoreApplication::sendEvent(box.get(), &ev);
                    QCoreApplication::processEvents();
                    // A wrapped text's hint is for a width of Qt's choosing: at the box's own width
                    // it needs the height its layout gives for it.
                    const QLayout* l = box->layout();
                    ASSERT_EQ(l->hasHeightForWidth(), wrapped);
                    const QSize hint = box->sizeHint();
                    EXPECT_GE(box->width(), wrapped ? l->totalMinimumSize().width() : hint.width())
                        << "round " << round;
                    EXPECT_GE(box->height(), wrapped ? l->totalHeightForWidth(box->width()) : hint.height())
                        << "round " << round;
                    EXPECT_GE(box->width(),
                              svc::QtMessageBoxPresenter::titleWidth(QStringLiteral("Velmora")));
                }
                box->close();
            }
        }
    }
    M_Rc::rcOffset = before;
}

} // namespace
