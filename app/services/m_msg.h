#pragma once
// Message and error boxes of the main program.
#include <QString>
#include <cstdint>

namespace M_Msg {

// The application title that replaces an empty box title.
QString appTitle();

// Shows a box; an empty title becomes the application title and is written back.
int32_t msgUsr(const QString& text, int32_t style, QString& title);
int32_t msgUsr(const QString& text, int32_t style);

// The error box: "ERROR", the routine (": " extra when given) and, when an error is pending,
// its source, number, description and last system error.
void errMsg(const QString& routine, const QString& extra = QString());

// Appends translated error details to `msg` when an error is pending, then shows it.
int32_t errMsgUsr(QString& msg, int32_t style, QString& title);

} // namespace M_Msg
