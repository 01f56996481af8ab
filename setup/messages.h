// The setup utility's message boxes: a real box with only an OK button, or,
// while a capture is set (tests), the capture instead.
#ifndef TEZ_SETUP_MESSAGES_H
#define TEZ_SETUP_MESSAGES_H

#include <QFont>
#include <QString>

#include <functional>

// The boxes' title.
inline constexpr const char* kMessageTitle = "tezutil";

void ShowMessage(const QString& text);

// The font of the boxes: the dialog's own, so that both read alike.
void SetMessageFont(const QFont& font);

using MessageCapture = std::function<void(const QString& text)>;
// An empty capture shows real boxes again.
void SetMessageCapture(MessageCapture capture);

#endif
