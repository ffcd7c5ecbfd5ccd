#pragma once
// Message boxes go through one replaceable presenter: the program installs one that shows a real
// box, tests install one that answers and records.
#include <QString>
#include <cstdint>
#include <memory>

namespace win {

// Styles and answers as the main program uses them.
enum MsgBoxStyle : int32_t {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4,
    MB_ICONERROR = 16,
    MB_ICONQUESTION = 32,
    MB_ICONEXCLAMATION = 48,
    MB_ICONINFORMATION = 64,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};
enum MsgBoxAnswer : int32_t { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // Shows the box and returns the pressed button; the caller has already filled in the title.
    virtual int32_t show(const QString& text, int32_t style, const QString& title) = 0;
};

// The button a box of this style answers when Enter is pressed.
int32_t defaultAnswer(int32_t style);

// Writes the box to standard error as "[title] text" and answers its default button: for runs
// where nobody can see or answer a box.
int32_t answerOnStderr(const QString& text, int32_t style, const QString& title);

// The installed presenter; without one, boxes go to standard error and answer their default button.
MessageBoxPresenter& messageBoxPresenter();

// Installs a presenter and returns the previous one. UI thread only.
std::unique_ptr<MessageBoxPresenter> setMessageBoxPresenter(std::unique_ptr<MessageBoxPresenter> p);

} // namespace win
