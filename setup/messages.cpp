// The setup utility's message boxes: the OK-only box, or the test capture.
#include "messages.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <optional>

namespace {

// Room a window manager takes beside a title: the window's icon and its
// buttons, with margins.
constexpr int kTitleDecorationPixels = 110;

MessageCapture& Capture() {
    static MessageCapture current;
    return current;
}

QuestionCapture& Question() {
    static QuestionCapture current;
    return current;
}

std::optional<QFont>& BoxFont() {
    static std::optional<QFont> font;
    return font;
}

}  // namespace

void MakeFixedWindow(QWidget* window) {
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->winId();
    window->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
}

namespace {

// Shows a box of the dialog's kind; the button pressed.
QMessageBox::StandardButton ShowBox(const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
    // Texts keep their CR LF line breaks; the box shows them as one break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString title = QString::fromLatin1(kMessageTitle);
    QMessageBox box(QMessageBox::NoIcon, title, shown, buttons);
    box.setDefaultButton(defaultButton);
    if (BoxFont()) box.setFont(*BoxFont());
    MakeFixedWindow(&box);
    // At least as wide as its title with the window manager's decoration, so
    // that a short text does not cut the title.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int titleWidth =
        QFontMetrics(titleFont).horizontalAdvance(title) + kTitleDecorationPixels;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
    return box.standardButton(box.clickedButton());
}

}  // namespace

void ShowMessage(const QString& text) {
    if (Capture()) {
        Capture()(text);
        return;
    }
    ShowBox(text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(const QString& text) {
    if (Question()) return Question()(text);
    return ShowBox(text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void SetQuestionCapture(QuestionCapture capture) { Question() = std::move(capture); }

void SetMessageFont(const QFont& font) { BoxFont() = font; }

void SetMessageCapture(MessageCapture newCapture) { Capture() = std::move(newCapture); }
