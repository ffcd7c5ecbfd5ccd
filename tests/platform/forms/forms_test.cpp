/*
 * Exercises the form runtime: controls are created by ProgID through a form's collection, driven
 * by direct calls or synthetic Qt events, and observed through their signals, their members by
 * name and the error numbers they raise. The helper add creates and casts a control, and errorOf
 * turns a raised error into a number to compare. Removal is deferred, so the lifetime tests look
 * at the state right after Remove and again once pending deletions have run. The component
 * factory, program folder and dialog presenter live outside a form, so a test that replaces one
 * restores or clears it before it ends.
 */
#include "platform/forms/form.h"
#include "platform/forms/fso.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "platform/win/errobject.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/errorof.h"
#include "tests/support/hermetic.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSlider>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using forms::Control;
using forms::Form;

using testsupport::errorOf;

// The null receiver means all objects, and the event type limits the call to deferred deletions,
// so no timer or input event runs as a side effect.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The ProgID decides which class is created; T is only what the result is cast to. A wrong type is
// recorded as a failure and returned as null, because a fatal gtest assertion cannot be used in a
// function that returns a value.
template <class T> T* add(Form& f, const char* progId, const char* name, Control* cont = nullptr) {
    auto* c =
        qobject_cast<T*>(f.controls().Add(QString::fromLatin1(progId), QString::fromLatin1(name), cont));
    EXPECT_NE(c, nullptr) << progId;
    return c;
}

TEST(Forms, CollectionKeepsOrderAndFindsByName) {
    Form f;
    auto* pic = add<forms::PictureBox>(f, "VB.PictureBox", "p");
    auto* lbl = add<forms::Label>(f, "UniToolbox.UniLabel.10", "l", pic);
    add<forms::FormTimer>(f, "VB.Timer", "t");
    ASSERT_EQ(f.controls().Count(), 3);
    QStringList names;
    for (Control* c : f.controls())
        names << c->name();
    EXPECT_EQ(names, QStringList({"p", "l", "t"}));
    EXPECT_EQ(f.controls().find("L"), lbl); // names ignore case
    // The container given to Add also becomes the Qt parent of the new widget.
    EXPECT_EQ(lbl->widget()->parentWidget(), pic->widget());
    EXPECT_EQ(lbl->typeName(), "UniLabel");
    EXPECT_EQ(pic->typeName(), "PictureBox");

    // "P" clashes with the existing "p" because names ignore case. The four calls here must fail
    // without a trace, which is why the count is checked again afterwards.
    EXPECT_EQ(errorOf([&] { f.controls().Add("VB.Label", "P"); }), forms::ErrNameInUse);
    EXPECT_EQ(errorOf([&] { f.controls().Add("No.Such.Thing", "x"); }), forms::ErrInvalidClassString);
    EXPECT_EQ(errorOf([&] { f.controls().Add("VB.Label", "x", lbl); }), forms::ErrNotAContainer);
    EXPECT_EQ(errorOf([&] { f.controls().Remove("nope"); }), forms::ErrControlNotFound);
    EXPECT_EQ(f.controls().Count(), 3);
}

TEST(Forms, UnknownProgIdGoesToTheComponentHook) {
    Form f;
    QStringList asked;
    // The hook captures a local list by reference, so the earlier factory has to be put back
    // before this test returns.
    auto prev = forms::setComponentControlFactory([&](const forms::ControlInit& init) -> Control* {
        asked << init.progId;
        if (init.progId != "VXVVIEW.VXVViewCtrl")
            return nullptr;
        return new forms::PictureBox(init, QStringLiteral("VXVView"));
    });
    Control* c = f.controls().Add("VXVVIEW.VXVViewCtrl", "vw");
    EXPECT_EQ(c->typeName(), "VXVView");
    // The hook returns null for this ProgID, and Add turns that into the same error as for an
    // unknown class. The list of requests shows that the hook was asked all the same.
    EXPECT_EQ(errorOf([&] { f.controls().Add("VXDIA.VXDIACtrl", "dia"); }), forms::ErrInvalidClassString);
    EXPECT_EQ(asked, QStringList({"VXVVIEW.VXVViewCtrl", "VXDIA.VXDIACtrl"}));
    forms::setComponentControlFactory(prev);
}

TEST(Forms, MembersByName) {
    Form f;
    Control* c = f.controls().Add("VB.Label", "lbl");
    c->set("Caption", "Hello");
    c->set("Tag", "1911");
    c->Move(3, 4, 50, 20);
    EXPECT_EQ(c->get("Caption").toString(), "Hello");
    EXPECT_EQ(c->get("Tag").toString(), "1911");
    EXPECT_EQ(c->get("Left").toInt(), 3);
    EXPECT_EQ(c->get("Width").toInt(), 50);
    c->set("Visible", false);
    EXPECT_FALSE(c->get("Visible").toBool());
    EXPECT_EQ(errorOf([&] { c->get("Value"); }), win::ErrNoSuchMember);
    EXPECT_EQ(errorOf([&] { c->set("NoSuch", 1); }), win::ErrNoSuchMember);
    // A different number from the unknown member above: Name is known but cannot be assigned.
    EXPECT_EQ(errorOf([&] { c->set("Name", "x"); }), 383);
    Control* t = f.controls().Add("VB.Timer", "tim");
    EXPECT_FALSE(t->hasMember("Caption"));

    // Members some callers reach by dispatch id.
    Control* chk = f.controls().Add("UniToolboxVB.UniCheck", "chk");
    // Each id is paired with a read by another route: ids 0x68030002 and 5 are written and then
    // read back as ButtonStyle and LargeChange by name, while 9 is read back by id. An id the
    // control does not know raises the same error as an unknown name.
    chk->setByDispId(0x68030002, 1);
    EXPECT_EQ(chk->get("ButtonStyle").toInt(), 1);
    Control* sld = f.controls().Add("MSComctlLib.Slider", "sld");
    sld->setByDispId(5, 1);
    sld->setByDispId(9, 3);
    EXPECT_EQ(sld->get("LargeChange").toInt(), 1);
    EXPECT_EQ(sld->getByDispId(9).toInt(), 3);
    EXPECT_EQ(errorOf([&] { sld->setByDispId(77, 1); }), win::ErrNoSuchMember);
}

TEST(Forms, ControlRemovesItselfInsideItsOwnClick) {
    Form f;
    auto* btn = add<forms::UniButton>(f, "UniToolbox.UniButton.10", "btn");
    // Guarded pointers, so the test can ask whether the control and its widget still exist without
    // touching deleted memory.
    QPointer<Control> watch(btn);
    QPointer<QWidget> widget(btn->widget());
    int clicks = 0;
    QObject::connect(btn, &Control::Click, [&] {
        ++clicks;
        // Deleting the control here would destroy the object whose signal is still being
        // delivered, so Remove may only take it out of the collection and hide it.
        f.controls().Remove("btn");
        // The control lives on until the handler has returned.
        EXPECT_EQ(btn->name(), "btn");
    });
    btn->userClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(f.controls().find("btn"), nullptr);
    EXPECT_TRUE(watch);
    EXPECT_TRUE(widget->isHidden());
    // The name is free at once.
    Control* again = f.controls().Add("UniToolbox.UniButton.10", "btn");
    forms::DoEvents();
    EXPECT_FALSE(watch);
    EXPECT_FALSE(widget);
    // The old control shared this name, so its late destruction must not take the new one out of
    // the collection.
    EXPECT_EQ(f.controls().find("btn"), again);
}

TEST(Forms, RemovingAContainerFirstLeavesItsChildrenSafe) {
    Form f;
    auto* pic = add<forms::PictureBox>(f, "VB.PictureBox", "p");
    Control* lbl = f.controls().Add("VB.Label", "l", pic);
    // Deleting the container's widget also deletes the label's widget through Qt's parent
    // ownership. The label control itself stays in the collection with a null widget: using it
    // raises an error, and it can still be removed.
    f.controls().Remove("p");
    flushDeletes();
    EXPECT_EQ(lbl->widget(), nullptr);
    EXPECT_EQ(errorOf([&] { lbl->set("Caption", "x"); }), win::ErrObjectRequired);
    f.controls().Remove("l");
    flushDeletes();
}

TEST(Forms, MouseEventsCarryButtonShiftAndPosition) {
    Form f;
    auto* pic = add<forms::PictureBox>(f, "VB.PictureBox", "pic");
    pic->Move(0, 0, 100, 50);
    EXPECT_FALSE(pic->visible()); // run-time controls start hidden
    pic->setVisible(true);
    QStringList seen;
    auto log = [&](const char* what) {
        // The returned lambda outlives the call to log, so the text pointer is copied; only the
        // list, which lives in the test, is captured by reference.
        return [&seen, what](int b, int s, float x, float y) {
            seen << QStringLiteral("%1 %2 %3 %4 %5").arg(what).arg(b).arg(s).arg(x).arg(y);
        };
    };
    QObject::connect(pic, &Control::MouseDown, log("down"));
    QObject::connect(pic, &Control::MouseUp, log("up"));
    QObject::connect(pic, &Control::Click, [&] { seen << "click"; });
    auto send = [&](QEvent::Type t, Qt::MouseButton b, Qt::KeyboardModifiers m, QPointF p) {
        // On a release the button is passed as the cause but no longer among those held down, as
        // Qt reports it.
        QMouseEvent ev(t, p, pic->widget()->mapToGlobal(p), b,
                       t == QEvent::MouseButtonRelease ? Qt::NoButton : b, m);
        QCoreApplication::sendEvent(pic->widget(), &ev);
    };
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::ControlModifier, {10.5, 20});
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::ControlModifier, {10.5, 20});
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {3, 4});
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier, {3, 4});
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier, {3, 4});
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier, {300, 4}); // released outside
    // Shift counts 1 and Control 2, so both together give 3; the left button is 1 and the right 2.
    // The right button raises no Click, and neither does a left release at x = 300, outside the
    // 100 pixel wide box, though its MouseUp still arrives.
    EXPECT_EQ(seen, QStringList({"down 2 2 10.5 20", "up 2 2 10.5 20", "down 1 3 3 4", "up 1 0 3 4", "click",
                                 "down 1 0 3 4", "up 1 0 300 4"}));
}

// Qt sends the second press of a quick second click as a double-click event: it is a press all the
// same, and DblClick takes the place of its Click.
TEST(Forms, EveryPressOfADoubleClickIsAPress) {
    Form f;
    auto* pic = add<forms::PictureBox>(f, "VB.PictureBox", "pic");
    auto* lbl = add<forms::Label>(f, "VB.Label", "lbl");
    for (Control* c : {static_cast<Control*>(pic), static_cast<Control*>(lbl)}) {
        SCOPED_TRACE(c->name().toStdString());
        c->Move(0, 0, 100, 50);
        c->setVisible(true);
        QStringList seen;
        QObject::connect(c, &Control::MouseDown, [&](int b, int s, float x, float y) {
            seen << QStringLiteral("down %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
        });
        QObject::connect(c, &Control::MouseUp,
                         [&](int b, int, float, float) { seen << QStringLiteral("up %1").arg(b); });
        QObject::connect(c, &Control::Click, [&] { seen << "click"; });
        QObject::connect(c, &Control::DblClick, [&] { seen << "dblclick"; });
        QWidget* w = c->widget();
        // The four events of a real double click in Qt's order; the second press has its own event
        // type, and the last release must give MouseUp without another Click.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                               QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const QPointF p(7, 8);
            QMouseEvent ev(t, p, w->mapToGlobal(p), Qt::LeftButton,
                           t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                           Qt::ShiftModifier);
            QCoreApplication::sendEvent(w, &ev);
        }
        EXPECT_EQ(seen, QStringList({"down 1 1 7 8", "up 1", "click", "down 1 1 7 8", "dblclick", "up 1"}));
    }
}

TEST(Forms, APressOnAPictureIsNotAlsoItsContainers) {
    Form f;
    auto* outer = add<forms::PictureBox>(f, "VB.PictureBox", "outer");
    auto* inner = add<forms::PictureBox>(f, "VB.PictureBox", "inner", outer);
    auto* img = add<forms::Image>(f, "VB.Image", "img", outer);
    outer->Move(0, 0, 200, 100);
    inner->Move(10, 10, 40, 40);
    img->Move(100, 10, 40, 40);
    for (Control* c :
         {static_cast<Control*>(outer), static_cast<Control*>(inner), static_cast<Control*>(img)})
        c->setVisible(true);
    QStringList seen;
    for (Control* c :
         {static_cast<Control*>(outer), static_cast<Control*>(inner), static_cast<Control*>(img)})
        QObject::connect(c, &Control::MouseDown, [&seen, c](int, int, float, float) { seen << c->name(); });
    // Sends straight to one widget with a position local to it. Qt passes an ignored mouse event
    // on to the parent widget, so a press that inner or img did not accept would also be logged as
    // "outer".
    auto press = [](QWidget* w, Qt::MouseButton b, QPointF p) {
        QMouseEvent ev(QEvent::MouseButtonPress, p, w->mapToGlobal(p), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &ev);
    };
    press(inner->widget(), Qt::LeftButton, {5, 5});
    press(img->widget(), Qt::RightButton, {5, 5});
    press(outer->widget(), Qt::LeftButton, {80, 80});
    EXPECT_EQ(seen, QStringList({"inner", "img", "outer"}));
}

TEST(Forms, UniCheckRaisesClickOnEveryChangeOfValue) {
    Form f;
    auto* chk = add<forms::UniCheck>(f, "UniToolboxVB.UniCheck", "chk");
    std::vector<int> seen;
    // Reads the value inside the handler, so the test also proves that the new value is already in
    // place when Click is raised.
    QObject::connect(chk, &Control::Click, [&] { seen.push_back(chk->value()); });
    chk->userClick(); // the user presses it
    chk->setValue(1); // no change
    chk->setValue(0); // from code
    chk->userClick();
    chk->userClick();
    // The first press gives 1, setting 1 again is silent, setting 0 from code gives 0, and the
    // last two presses give 1 and 0.
    EXPECT_EQ(seen, std::vector<int>({1, 0, 1, 0}));
    // A value of 2 is refused with an error instead of being stored.
    EXPECT_EQ(errorOf([&] { chk->setValue(2); }), 380);
    // Its tooltip drops the access-key marks of a text meant for a caption.
    chk->setToolTipText(QStringLiteral("&Undo && redo"));
    EXPECT_EQ(chk->toolTipText(), QStringLiteral("Undo & redo"));
}

TEST(Forms, TimerRunsOnlyWithAnInterval) {
    Form f;
    auto* t = add<forms::FormTimer>(f, "VB.Timer", "t");
    int ticks = 0;
    QObject::connect(t, &forms::FormTimer::Timer, [&] { ++ticks; });
    EXPECT_FALSE(t->running()); // Interval 0
    t->setEnabled(false);
    // An interval alone does not start a disabled timer; it runs only when it is enabled and the
    // interval is above 0, in whichever order the two are set.
    t->setInterval(1);
    EXPECT_FALSE(t->running());
    t->setEnabled(true);
    EXPECT_TRUE(t->running());
    QElapsedTimer clock;
    clock.start();
    // Turns the event loop until the first tick, for at most five seconds, so a timer that never
    // fires fails the test instead of hanging it.
    while (ticks == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(ticks, 0);
    t->setInterval(0);
    EXPECT_FALSE(t->running());
    // Starts the timer again, so that the check after Remove sees it stopped by the removal and
    // not by the zero interval.
    t->setInterval(5);
    f.controls().Remove("t"); // a removed timer stops at once
    EXPECT_FALSE(t->running());
    flushDeletes();
}

TEST(Forms, SliderEvents) {
    Form f;
    auto* s = add<forms::Slider>(f, "MSComctlLib.Slider", "sld");
    int change = 0, scroll = 0;
    QObject::connect(s, &forms::Slider::Change, [&] { ++change; });
    QObject::connect(s, &forms::Slider::Scroll, [&] { ++scroll; });
    s->setMax(14);
    s->setMin(1); // moves the value from 0 to 1
    // Raising the minimum has already moved the value and may have been counted, so the count
    // starts again here.
    change = 0;
    s->setValue(5);
    EXPECT_EQ(change, 1);
    // Imitates a drag: the handle is held down, moved and let go. The move raises Scroll once, and
    // the value is 7 after the release.
    s->slider().setSliderDown(true);
    s->slider().setSliderPosition(7);
    // Its text shows beside the handle while it is dragged.
    s->setText("0.7");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "0.7");
    s->slider().setSliderDown(false);
    EXPECT_EQ(scroll, 1);
    EXPECT_EQ(s->value(), 7);
    // Keys and clicks beside the handle are the user's moves too: Scroll, then Change.
    change = scroll = 0;
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&s->slider(), &right);
    s->slider().triggerAction(QAbstractSlider::SliderPageStepSub);
    // From 7, the right key steps up by 1 to 8 and the page step takes off 5, which leaves 3.
    EXPECT_EQ(s->value(), 3);
    EXPECT_EQ(scroll, 2);
    EXPECT_EQ(change, 2);
    // A move that changes nothing leaves the next value from code a plain Change.
    s->slider().triggerAction(QAbstractSlider::SliderToMaximum);
    // The slider is already at its maximum of 14, so this step changes nothing. The counts are
    // cleared after it, and the value set from code must then raise Change without Scroll.
    s->slider().triggerAction(QAbstractSlider::SliderSingleStepAdd);
    change = scroll = 0;
    s->setValue(2);
    EXPECT_EQ(scroll, 0);
    EXPECT_EQ(change, 1);
    // The maximum was set to 14, so 15 is refused rather than cut down to fit.
    EXPECT_EQ(errorOf([&] { s->setValue(15); }), 380);
    s->set("Text", "1.5");
    EXPECT_EQ(s->get("Text").toString(), "1.5");
}

TEST(Forms, ComboItemDataGoesWithANewItemText) {
    Form f;
    auto* c = add<forms::UniCombo>(f, "UniToolbox.UniCombo.10", "cbo");
    c->AddItem("a");
    // NewIndex gives the position of the item just added, here 0.
    c->setItemData(c->NewIndex(), 1911);
    EXPECT_EQ(c->ItemData(0), 1911);
    // Replacing the text sets the item's number back to 0, so a caller has to store the number
    // after the text.
    c->setList(0, "b");
    EXPECT_EQ(c->ItemData(0), 0);
    // One item means that index 0 is the only valid one.
    EXPECT_EQ(errorOf([&] { c->List(1); }), 381);
}

TEST(Forms, MenuPopupRaisesMenuClickThenMenuSelect) {
    // Declared before the form, so it is destroyed after it and the fake presenter is in place for
    // the form's whole life.
    testsupport::ScopedFakeDialogs dlg;
    Form f;
    auto* m = add<forms::UniMenu>(f, "UniToolbox.UniMenu.10", "mnu");
    forms::MenuItems& items = m->Menus();
    items.Add("k_File", "File").Tag = "1100";
    // A hidden entry can still serve as the root of a pop-up: its children are shown below
    // although it does not appear itself.
    items.Add("k_LW", "LineWidth").setVisible(false);
    for (int n = 1; n <= 3; ++n)
        items.Add(QStringLiteral("k_LW_%1").arg(n), QString::number(n), "k_LW");
    items.Item("k_LW_2").setChecked(true);
    EXPECT_TRUE(items.Item("k_LW_2").Checked());
    EXPECT_FALSE(items.Item("k_LW_1").Checked());
    // A separator keeps its caption but draws no text beside its line.
    forms::MenuItem& sep = items.Add("k_File_Brd", "-", "k_File");
    EXPECT_TRUE(sep.action()->isSeparator());
    EXPECT_TRUE(sep.action()->text().isEmpty());
    EXPECT_EQ(sep.Caption(), "-");
    // Two different errors: a key that is already taken, even under another parent, and a parent
    // key that does not exist.
    EXPECT_EQ(errorOf([&] { items.Add("k_LW_1", "x"); }), 35602);
    EXPECT_EQ(errorOf([&] { items.Add("y", "x", "none"); }), 35601);

    QStringList events;
    QObject::connect(m, &forms::UniMenu::MenuClick,
                     [&](forms::MenuItem* it) { events << "click " + it->Key(); });
    QObject::connect(m, &forms::UniMenu::MenuSelect,
                     [&](forms::MenuItem* it) { events << "select " + it->Key(); });
    // One answer is used up by each pop-up. The empty key matches no entry here, so the second
    // menu closes without a choice and adds no events.
    dlg->menuAnswers = {"k_LW_3", ""};
    m->PopupMenu("k_LW");
    m->PopupMenu("k_LW"); // closed without a choice
    EXPECT_EQ(events, QStringList({"click k_LW_3", "select k_LW_3"}));
    EXPECT_EQ(dlg->menus.at(0), QStringList({"k_LW_1", "k_LW_2", "k_LW_3"}));
    // The fake presenter returns the queued entry even when it is disabled, so it is UniMenu
    // itself that has to ignore the choice.
    items.Item("k_LW_1").setEnabled(false);
    dlg->menuAnswers = {"k_LW_1"};
    m->PopupMenu("k_LW");
    EXPECT_EQ(events.size(), 2); // a disabled entry does nothing
}

TEST(Forms, ListViewItemsByPosition) {
    Form f;
    auto* lv = add<forms::UniListView>(f, "UniToolbox.UniListView.10", "lv");
    auto* iml = add<forms::UniImageList>(f, "UniToolbox.UniImageList.10", "iml");
    QPixmap px(4, 4);
    px.fill(Qt::red);
    // Positions in the image list start at 1, and the two items below use this number for their
    // icons.
    EXPECT_EQ(iml->Add(px), 1);
    lv->setIcons(iml);
    lv->listItems().Add("DEU", "DEU", 1, 1);
    lv->listItems().Add("ENU", "ENU", 1, 1);
    EXPECT_EQ(errorOf([&] { lv->listItems().Add("ENU", "x"); }), 35602);
    EXPECT_EQ(lv->SelectedItem(), nullptr);
    // Item counts from 1, so 2 is the second item added, "ENU", and position 0 is refused.
    lv->listItems().Item(2).setSelected(true);
    ASSERT_NE(lv->SelectedItem(), nullptr);
    EXPECT_EQ(lv->SelectedItem()->Key(), "ENU");
    EXPECT_EQ(errorOf([&] { lv->listItems().Item(0); }), 35600);
}

TEST(Forms, CommonDialogFileAndColour) {
    testsupport::ScopedFakeDialogs dlg;
    Form f;
    auto* d = add<forms::CommonDialog>(f, "MSComDlg.CommonDialog", "dlg");
    d->m_flags = forms::OFN_ALLOWMULTISELECT;
    d->m_fileName = "preset";
    // Three answers for three calls of ShowOpen: two files, one file, and a cancel. The fake fails
    // the test if a dialog opens with none left.
    dlg->fileAnswers = {QStringList({"/v/a.avi", "/v/b.avi"}), QStringList({"/v/c.avi"}), std::nullopt};
    d->ShowOpen();
    // Several files are returned as the folder followed by the bare names, separated by null
    // characters. A single file comes back as one full path even though multiple selection is on.
    EXPECT_EQ(d->m_fileName, QString("/v") + QChar(0) + "a.avi" + QChar(0) + "b.avi");
    d->ShowOpen();
    EXPECT_EQ(d->m_fileName, "/v/c.avi");
    d->m_cancelError = true;
    // With m_cancelError set, a cancelled dialog raises an error; in both cases the earlier file
    // name stays.
    EXPECT_EQ(errorOf([&] { d->ShowOpen(); }), forms::ErrCancel);
    EXPECT_EQ(d->m_fileName, "/v/c.avi");

    d->m_cancelError = false;
    d->m_color = 0x123456;
    dlg->colorAnswers = {std::nullopt, 0x00FF00};
    // This dialog is cancelled with m_cancelError off, so the call returns quietly and the colour
    // keeps its earlier value.
    d->ShowColor();
    EXPECT_EQ(d->m_color, 0x123456);
    d->ShowColor();
    EXPECT_EQ(d->m_color, 0x00FF00);
}

TEST(Forms, RealDialogsWithoutAScreenCountAsCancelled) {
    forms::QtDialogPresenter qt;
    EXPECT_FALSE(qt.fileDialog(forms::FileDialogRequest{}));
    EXPECT_FALSE(qt.colorDialog(0, 0, nullptr));
    QMenu menu;
    menu.addAction("x");
    EXPECT_EQ(qt.popupMenu(menu), nullptr);
    QWidget window;
    // Must return by itself without a screen; a real modal loop would wait here for a person and
    // block the test run.
    qt.modalWindow(window, nullptr);
    EXPECT_FALSE(window.isVisible());
}

TEST(Forms, FilterTextsForQt) {
    // Each letter becomes a pair of both cases, so avi turns into [aA][vV][iI], while the 4 in mp4
    // and the pattern *.* stay as they are.
    EXPECT_EQ(forms::qtNameFilters("Videos|*.avi;*.mp4|All|*.*"),
              QStringList({"Videos (*.[aA][vV][iI] *.[mM][pP]4)", "All (*.*)"}));
    // A filter without a bar is taken as a bare extension and gets its upper-case form as label.
    EXPECT_EQ(forms::qtNameFilters("png"), QStringList({"PNG (*.[pP][nN][gG])"}));
    // The patterns find a camera's upper-case names as the dialog's own matching does.
    const QString mpe = forms::qtNameFilters("MPEG|*.mpe*").front();
    // Takes the text between the brackets of the label: everything after the opening one, less the
    // closing one at the end.
    const QString pattern = mpe.mid(mpe.indexOf('(') + 1).chopped(1);
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
    for (const char* name : {"jump.mpeg", "JUMP.MPEG", "Jump.Mpe"})
        EXPECT_TRUE(re.match(QString::fromLatin1(name)).hasMatch()) << name;
    // The pattern needs an e after mp, so widening it for case must not make it match mpg too.
    EXPECT_FALSE(re.match(QStringLiteral("jump.mpg")).hasMatch());
}

TEST(Forms, ASavedNameSaysWhatItHolds) {
    const QString pictures = "PNG (*.png)|*.png|JPEG (*.jpg,*.jpeg)|*.jpg;*.jpeg";
    const struct {
        const char* name;
        QString filter;
        // Counts the filter's entries from 0, so with the pictures filter 0 means PNG and 1 means
        // JPEG.
        int chosen;
        const char* saved;
    } cases[] = {
        {"/o/frame.tif", "png", 0, "/o/frame.tif.png"}, // an extension nobody offered
        {"/o/frame.tif", pictures, 1, "/o/frame.tif.jpg"},
        {"/o/frame.JPEG", pictures, 0, "/o/frame.JPEG"}, // another type offered
        {"/o/frame", pictures, 1, "/o/frame.jpg"},
        {"/o/run.mp4", "avi", 0, "/o/run.mp4.avi"},
        {"/o/RUN.AVI", "avi", 0, "/o/RUN.AVI"},
        {"/o/any.thing", "All|*.*", 0, "/o/any.thing"}, // nothing to add
    };
    // An extension is kept if any entry of the filter offers it, in either case: frame.JPEG stays
    // although PNG is chosen. Otherwise the first extension of the chosen entry is appended, not
    // swapped in, so frame.tif with JPEG chosen becomes frame.tif.jpg.
    for (const auto& c : cases)
        EXPECT_EQ(forms::savedFileName(c.name, c.filter, c.chosen), c.saved) << c.name << " " << c.chosen;
}

TEST(Forms, LineSpansItsEnds) {
    Form f;
    auto* l = add<forms::Line>(f, "VB.Line", "lin");
    l->setBorderWidth(3);
    l->setX1(0);
    l->setY1(2);
    l->setX2(100);
    l->setY2(2);
    // The bounds are compared loosely because a pen 3 pixels wide may reach beyond the end points
    // at 0 and 100.
    EXPECT_LE(l->left(), 0);
    EXPECT_GE(l->left() + l->width(), 100);
    // A line is placed by its two ends, so Move counts as a missing member.
    EXPECT_EQ(errorOf([&] { l->Move(1, 1); }), win::ErrNoSuchMember);
}

TEST(Forms, OutlinesKeepTheirPenAtLeastOnePixelWide) {
    Form f;
    for (const char* progId : {"VB.Line", "VB.Shape"}) {
        // Dropping the three characters "VB." leaves "Line" and "Shape" as names, which differ
        // within the form.
        Control* c = f.controls().Add(progId, QString::fromLatin1(progId).mid(3));
        c->set("BorderColor", 0x0000FF);
        c->set("BorderWidth", 4);
        EXPECT_EQ(c->get("BorderColor").toInt(), 0x0000FF) << progId;
        EXPECT_EQ(c->get("BorderWidth").toInt(), 4) << progId;
        c->set("BorderWidth", 0);
        EXPECT_EQ(c->get("BorderWidth").toInt(), 1) << progId;
        // Qt then passes mouse events by the outline's widget, so the drawing does not block
        // clicks on what lies beneath it.
        EXPECT_TRUE(c->widget()->testAttribute(Qt::WA_TransparentForMouseEvents)) << progId;
    }
}

TEST(Forms, ControlsWithoutAFaceStayHidden) {
    Form f;
    // The form must be shown first: a child of a hidden window is never visible in Qt, and the
    // check on isVisible below would prove nothing.
    f.show();
    for (const char* progId : {"VB.Timer", "UniToolbox.UniImageList.10", "MSComDlg.CommonDialog"}) {
        // Takes the part before the last dot-separated one: "VB", "UniImageList" and "MSComDlg".
        // The names only have to differ.
        Control* c = f.controls().Add(progId, QString::fromLatin1(progId).section('.', -2, -2));
        c->set("Visible", true);
        EXPECT_FALSE(c->get("Visible").toBool()) << progId;
        EXPECT_FALSE(c->widget()->isVisible()) << progId;
    }
}

TEST(Forms, PicturesAndShortNames) {
    const QString dir = testsupport::hermeticRoot() + "/prog";
    QDir().mkpath(dir + "/Img/_24x24");
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(dir + "/Img/_24x24/play.bmp", "BMP"));
    QFile bad(dir + "/Img/_24x24/bad.bmp");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // Applies to the whole process, so it is cleared again once the paths have been checked.
    forms::setProgramFolderOverride(dir);
    // The leading backslash does not make the path absolute: it is joined to the program folder
    // and the separators become slashes.
    const QString p = forms::programPath("\\Img\\_24x24\\play.bmp");
    EXPECT_EQ(p, dir + "/Img/_24x24/play.bmp");
    EXPECT_EQ(forms::LoadPicture(p).size(), QSize(8, 6));
    // An empty name is a valid request for no picture, whereas a missing file and a file that
    // holds no image raise two different errors.
    EXPECT_TRUE(forms::LoadPicture("").isNull());
    EXPECT_EQ(errorOf([&] { forms::LoadPicture(dir + "/none.bmp"); }), win::ErrFileNotFound);
    EXPECT_EQ(errorOf([&] { forms::LoadPicture(dir + "/Img/_24x24/bad.bmp"); }), forms::ErrInvalidPicture);
    forms::setProgramFolderOverride(std::nullopt);

    forms::FileSystemObject fso;
    EXPECT_EQ(fso.GetFileName("/a/b/Long video name.avi"), "Long video name.avi");
    EXPECT_EQ(fso.GetFile(p).ShortName, "play.bmp");
    EXPECT_EQ(errorOf([&] { fso.GetFile(dir + "/none.avi"); }), win::ErrFileNotFound);
}

TEST(Forms, CursorPictureKeepsItsHotSpot) {
    const QString dir = testsupport::hermeticRoot() + "/cur";
    QDir().mkpath(dir);
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(dir + "/a.ico", "ICO"));
    // The same directory marked as a cursor whose hot spot is (3, 12).
    QFile f(dir + "/a.ico");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // The bytes up to index 13 are patched below, so the file has to be at least that long.
    ASSERT_GT(bytes.size(), 14);
    // In this format byte 2 tells an icon (1) from a cursor (2). Bytes 10 to 13 of the first entry
    // then hold the hot spot as two 16-bit numbers, low byte first, so 3, 0, 12, 0 means x = 3 and
    // y = 12.
    bytes[2] = 2;
    bytes[10] = 3;
    bytes[11] = 0;
    bytes[12] = 12;
    bytes[13] = 0;
    QFile c(dir + "/a.cur");
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes);
    c.close();

    const QPixmap cur = forms::LoadPicture(dir + "/a.cur");
    ASSERT_FALSE(cur.isNull());
    // The hot spot has to travel with the pixmap when it is copied, since callers pass pictures
    // around by value.
    const QPixmap copy = cur;
    EXPECT_EQ(forms::cursorHotSpot(copy), QPoint(3, 12));
    // The unpatched icon holds the same image but no hot spot, which is reported as (-1, -1) so
    // that it cannot be mistaken for a real point.
    EXPECT_EQ(forms::cursorHotSpot(forms::LoadPicture(dir + "/a.ico")), QPoint(-1, -1));

    Form form;
    auto* pic = add<Control>(form, "VB.PictureBox", "pic");
    pic->setMouseIcon(cur);
    // With this pointer value the widget's cursor is made from the picture assigned just before,
    // so its hot spot must come through as well.
    pic->setMousePointer(99);
    EXPECT_EQ(pic->widget()->cursor().hotSpot(), QPoint(3, 12));
}

} // namespace
