/*
 * Shows message and error boxes through the shared message box presenter and deals with failures
 * while doing so. msgUsr turns its own failure into the pending error and passes it to errMsg;
 * errMsg and errMsgUsr fall back to a plain box. errMsg uses fixed texts and so needs no string
 * table, while errMsgUsr takes its labels from M_Rc.
 */
#include "app/services/m_msg.h"

#include "app/services/m_rc.h"
#include "platform/win/errobject.h"
#include "platform/win/msgbox.h"

namespace M_Msg {
namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The last-resort box of a reporting routine that failed itself.
void plainBox(const char* routine) {
    // A failure here is dropped, as there is no further way to report it.
    try {
        win::messageBoxPresenter().show(QString::fromUtf8(routine), win::MB_OK, appTitle());
    } catch (...) {
    }
}
} // namespace

QString appTitle() {
    return QStringLiteral("Velmora");
}

int32_t msgUsr(const QString& text, int32_t style, QString& title) {
    try {
        if (title.isEmpty())
            title = appTitle();
        return win::messageBoxPresenter().show(text, style, title);
    } catch (...) {
        // errMsg reads the pending error, so the exception has to be stored first; clearing it
        // afterwards keeps it out of later boxes.
        win::setPendingFromCurrentException();
        errMsg(QStringLiteral("M_Msg.msgUsr()"));
        win::err().clear();
        return 0;
    }
}

int32_t msgUsr(const QString& text, int32_t style) {
    QString title;
    return msgUsr(text, style, title);
}

void errMsg(const QString& routine, const QString& extra) {
    try {
        QString text = QStringLiteral("ERROR") + kCrLf + routine;
        if (!extra.isEmpty())
            text += QStringLiteral(": ") + extra;
        const win::ErrState& e = win::err();
        // Number 0 means no pending error; the box then holds only the heading and the routine.
        if (e.number != 0) {
            text += kCrLf + QStringLiteral("Source: ") + e.source;
            text += kCrLf + QStringLiteral("Number: ") + QString::number(e.number);
            text += kCrLf + QStringLiteral("Description: ") + e.description;
            text += kCrLf + QStringLiteral("LastDllError: ") + QString::number(e.lastDllError);
        }
        QString title = appTitle();
        win::messageBoxPresenter().show(text, win::MB_ICONERROR, title);
    } catch (...) {
        plainBox("M_Msg.errMsg()");
    }
}

int32_t errMsgUsr(QString& msg, int32_t style, QString& title) {
    try {
        const win::ErrState e = win::err();
        if (e.number != 0) {
            // Extends the caller's own text, so a second call with the same variable would add the
            // details again.
            msg += kCrLf + M_Rc::getRcStr(3002) + e.source;
            msg += kCrLf + M_Rc::getRcStr(3001) + QString::number(e.number);
            msg += kCrLf + M_Rc::getRcStr(3003) + e.description + kCrLf;
            win::err() = e; // a lookup inside may have reported and cleared its own error
        }
        return msgUsr(msg, style, title);
    } catch (...) {
        plainBox("M_Msg.errMsgUsr()");
        return 0;
    }
}

} // namespace M_Msg
