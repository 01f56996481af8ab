// The dialog tezutilf: its controls (under their form names), its pages
// and what each control does.
#include "tezutilf.h"

#include "dirlist.h"
#include "messages.h"
#include "registry.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The form is designed in twips, 15 to the pixel; it is laid out at a scale
// of at least 1, larger where the captions need more room than the design
// gives them.
constexpr double kTwipsPerPixel = 15.0;
constexpr const char* kTwipsProperty = "tezTwipsRect";
constexpr const char* kOnPageProperty = "tezOnPage";

int Px(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

// A place in twips, as designed.
QRect Twips(int left, int top, int width, int height) { return {left, top, width, height}; }

// A place in twips in pixels at a scale.
QRect Scaled(const QRect& twips, double scale) {
    return {Px(twips.left() * scale), Px(twips.top() * scale), Px(twips.width() * scale),
            Px(twips.height() * scale)};
}

// The design's size of the form and place of the tab control.
const QRect kFormTwips(0, 0, 4830, 3540);
const QRect kTabsTwips(0, 30, 4815, 3525);
// The highest control of any page (Runlab) and the room it keeps below the
// tab row, at least, whatever the style makes of the row.
constexpr int kTopControlTwips = 420;
constexpr int kBelowTabRowPixels = 4;

const char* const kEmulatorRows[] = {
    "IBM Personal Communication/3270",
    "IBM Personal Communication/AS400",
    "Attachmate Extra!",
    "Rumba 95/NT",
    "NS/Elite",
};

const QString kCurrentSettings = QStringLiteral("Current Settings are Displayed");
const QString kCurrentRuntime = QStringLiteral("Current Runtime Directory");

// A fixed-length text: cut to `length` characters or padded with blanks.
QString FixedLength(const QString& text, int length) {
    return text.left(length).leftJustified(length, QLatin1Char(' '));
}

// The tabs fill their row, as on the original tab control: each tab is as
// wide as its caption plus an equal share of the room left over.
class TabRow : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        const QWidget* row = parentWidget() != nullptr ? parentWidget() : this;
        int captions = 0;
        for (int i = 0; i < count(); ++i) captions += CaptionWidth(i);
        const int share = std::max(0, row->width() - captions) / std::max(1, count());
        size.setWidth(CaptionWidth(index) + share);
        return size;
    }

    // The captions are drawn centred in the whole tab, not inside the
    // style's wider padding, so that they fit the narrow row.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count(); ++i) {
                // The current tab last, drawn over its neighbours.
                if ((i == currentIndex()) != (pass == 1)) continue;
                QStyleOptionTab tab;
                initStyleOption(&tab, i);
                painter.drawControl(QStyle::CE_TabBarTabShape, tab);
                painter.drawItemText(tab.rect, Qt::AlignCenter | Qt::TextShowMnemonic, tab.palette,
                                     (tab.state & QStyle::State_Enabled) != 0, tab.text,
                                     QPalette::WindowText);
                if (i == currentIndex() && hasFocus()) DrawFocusMark(painter, tab);
            }
        }
    }

private:
    int CaptionWidth(int index) const { return fontMetrics().horizontalAdvance(tabText(index)); }

    // The focus mark around the current tab's caption, as the style draws it
    // on any other control.
    void DrawFocusMark(QStylePainter& painter, const QStyleOptionTab& tab) {
        QStyleOptionFocusRect mark;
        mark.QStyleOption::operator=(tab);
        // The tab row takes the focus from the keyboard only: always marked.
        mark.state |= QStyle::State_KeyboardFocusChange;
        const QRect caption = painter.fontMetrics().boundingRect(
            tab.rect, Qt::AlignCenter | Qt::TextShowMnemonic, tab.text);
        mark.rect = caption.adjusted(-2, -1, 2, 1).intersected(tab.rect.adjusted(1, 1, -1, -1));
        mark.backgroundColor = tab.palette.color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, mark);
    }
};

// A frame drawn as the form's frames are: an etched line along the control's
// own edges (so that the coordinates of the controls inside and of
// neighbouring frames hold), with the caption set into the top line.
class Frame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    // Where the caption starts, and the gap left in the line on each side.
    static constexpr int kCaptionLeft = 8;
    static constexpr int kCaptionGap = 2;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        const int right = width() - 2;
        const int bottom = height() - 2;
        int gapFrom = 0;
        int gapTo = 0;
        if (!title().isEmpty()) {
            gapFrom = kCaptionLeft - kCaptionGap;
            gapTo = kCaptionLeft + fontMetrics().horizontalAdvance(title()) + kCaptionGap;
        }
        // The light line first, one pixel inside-right of the dark one, so
        // that the dark line runs unbroken through every corner.
        for (int pass = 0; pass < 2; ++pass) {
            painter.setPen(pass == 0 ? light : dark);
            const int d = 1 - pass;
            if (gapTo > 0) {
                painter.drawLine(d, d, gapFrom, d);
                painter.drawLine(gapTo, d, right + d, d);
            } else {
                painter.drawLine(d, d, right + d, d);
            }
            painter.drawLine(d, d, d, bottom + d);
            painter.drawLine(right + d, d, right + d, bottom + d);
            painter.drawLine(d, bottom + d, right + d, bottom + d);
        }
        if (gapTo > 0) {
            // The caption's capitals start at the line.
            const int rise = fontMetrics().ascent() - fontMetrics().capHeight();
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                           QPalette::WindowText));
            painter.drawText(QRect(kCaptionLeft, -rise, gapTo - kCaptionLeft, height()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
        }
    }
};

// The tab control tells the form whenever its pages may have moved (a new
// font, style or size), so that the form places the pages' controls from
// the pages' real geometry.
class TabControl : public QTabWidget {
public:
    explicit TabControl(QWidget* parent, std::function<void()> laidOut)
        : QTabWidget(parent), laidOut_(std::move(laidOut)) {
        setTabBar(new TabRow(this));
        tabBar()->setUsesScrollButtons(false);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QTabWidget::showEvent(event);
        laidOut_();
    }
    void resizeEvent(QResizeEvent* event) override {
        QTabWidget::resizeEvent(event);
        laidOut_();
    }
    void changeEvent(QEvent* event) override {
        QTabWidget::changeEvent(event);
        laidOut_();
    }

private:
    std::function<void()> laidOut_;
};

// The texts each status label may come to hold, beside the one it starts
// with: the dialog's font must let every one of them fit.
struct StatusTexts {
    const char* label;
    std::initializer_list<const char*> texts;
};
const StatusTexts kStatusTexts[] = {
    {"trstat",
     {"Current Trace State is ON.", "Current Trace State is OFF.",
      "Click OK to set Trace State to ON.", "Click OK to set Trace State to OFF."}},
    {"outdirlab", {"Trace Output File will be:"}},
    {"tracestat", {"Trace State Set!"}},
    {"EmLab",
     {"Current Emulator is Highlighted", "Current Settings are Displayed",
      "Click 'OK' to set the the selected Emulator"}},
    {"emulstat", {"Emulator Reset!", "File to be copied!"}},
    {"Runlab", {"Current Runtime Directory", "Click 'OK' to change your Runtime Directory"}},
    {"insstat", {"Directory Set!"}},
};

// The sizes tried for the dialog's font, largest first.  Below the smallest
// the form is laid out larger instead, up to what the screen holds.
constexpr int kLargestFontPixels = 16;
constexpr int kSmallestFontPixels = 9;
constexpr double kLargestScale = 2.0;
constexpr double kScaleStep = 0.05;

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// Whether one line of text fits a place of the given width and height.
bool Fits(const QFontMetrics& metrics, const QString& text, int width, int height) {
    return metrics.horizontalAdvance(text) <= width && metrics.height() <= height;
}

// Whether, in the form's present font and at its present size, every caption
// stays inside its control as the style draws it: labels (with every status
// text they may show), option and push buttons, frame captions, the texts of
// the boxes and lists (all five emulator rows) and the tab row.
bool CaptionsFit(const QWidget* form, const QTabWidget* tabs, const QListWidget* emulators) {
    const QFontMetrics metrics(form->font());
    const QStyle* style = form->style();
    for (const QLabel* label : form->findChildren<QLabel*>()) {
        QStringList texts{label->text()};
        for (const StatusTexts& status : kStatusTexts) {
            if (label->objectName() == QLatin1String(status.label))
                for (const char* text : status.texts) texts.append(QString::fromLatin1(text));
        }
        for (const QString& text : texts) {
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!Fits(metrics, line, label->width(), label->height())) return false;
        }
    }
    for (const QRadioButton* button : form->findChildren<QRadioButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
        if (!Fits(metrics, WithoutMnemonic(button->text()), room.width(), button->height()))
            return false;
    }
    for (const QPushButton* button : form->findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (!Fits(metrics, WithoutMnemonic(button->text()), room.width() - 4, room.height()))
            return false;
    }
    for (const QGroupBox* frame : form->findChildren<QGroupBox*>()) {
        if (!frame->title().isEmpty() &&
            !Fits(metrics, frame->title(), frame->width() - 2 * Frame::kCaptionLeft,
                  frame->height() / 2))
            return false;
    }
    for (const QLineEdit* box : form->findChildren<QLineEdit*>()) {
        if (box->isHidden() && box->objectName() == QLatin1String("curdir")) continue;
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
        const QRect room = style->subElementRect(QStyle::SE_LineEditContents, &option, box);
        if (room.height() < metrics.height()) return false;
    }
    for (const QComboBox* box : form->findChildren<QComboBox*>()) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QRect room =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        if (room.height() < metrics.height()) return false;
    }
    // Every emulator row shows whole, at the height the style gives a row.
    const int rowRoom = emulators->width() - 2 * emulators->frameWidth() - 4;
    int rowsHeight = 0;
    for (int i = 0; i < emulators->count(); ++i) {
        if (metrics.horizontalAdvance(emulators->item(i)->text()) > rowRoom) return false;
        rowsHeight += emulators->sizeHintForRow(i);
    }
    if (rowsHeight > emulators->height() - 2 * emulators->frameWidth()) return false;
    // The tabs share the row; each caption keeps a little room on both sides.
    constexpr int kTabPadding = 8;
    int captions = 0;
    for (int i = 0; i < tabs->count(); ++i)
        captions += metrics.horizontalAdvance(WithoutMnemonic(tabs->tabText(i))) + kTabPadding;
    return captions <= tabs->width();
}

template <typename Control>
Control* Make(QWidget* parent, const char* name) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// A control on a tab page, placed (in twips) relative to the tab control.
template <typename Control>
Control* OnPage(QWidget* page, const char* name, QRect twipsRect) {
    auto* control = Make<Control>(page, name);
    control->setProperty(kTwipsProperty, twipsRect);
    control->setProperty(kOnPageProperty, true);
    control->setGeometry(Scaled(twipsRect, 1.0));
    return control;
}

// A control inside a frame (or on the form itself), placed in twips.
template <typename Control>
Control* InFrame(QWidget* frame, const char* name, QRect twipsRect) {
    auto* control = Make<Control>(frame, name);
    control->setProperty(kTwipsProperty, twipsRect);
    control->setGeometry(Scaled(twipsRect, 1.0));
    return control;
}

QLabel* Centred(QLabel* label, const QString& text = QString()) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// A grey box that only shows text: every key press is discarded.
QLineEdit* ShowOnly(QLineEdit* box) {
    box->setReadOnly(true);
    QPalette grey = box->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    box->setPalette(grey);
    return box;
}

// Tab into an option group lands on its checked button (the arrow keys
// move within the group): the others take the focus only from a click.
void KeepTabOnChecked(QRadioButton* (&buttons)[2]) {
    auto update = [&buttons] {
        const bool any = buttons[0]->isChecked() || buttons[1]->isChecked();
        for (QRadioButton* button : buttons)
            button->setFocusPolicy(!any || button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton* button : buttons) QObject::connect(button, &QRadioButton::toggled, update);
    update();
}

}  // namespace

TezutilForm::TezutilForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("tezutilf"));
    setFixedSize(Scaled(kFormTwips, 1.0).size());
    MakeFixedWindow(this);

    tabs_ = new TabControl(this, [this] { PlaceControls(); });
    tabs_->setObjectName(QStringLiteral("tabctl"));
    tabs_->setGeometry(Scaled(kTabsTwips, 1.0));
    const char* const pageNames[] = {"Trace Setting", "Communications Selection",
                                     "Runtime Directory"};
    QWidget* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget;
        tabs_->addTab(pages[i], QString::fromLatin1(pageNames[i]));
    }
    BuildTracePage(pages[0]);
    BuildEmulatorPage(pages[1]);
    BuildRuntimePage(pages[2]);
    // The stored directory for comparisons: never seen, never focused,
    // never typed into.
    storedDirBox_ = InFrame<QLineEdit>(this, "curdir", Twips(1800, 3720, 1245, 285));
    storedDirBox_->setReadOnly(true);
    storedDirBox_->setFocusPolicy(Qt::NoFocus);
    storedDirBox_->hide();
    tabs_->setCurrentIndex(1);
    for (const char* row : kEmulatorRows) emulatorList_->addItem(QString::fromLatin1(row));
    ChooseFont();

    // Start: centred, captioned, the list without a selection, the showing
    // page read, the runtime directory loaded.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(static_cast<int>(std::lround((area.width() - width()) / 2.0)),
             static_cast<int>(std::lround((area.height() - height()) / 2.0)));
    }
    setWindowTitle(RegGetString(QString::fromLatin1(kProductKey), QString(),
                                QStringLiteral("Product"), QStringLiteral("***")) +
                   QStringLiteral(" Utilities"));
    SelectRow(-1);
    Connect();
    TabHandler();
    LoadRuntimeDirectory();
}

void TezutilForm::ChooseFont() {
    // One font for the dialog and its boxes: the largest size that keeps
    // every caption inside its place, in the application's family or, where
    // that gives a larger size, its condensed face.  Where not even the
    // smallest size fits, the form is laid out larger at that size, as far
    // as the screen holds it.
    QList<QFont> families{QGuiApplication::font()};
    const QString condensed = QFontInfo(families.front()).family() + QStringLiteral(" Condensed");
    if (QFontDatabase::hasFamily(condensed)) families.append(QFont(condensed));
    auto tryFont = [&](QFont font, int pixels, double scale) {
        font.setPixelSize(pixels);
        setFont(font);
        SetScale(scale);
        return CaptionsFit(this, tabs_, emulatorList_);
    };
    for (int pixels = kLargestFontPixels; pixels >= kSmallestFontPixels; --pixels) {
        for (const QFont& font : families) {
            if (tryFont(font, pixels, 1.0)) {
                SetMessageFont(this->font());
                return;
            }
        }
    }
    double largest = kLargestScale;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->availableGeometry().size();
        largest = std::min({largest, area.width() * kTwipsPerPixel / kFormTwips.width(),
                            area.height() * kTwipsPerPixel / kFormTwips.height() * 0.9});
    }
    double scale = 1.0;
    for (scale = 1.0 + kScaleStep; scale <= largest; scale += kScaleStep) {
        for (const QFont& font : families) {
            if (tryFont(font, kSmallestFontPixels, scale)) {
                SetMessageFont(this->font());
                return;
            }
        }
    }
    tryFont(families.front(), kSmallestFontPixels, std::max(1.0, std::min(scale, largest)));
    SetMessageFont(font());
}

void TezutilForm::SetScale(double scale) {
    scale_ = scale;
    PlaceControls();
}

void TezutilForm::PlaceControls() {
    if (placing_ || tabs_ == nullptr) return;
    placing_ = true;
    // The pages start below the real tab row; where that leaves the top
    // control too little room, everything on the pages moves down and the
    // form grows by as much.
    const auto* pages = tabs_->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const QPoint offset = pages != nullptr ? pages->geometry().topLeft() : QPoint();
    const int top = Px(kTopControlTwips * scale_);
    pageShift_ = std::max(0, offset.y() + kBelowTabRowPixels - top);
    const QRect form = Scaled(kFormTwips, scale_);
    setFixedSize(form.width(), form.height() + pageShift_);
    QRect tabs = Scaled(kTabsTwips, scale_);
    tabs.setHeight(tabs.height() + pageShift_);
    tabs_->setGeometry(tabs);
    for (QWidget* control : findChildren<QWidget*>()) {
        const QVariant twips = control->property(kTwipsProperty);
        if (!twips.isValid()) continue;
        QRect place = Scaled(twips.toRect(), scale_);
        if (control->property(kOnPageProperty).toBool())
            place.translate(-offset.x(), pageShift_ - offset.y());
        control->setGeometry(place);
    }
    placing_ = false;
}

QPushButton* TezutilForm::OkButton(QWidget* page, const char* name, int left, int top) {
    auto* button = OnPage<QPushButton>(page, name, Twips(left, top, 1245, 375));
    button->setText(QStringLiteral("OK"));
    return button;
}

QPushButton* TezutilForm::CloseButton(QWidget* page, const char* name, int left, int top) {
    auto* button = OnPage<QPushButton>(page, name, Twips(left, top, 1245, 375));
    button->setText(QStringLiteral("&Close"));
    connect(button, &QPushButton::clicked, this, &TezutilForm::EndProgram);
    return button;
}

void TezutilForm::BuildTracePage(QWidget* page) {
    traceStateFrame_ = OnPage<Frame>(page, "Frame1", Twips(480, 510, 3915, 585));
    traceStateFrame_->setTitle(QStringLiteral("Set Trace State"));
    traceStateButtons_[0] =
        InFrame<QRadioButton>(traceStateFrame_, "TButt(0)", Twips(900, 210, 795, 255));
    traceStateButtons_[0]->setText(QStringLiteral("&ON"));
    traceStateButtons_[1] =
        InFrame<QRadioButton>(traceStateFrame_, "TButt(1)", Twips(1890, 210, 795, 255));
    traceStateButtons_[1]->setText(QStringLiteral("O&FF"));

    traceDisplayFrame_ = OnPage<Frame>(page, "Frame2", Twips(480, 1110, 3915, 1605));
    traceStateLabel_ =
        Centred(InFrame<QLabel>(traceDisplayFrame_, "trstat", Twips(90, 180, 3705, 255)));
    traceFileLabel_ =
        Centred(InFrame<QLabel>(traceDisplayFrame_, "outdirlab", Twips(90, 510, 3705, 255)),
                QStringLiteral("Trace Output File will be:"));
    traceFileBox_ =
        ShowOnly(InFrame<QLineEdit>(traceDisplayFrame_, "outputdir", Twips(90, 1170, 3705, 315)));
    traceFileBox_->hide();

    traceOk_ = OkButton(page, "OKButt", 1920, 2820);
    traceOk_->setEnabled(false);
    traceClose_ = CloseButton(page, "TCancel", 3150, 2820);
    traceStatus_ = Centred(OnPage<QLabel>(page, "tracestat", Twips(210, 2880, 1335, 255)));
}

void TezutilForm::BuildEmulatorPage(QWidget* page) {
    emulatorHeading_ = Centred(OnPage<QLabel>(page, "EmLab", Twips(450, 450, 3870, 225)),
                               QStringLiteral("Current Emulator is Highlighted"));
    emulatorFrame_ = OnPage<Frame>(page, "Frame3", Twips(450, 690, 3915, 1545));
    emulatorList_ = InFrame<QListWidget>(emulatorFrame_, "emullist", Twips(120, 240, 3675, 1035));
    emulatorList_->setItemDelegate(MakeListDelegate(emulatorList_));

    attrTableFrame_ = OnPage<Frame>(page, "bat_frame", Twips(450, 2220, 3915, 555));
    attrTableLabel_ = InFrame<QLabel>(attrTableFrame_, "bat_label", Twips(60, 210, 2385, 285));
    attrTableLabel_->setText(QStringLiteral("The Attribute Table will be set to:"));
    attrTableButtons_[0] =
        InFrame<QRadioButton>(attrTableFrame_, "bat_set(0)", Twips(2490, 180, 675, 315));
    attrTableButtons_[0]->setText(QStringLiteral("USA"));
    attrTableButtons_[1] =
        InFrame<QRadioButton>(attrTableFrame_, "bat_set(1)", Twips(3240, 180, 585, 315));
    attrTableButtons_[1]->setText(QStringLiteral("Alt"));

    emulatorOk_ = OkButton(page, "EmulButt", 1920, 2820);
    emulatorClose_ = CloseButton(page, "ECancel", 3150, 2820);
    emulatorStatus_ = Centred(OnPage<QLabel>(page, "emulstat", Twips(120, 2820, 1665, 255)));
}

void TezutilForm::BuildRuntimePage(QWidget* page) {
    runtimeHeading_ =
        Centred(OnPage<QLabel>(page, "Runlab", Twips(480, 420, 3865, 225)), kCurrentRuntime);
    runtimeDirBox_ = ShowOnly(OnPage<QLineEdit>(page, "insdir", Twips(480, 660, 3865, 315)));
    driveList_ = OnPage<DriveListBox>(page, "Drive1", Twips(480, 990, 3865, 315));
    dirList_ = OnPage<DirListBox>(page, "Dir1", Twips(480, 1350, 3870, 1380));
    // Both lists start at the current directory, as the program finds it.
    dirList_->SetPath(QStringLiteral("."));
    driveList_->PointAt(dirList_->Path());

    runtimeOk_ = OkButton(page, "insok", 1920, 2820);
    runtimeOk_->setEnabled(false);
    runtimeClose_ = CloseButton(page, "inscancel", 3150, 2820);
    runtimeStatus_ = Centred(OnPage<QLabel>(page, "insstat", Twips(390, 2820, 1155, 255)));
}

void TezutilForm::Connect() {
    connect(tabs_, &QTabWidget::currentChanged, this, &TezutilForm::TabHandler);

    // Option buttons react to the user's clicks only, never to the program
    // selecting them.
    for (int i = 0; i < 2; ++i) {
        connect(traceStateButtons_[i], &QRadioButton::clicked, this,
                [this, i] { OnTraceButton(i); });
        connect(attrTableButtons_[i], &QRadioButton::clicked, this, &TezutilForm::OnAttrClicked);
    }
    KeepTabOnChecked(traceStateButtons_);
    KeepTabOnChecked(attrTableButtons_);
    connect(traceOk_, &QPushButton::clicked, this, &TezutilForm::OnTraceOk);

    connect(emulatorList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!settingList_ && SelectedRow() >= 0) OnRowClicked();
    });
    connect(emulatorList_, &QListWidget::itemClicked, this, &TezutilForm::OnRowClicked);
    connect(emulatorOk_, &QPushButton::clicked, this, &TezutilForm::OnEmulButt);

    connect(driveList_, &DriveListBox::DriveChosen, this, &TezutilForm::OnDriveChanged);
    connect(dirList_, &DirListBox::PathChanged, runtimeDirBox_, &QLineEdit::setText);
    connect(dirList_, &DirListBox::PathChanged, this, &TezutilForm::FollowDirectory);
    connect(dirList_, &DirListBox::OpenFailed, this,
            [] { ShowMessage(QStringLiteral("Directory cannot be read!")); });
    connect(runtimeDirBox_, &QLineEdit::textChanged, this, &TezutilForm::OnInsdirChanged);
    connect(runtimeOk_, &QPushButton::clicked, this, &TezutilForm::OnInsok);
}

// ------------------------------------------------------------ all pages

void TezutilForm::TabHandler() {
    emulatorHeading_->setText(kCurrentSettings);
    switch (tabs_->currentIndex()) {
    case 0: ReadTracePage(); break;
    case 1: ReadEmulatorPage(); break;
    case 2: ReadRuntimePage(); break;
    default: break;
    }
}

void TezutilForm::SetPageButtons(QPushButton* defaultButton, QPushButton* cancel) {
    defaultButton->setDefault(true);
    cancelButton_ = cancel;
}

void TezutilForm::reject() {
    // Escape and the window's close button act as the page's cancel button.
    if (cancelButton_ != nullptr) cancelButton_->click();
    else EndProgram();
}

void TezutilForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void TezutilForm::EndProgram() {
    ended_ = true;
    done(QDialog::Rejected);
}

// ------------------------------------------------------ "Trace Setting"

void TezutilForm::ReadTracePage() {
    SetPageButtons(traceOk_, traceClose_);
    traceStatus_->clear();
    const QString commInfo = QString::fromLatin1(kCommInfoKey);
    const QString tezComm = QString::fromLatin1(kTezCommSubkey);
    const QString trace =
        RegGetString(commInfo, tezComm, QStringLiteral("Trace"), QStringLiteral("xx"));
    traceFileName_ =
        RegGetString(commInfo, tezComm, QStringLiteral("Tracedir"), QStringLiteral("xx"));
    if (trace == QLatin1String("xx")) {
        ShowMessage(QStringLiteral("Trace State could NOT be found - Job Aborted."));
        EndProgram();
        return;
    }
    traceIsOff_ = trace != QLatin1String("ON");
    traceStateButtons_[traceIsOff_ ? 1 : 0]->setChecked(true);
    ShowTraceDisplay(traceIsOff_ ? TraceDisplay::Off : TraceDisplay::On);
}

void TezutilForm::ShowTraceDisplay(TraceDisplay display) {
    const bool on = display == TraceDisplay::On || display == TraceDisplay::ToOn;
    switch (display) {
    case TraceDisplay::On:
        traceStateLabel_->setText(QStringLiteral("Current Trace State is ON."));
        break;
    case TraceDisplay::Off:
        traceStateLabel_->setText(QStringLiteral("Current Trace State is OFF."));
        break;
    case TraceDisplay::ToOn:
        traceStateLabel_->setText(QStringLiteral("Click OK to set Trace State to ON.\n\n"));
        break;
    case TraceDisplay::ToOff:
        traceStateLabel_->setText(QStringLiteral("Click OK to set Trace State to OFF."));
        break;
    }
    traceFileLabel_->setText(on ? QStringLiteral("Trace Output File will be:") : QString());
    if (on) traceFileBox_->setText(traceFileName_.trimmed().toUpper());
    traceFileBox_->setVisible(on);
    traceOk_->setEnabled(display == TraceDisplay::ToOn || display == TraceDisplay::ToOff);
}

void TezutilForm::OnTraceButton(int index) {
    traceStatus_->clear();
    if (index == 0) ShowTraceDisplay(traceIsOff_ ? TraceDisplay::ToOn : TraceDisplay::On);
    else ShowTraceDisplay(traceIsOff_ ? TraceDisplay::Off : TraceDisplay::ToOff);
}

void TezutilForm::OnTraceOk() {
    RegSetString(QString::fromLatin1(kCommInfoKey), QString::fromLatin1(kTezCommSubkey),
                 QStringLiteral("Trace"),
                 traceStateButtons_[0]->isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
    traceIsOff_ = !traceIsOff_;
    ShowTraceDisplay(traceIsOff_ ? TraceDisplay::Off : TraceDisplay::On);
    traceStatus_->setText(QStringLiteral("Trace State Set!"));
    // The OK button is disabled now; the focus stays on the page's choice,
    // not on "&Close", where the next Enter or Space would end the program.
    traceStateButtons_[traceIsOff_ ? 1 : 0]->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------- "Communications Selection"

void TezutilForm::ReadEmulatorPage() {
    emulatorStatus_->clear();
    emulatorHeading_->show();
    const QString commInfo = QString::fromLatin1(kCommInfoKey);
    const QString tezComm = QString::fromLatin1(kTezCommSubkey);
    curCommV_ = FixedLength(
        RegGetString(commInfo, tezComm, QStringLiteral("CommV"), QStringLiteral("x")), 1);
    curEmType_ = FixedLength(
        RegGetString(commInfo, tezComm, QStringLiteral("EmType"), QStringLiteral("xxxx")), 4);
    curAttrTable_ = FixedLength(
        RegGetString(commInfo, tezComm, QStringLiteral("BuildAttrTable"), QStringLiteral("xxx")),
        3);

    if (curCommV_ == QLatin1String("1")) currentRow_ = curEmType_ == QLatin1String("3270") ? 0 : 1;
    else if (curCommV_ == QLatin1String("5")) currentRow_ = 2;
    else if (curCommV_ == QLatin1String("3")) currentRow_ = 3;
    else if (curCommV_ == QLatin1String("7")) currentRow_ = 4;
    else currentRow_ = -1;
    SelectRow(currentRow_);
    ShowAttrTableFor(currentRow_);
    emulatorOk_->setEnabled(false);
    SetPageButtons(emulatorOk_, emulatorClose_);
}

int TezutilForm::SelectedRow() const {
    const QList<QListWidgetItem*> selected = emulatorList_->selectedItems();
    return selected.isEmpty() ? -1 : emulatorList_->row(selected.first());
}

void TezutilForm::SelectRow(int row) {
    settingList_ = true;
    emulatorList_->clearSelection();
    emulatorList_->setCurrentRow(row);
    settingList_ = false;
}

void TezutilForm::SelectAttrTable(bool alt) { attrTableButtons_[alt ? 1 : 0]->setChecked(true); }

void TezutilForm::OnRowClicked() {
    const int row = SelectedRow();
    if (row < 0) return;
    emulatorStatus_->clear();
    ShowAttrTableFor(row);
    CompareWithStored();
}

void TezutilForm::ShowAttrTableFor(int row) {
    // An AS400 session always uses the alternative attribute table: its row
    // shows "Alt" with both buttons disabled, whether the user chose it or
    // the store names it.
    const bool as400 =
        row >= 0 && emulatorList_->item(row)->text().contains(QLatin1String("AS400"));
    attrTableButtons_[0]->setEnabled(!as400);
    attrTableButtons_[1]->setEnabled(!as400);
    SelectAttrTable(as400 || curAttrTable_ == QLatin1String("ALT"));
}

void TezutilForm::OnAttrClicked() {
    emulatorStatus_->clear();
    CompareWithStored();
}

void TezutilForm::CompareWithStored() {
    const bool stored =
        SelectedRow() == currentRow_ &&
        ((attrTableButtons_[0]->isChecked() && curAttrTable_ == QLatin1String("USA")) ||
         (attrTableButtons_[1]->isChecked() && curAttrTable_ == QLatin1String("ALT")));
    emulatorHeading_->setText(
        stored ? kCurrentSettings : QStringLiteral("Click 'OK' to set the the selected Emulator"));
    emulatorOk_->setEnabled(!stored);
}

void TezutilForm::OnEmulButt() {
    const int row = SelectedRow();
    if (row < 0) return;
    if (!ConfirmPresetLibrary(row)) {
        emulatorList_->setFocus(Qt::OtherFocusReason);
        return;
    }
    ApplyEmulatorPreset(row);
    // The preset disabled the OK button; the focus goes where Enter does no
    // harm, not on to "&Close".
    emulatorList_->setFocus(Qt::OtherFocusReason);
    emulatorStatus_->setText(copyOk_ ? QStringLiteral("Emulator Reset!")
                                     : QStringLiteral("File to be copied!"));
    emulatorHeading_->setText(kCurrentSettings);
}

// --------------------------------------------------- "Runtime Directory"

void TezutilForm::ReadRuntimePage() {
    LoadRuntimeDirectory();
    runtimeStatus_->clear();
    runtimeHeading_->setText(kCurrentRuntime);
    runtimeOk_->setEnabled(false);
    SetPageButtons(runtimeOk_, runtimeClose_);
}

void TezutilForm::LoadRuntimeDirectory() {
    const QString dir = RegGetString(QString::fromLatin1(kProductKey), QString(),
                                     QStringLiteral("Dir"), QStringLiteral("***"));
    // curdir first, so that the change of insdir compares with the new value.
    storedDirBox_->setText(dir);
    runtimeDirBox_->setText(dir);
    installDir_ = dir;
    if (dir == QLatin1String("***")) {
        ShowMessage(QStringLiteral("Error retrieving current install directory!"));
        return;
    }
    // A stored directory that cannot be listed leaves the lists where they
    // are.
    if (dirList_->SetPath(dir)) FollowDirectory(dirList_->Path());
}

void TezutilForm::FollowDirectory(const QString& path) {
    // The drive list shows the file system that holds the directory list's
    // path, wherever the list has gone.
    loadingDrive_ = true;
    driveList_->PointAt(path);
    loadingDrive_ = false;
}

void TezutilForm::OnDriveChanged() {
    if (loadingDrive_) return;
    if (!dirList_->SetPath(driveList_->Drive())) {
        ShowMessage(QStringLiteral("Invalid Drive!"));
        runtimeOk_->setEnabled(false);
        // The drive list goes back to the drive the directory list shows.
        FollowDirectory(dirList_->Path());
    }
}

void TezutilForm::OnInsdirChanged() {
    runtimeStatus_->clear();
    const bool stored =
        runtimeDirBox_->text() == storedDirBox_->text();  // Linux folders differ by case
    runtimeOk_->setEnabled(!stored);
    runtimeHeading_->setText(
        stored ? kCurrentRuntime : QStringLiteral("Click 'OK' to change your Runtime Directory"));
}

void TezutilForm::OnInsok() {
    RegSetString(QString::fromLatin1(kProductKey), QString(), QStringLiteral("Dir"),
                 runtimeDirBox_->text().trimmed());
    runtimeStatus_->setText(QStringLiteral("Directory Set!"));
    storedDirBox_->setText(runtimeDirBox_->text());
    installDir_ = runtimeDirBox_->text();
    runtimeOk_->setEnabled(false);
    runtimeHeading_->setText(kCurrentRuntime);
    // As on the other pages, the focus stays where Enter does no harm.
    dirList_->setFocus(Qt::OtherFocusReason);
}
