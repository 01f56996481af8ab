// Checks of the setup dialog's layout as the user sees it, made from the
// controls' real geometry and the style's own measures: nothing of a page
// under the tab row, every control inside its container, every caption and
// every emulator row whole, the font not below 9 pixels.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <string>
#include <vector>

namespace teztest {

inline std::string Name(const QWidget* w) { return w->objectName().toStdString(); }

// Qt marks a shortcut letter with an ampersand that it does not draw, so the mark is taken out
// before measuring: "&OK" is measured as "OK".
inline QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

// The faults of the page showing, one line each.
inline std::vector<std::string> LayoutFaults(const QWidget* form) {
    std::vector<std::string> faults;
    auto fault = [&](const QWidget* w, const std::string& what) {
        faults.push_back(Name(w) + ": " + what);
    };
    const auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("tabctl"));
    // The page and the tab row both come from this widget, so without it the answer is this one
    // fault and nothing is measured.
    if (tabs == nullptr) return {"no tab control"};
    const int pixels = QFontInfo(form->font()).pixelSize();
    if (pixels < 9) faults.push_back("font of " + std::to_string(pixels) + " px");
    // The bottom edge of the tab row in the tab widget's coordinates. The controls' top edges are
    // mapped to the same coordinates below, so the two compare directly.
    const int rowBottom = tabs->tabBar()->mapTo(tabs, QPoint(0, tabs->tabBar()->height())).y();
    const QWidget* page = tabs->currentWidget();
    const QStyle* style = form->style();
    for (const QWidget* control : page->findChildren<QWidget*>()) {
        // Controls hidden within the page take no room the user sees, and one without an object
        // name would give a fault line that names nothing.
        if (!control->isVisibleTo(page) || control->objectName().isEmpty()) continue;
        const QWidget* parent = control->parentWidget();
        if (!parent->rect().contains(control->geometry()))
            fault(control, "clipped by " + Name(parent));
        if (control->mapTo(tabs, QPoint(0, 0)).y() < rowBottom) fault(control, "under the tab row");
        // The parent check looks one level up, so a control that fits a container which itself
        // hangs over the form's edge is found here.
        if (!form->rect().contains(QRect(control->mapTo(form, QPoint(0, 0)), control->size())))
            fault(control, "outside the form");
        const QFontMetrics metrics = control->fontMetrics();
        // Width and height are the room left for the text once the caller has taken off the
        // style's share. Text exactly as wide as the room passes.
        auto wholeLine = [&](const QString& text, int width, int height) {
            if (metrics.horizontalAdvance(text) > width || metrics.height() > height)
                fault(control, "cuts \"" + text.toStdString() + "\"");
        };
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            for (const QString& line : label->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                wholeLine(line, label->width(), label->height());
        } else if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
            // The mark and its gap share the button's width: with 13 and 6 pixels, a button of 100
            // leaves 81 for the caption.
            const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                                  style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
            wholeLine(Plain(radio->text()), radio->width() - indicator, radio->height());
        } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            const int margin = 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
            wholeLine(Plain(button->text()), button->width() - margin, button->height() - 4);
        } else if (const auto* frame = qobject_cast<const QGroupBox*>(control)) {
            // An empty title has nothing to cut, yet its font height would still be held against
            // the frame.
            if (!frame->title().isEmpty())
                wholeLine(frame->title(), frame->width() - 16, frame->height());
        } else if (const auto* list = qobject_cast<const QListWidget*>(control)) {
            if (list->objectName() != QLatin1String("emullist")) continue;
            for (int i = 0; i < list->count(); ++i) {
                // Item rectangles are in viewport coordinates, so a row that can be reached only
                // by scrolling counts as not whole.
                const QRect row = list->visualItemRect(list->item(i));
                if (!list->viewport()->rect().contains(row))
                    fault(control, "row " + std::to_string(i) + " not whole");
                if (metrics.horizontalAdvance(list->item(i)->text()) > row.width())
                    fault(control, "cuts row " + std::to_string(i));
            }
        } else if (qobject_cast<const QLineEdit*>(control) ||
                   qobject_cast<const QComboBox*>(control)) {
            // Only the height is held here: with a font 15 pixels high, 17 passes and 16 is a
            // fault.
            if (control->height() < metrics.height() + 2) fault(control, "lower than its text");
        }
    }
    return faults;
}

}  // namespace teztest
