// The setup utility's message boxes: a real box with only an OK button (or
// Yes and No for a question), or, while a capture is set (tests), the
// capture instead.
#ifndef TEZ_SETUP_MESSAGES_H
#define TEZ_SETUP_MESSAGES_H

#include <QFont>
#include <QString>

#include <functional>

class QWidget;

// The window hints of the dialog and its boxes: a fixed window with a title
// and a close button only, out of the task bar, offered neither minimise
// nor maximise by the usual X window managers.  Openbox offers minimise to
// every window type but tool bars and menus, whatever the Motif hints say,
// so the type names a tool bar first; it is set on the window once that
// exists, before it is shown.
void MakeFixedWindow(QWidget* window);

// The boxes' title.
inline constexpr const char* kMessageTitle = "tezutil";

void ShowMessage(const QString& text);

// A box with Yes and No (No the default); true for Yes.
bool AskYesNo(const QString& text);

// The font of the boxes: the dialog's own, so that both read alike.
void SetMessageFont(const QFont& font);

using MessageCapture = std::function<void(const QString& text)>;
// An empty capture shows real boxes again.
void SetMessageCapture(MessageCapture capture);

// The same for the Yes and No boxes: the capture answers them.
using QuestionCapture = std::function<bool(const QString& text)>;
void SetQuestionCapture(QuestionCapture capture);

#endif
