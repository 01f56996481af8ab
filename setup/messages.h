// The setup utility's message boxes: a real box with only an OK button, or,
// while a capture is set (tests), the capture instead.
#ifndef TEZ_SETUP_MESSAGES_H
#define TEZ_SETUP_MESSAGES_H

#include <QString>

#include <functional>

void ShowMessage(const QString& text);

using MessageCapture = std::function<void(const QString& text)>;
// An empty capture shows real boxes again.
void SetMessageCapture(MessageCapture capture);

#endif
