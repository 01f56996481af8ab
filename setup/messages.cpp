// The setup utility's message boxes: the OK-only box, or the test capture.
#include "messages.h"

#include <QMessageBox>

namespace {

MessageCapture& Capture() {
    static MessageCapture current;
    return current;
}

}  // namespace

void ShowMessage(const QString& text) {
    if (Capture()) {
        Capture()(text);
        return;
    }
    // Texts keep their CR LF line breaks; the box shows them as one break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("tezutil"), shown, QMessageBox::Ok);
    box.exec();
}

void SetMessageCapture(MessageCapture newCapture) { Capture() = std::move(newCapture); }
