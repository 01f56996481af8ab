// The dialog tezutilf: its controls (under their form names), its pages
// and what each control does.
#include "tezutilf.h"

#include "dirlist.h"
#include "messages.h"
#include "registry.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace {

// The form is laid out in twips, 15 to the pixel.
constexpr double kTwipsPerPixel = 15.0;
constexpr const char* kTwipsProperty = "tezTwipsRect";

int Px(int twips)
{
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

QRect Twips(int left, int top, int width, int height)
{
    return {Px(left), Px(top), Px(width), Px(height)};
}

const char* const kEmulatorRows[] = {
    "IBM Personal Communication/3270", "IBM Personal Communication/AS400",
    "Attachmate Extra!",               "Rumba 95/NT",
    "NS/Elite",
};

const QString kCurrentSettings = QStringLiteral("Current Settings are Displayed");
const QString kCurrentRuntime = QStringLiteral("Current Runtime Directory");

// A fixed-length text: cut to `length` characters or padded with blanks.
QString FixedLength(const QString& text, int length)
{
    return text.left(length).leftJustified(length, QLatin1Char(' '));
}

// The tabs fill their row, as on the original tab control: each tab is as
// wide as its caption plus an equal share of the room left over.
class TabRow : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        const QWidget* row = parentWidget() != nullptr ? parentWidget() : this;
        int captions = 0;
        for (int i = 0; i < count(); ++i)
            captions += CaptionWidth(i);
        const int share = std::max(0, row->width() - captions) / std::max(1, count());
        size.setWidth(CaptionWidth(index) + share);
        return size;
    }

    // The captions are drawn centred in the whole tab, not inside the
    // style's wider padding, so that they fit the narrow row.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count(); ++i) {
                // The current tab last, drawn over its neighbours.
                if ((i == currentIndex()) != (pass == 1))
                    continue;
                QStyleOptionTab tab;
                initStyleOption(&tab, i);
                painter.drawControl(QStyle::CE_TabBarTabShape, tab);
                painter.drawItemText(tab.rect, Qt::AlignCenter | Qt::TextShowMnemonic, tab.palette,
                                     (tab.state & QStyle::State_Enabled) != 0, tab.text,
                                     QPalette::WindowText);
            }
        }
    }

private:
    int CaptionWidth(int index) const { return fontMetrics().horizontalAdvance(tabText(index)); }
};

// Controls of a tab page are placed relative to the whole tab control, tab
// row included; the pages themselves start below the tab row, so every
// placed control is shifted by the page's offset once the tab control has
// laid itself out.
class TabControl : public QTabWidget {
public:
    explicit TabControl(QWidget* parent) : QTabWidget(parent)
    {
        setTabBar(new TabRow(this));
        tabBar()->setUsesScrollButtons(false);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QTabWidget::showEvent(event);
        PlaceControls();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QTabWidget::resizeEvent(event);
        PlaceControls();
    }
    void changeEvent(QEvent* event) override
    {
        QTabWidget::changeEvent(event);
        PlaceControls();
    }

private:
    void PlaceControls()
    {
        const auto* pages = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (pages == nullptr)
            return;
        const QPoint offset = pages->geometry().topLeft();
        for (int i = 0; i < count(); ++i) {
            for (QWidget* control : widget(i)->findChildren<QWidget*>(
                     QString(), Qt::FindDirectChildrenOnly)) {
                const QVariant rect = control->property(kTwipsProperty);
                if (rect.isValid())
                    control->setGeometry(rect.toRect().translated(-offset));
            }
        }
    }
};

template <typename Control>
Control* Make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// A control on a tab page, placed relative to the tab control.
template <typename Control>
Control* OnPage(QWidget* page, const char* name, QRect twipsRect)
{
    auto* control = Make<Control>(page, name);
    control->setProperty(kTwipsProperty, twipsRect);
    control->setGeometry(twipsRect);
    return control;
}

// A control inside a frame (or on the form itself).
template <typename Control>
Control* InFrame(QWidget* frame, const char* name, QRect twipsRect)
{
    auto* control = Make<Control>(frame, name);
    control->setGeometry(twipsRect);
    return control;
}

QLabel* Centred(QLabel* label, const QString& text = QString())
{
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// A grey box that only shows text: every key press is discarded.
QLineEdit* ShowOnly(QLineEdit* box)
{
    box->setReadOnly(true);
    QPalette grey = box->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    box->setPalette(grey);
    return box;
}

}  // namespace

TezutilForm::TezutilForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("tezutilf"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // A small, narrow dialog font, so that the captions fit the places of
    // the form.
    QFont dialogFont(QStringLiteral("DejaVu Sans Condensed"));
    dialogFont.setPixelSize(10);
    setFont(dialogFont);
    setFixedSize(Px(4830), Px(3540));

    tabctl = Make<TabControl>(this, "tabctl");
    tabctl->setGeometry(Twips(0, 30, 4815, 3525));
    const char* const pageNames[] = {"Trace Setting", "Communications Selection",
                                     "Runtime Directory"};
    QWidget* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget;
        tabctl->addTab(pages[i], QString::fromLatin1(pageNames[i]));
    }
    BuildTracePage(pages[0]);
    BuildEmulatorPage(pages[1]);
    BuildRuntimePage(pages[2]);
    curdir = InFrame<QLineEdit>(this, "curdir", Twips(1800, 3720, 1245, 285));
    tabctl->setCurrentIndex(1);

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
    for (const char* row : kEmulatorRows)
        emullist->addItem(QString::fromLatin1(row));
    SelectRow(-1);
    Connect();
    TabHandler();
    LoadRuntimeDirectory();
}

QPushButton* TezutilForm::OkButton(QWidget* page, const char* name, int left, int top)
{
    auto* button = OnPage<QPushButton>(page, name, Twips(left, top, 1245, 375));
    button->setText(QStringLiteral("OK"));
    return button;
}

QPushButton* TezutilForm::CloseButton(QWidget* page, const char* name, int left, int top)
{
    auto* button = OnPage<QPushButton>(page, name, Twips(left, top, 1245, 375));
    button->setText(QStringLiteral("&Close"));
    connect(button, &QPushButton::clicked, this, &TezutilForm::EndProgram);
    return button;
}

void TezutilForm::BuildTracePage(QWidget* page)
{
    Frame1 = OnPage<QGroupBox>(page, "Frame1", Twips(480, 510, 3915, 585));
    Frame1->setTitle(QStringLiteral("Set Trace State"));
    TButt[0] = InFrame<QRadioButton>(Frame1, "TButt(0)", Twips(900, 210, 795, 255));
    TButt[0]->setText(QStringLiteral("&ON"));
    TButt[1] = InFrame<QRadioButton>(Frame1, "TButt(1)", Twips(1890, 210, 795, 255));
    TButt[1]->setText(QStringLiteral("O&FF"));

    Frame2 = OnPage<QGroupBox>(page, "Frame2", Twips(480, 1110, 3915, 1605));
    trstat = Centred(InFrame<QLabel>(Frame2, "trstat", Twips(90, 180, 3705, 255)));
    outdirlab = Centred(InFrame<QLabel>(Frame2, "outdirlab", Twips(90, 510, 3705, 255)),
                        QStringLiteral("Trace Output File will be:"));
    outputdir = ShowOnly(InFrame<QLineEdit>(Frame2, "outputdir", Twips(90, 1170, 3705, 315)));
    outputdir->hide();

    OKButt = OkButton(page, "OKButt", 1920, 2820);
    OKButt->setEnabled(false);
    TCancel = CloseButton(page, "TCancel", 3150, 2820);
    tracestat = Centred(OnPage<QLabel>(page, "tracestat", Twips(210, 2880, 1335, 255)));
}

void TezutilForm::BuildEmulatorPage(QWidget* page)
{
    EmLab = Centred(OnPage<QLabel>(page, "EmLab", Twips(450, 450, 3870, 225)),
                    QStringLiteral("Current Emulator is Highlighted"));
    Frame3 = OnPage<QGroupBox>(page, "Frame3", Twips(450, 690, 3915, 1545));
    emullist = InFrame<QListWidget>(Frame3, "emullist", Twips(120, 240, 3675, 1035));

    bat_frame = OnPage<QGroupBox>(page, "bat_frame", Twips(450, 2220, 3915, 555));
    bat_label = InFrame<QLabel>(bat_frame, "bat_label", Twips(60, 210, 2385, 285));
    bat_label->setText(QStringLiteral("The Attribute Table will be set to:"));
    bat_set[0] = InFrame<QRadioButton>(bat_frame, "bat_set(0)", Twips(2490, 180, 675, 315));
    bat_set[0]->setText(QStringLiteral("USA"));
    bat_set[1] = InFrame<QRadioButton>(bat_frame, "bat_set(1)", Twips(3240, 180, 585, 315));
    bat_set[1]->setText(QStringLiteral("Alt"));

    EmulButt = OkButton(page, "EmulButt", 1920, 2820);
    ECancel = CloseButton(page, "ECancel", 3150, 2820);
    emulstat = Centred(OnPage<QLabel>(page, "emulstat", Twips(120, 2820, 1665, 255)));
}

void TezutilForm::BuildRuntimePage(QWidget* page)
{
    Runlab = Centred(OnPage<QLabel>(page, "Runlab", Twips(480, 420, 3865, 225)), kCurrentRuntime);
    insdir = ShowOnly(OnPage<QLineEdit>(page, "insdir", Twips(480, 660, 3865, 315)));
    Drive1 = OnPage<DriveListBox>(page, "Drive1", Twips(480, 990, 3865, 315));
    Dir1 = OnPage<DirListBox>(page, "Dir1", Twips(480, 1350, 3870, 1380));
    // Both lists start at the current directory, as the program finds it.
    Dir1->setPath(QStringLiteral("."));
    Drive1->pointAt(Dir1->path());

    insok = OkButton(page, "insok", 1920, 2820);
    insok->setEnabled(false);
    inscancel = CloseButton(page, "inscancel", 3150, 2820);
    insstat = Centred(OnPage<QLabel>(page, "insstat", Twips(390, 2820, 1155, 255)));
}

void TezutilForm::Connect()
{
    connect(tabctl, &QTabWidget::currentChanged, this, &TezutilForm::TabHandler);

    // Option buttons react to the user's clicks only, never to the program
    // selecting them.
    for (int i = 0; i < 2; ++i) {
        connect(TButt[i], &QRadioButton::clicked, this, [this, i] { OnTraceButton(i); });
        connect(bat_set[i], &QRadioButton::clicked, this, &TezutilForm::OnAttrClicked);
    }
    connect(OKButt, &QPushButton::clicked, this, &TezutilForm::OnTraceOk);

    connect(emullist, &QListWidget::itemSelectionChanged, this, [this] {
        if (!SettingList && SelectedRow() >= 0)
            OnRowClicked();
    });
    connect(emullist, &QListWidget::itemClicked, this, &TezutilForm::OnRowClicked);
    connect(EmulButt, &QPushButton::clicked, this, &TezutilForm::OnEmulButt);

    connect(Drive1, &QComboBox::currentIndexChanged, this, &TezutilForm::OnDriveChanged);
    connect(Dir1, &DirListBox::pathChanged, insdir, &QLineEdit::setText);
    connect(insdir, &QLineEdit::textChanged, this, &TezutilForm::OnInsdirChanged);
    connect(insok, &QPushButton::clicked, this, &TezutilForm::OnInsok);
}

// ------------------------------------------------------------ all pages

void TezutilForm::TabHandler()
{
    EmLab->setText(kCurrentSettings);
    switch (tabctl->currentIndex()) {
    case 0:
        ReadTracePage();
        break;
    case 1:
        ReadEmulatorPage();
        break;
    case 2:
        ReadRuntimePage();
        break;
    default:
        break;
    }
}

void TezutilForm::SetPageButtons(QPushButton* defaultButton, QPushButton* cancel)
{
    defaultButton->setDefault(true);
    cancelButton = cancel;
}

void TezutilForm::reject()
{
    // Escape and the window's close button act as the page's cancel button.
    if (cancelButton != nullptr)
        cancelButton->click();
    else
        EndProgram();
}

void TezutilForm::EndProgram()
{
    ended = true;
    done(QDialog::Rejected);
}

// ------------------------------------------------------ "Trace Setting"

void TezutilForm::ReadTracePage()
{
    SetPageButtons(OKButt, TCancel);
    tracestat->clear();
    const QString commInfo = QString::fromLatin1(kCommInfoKey);
    const QString tezComm = QString::fromLatin1(kTezCommSubkey);
    const QString trace =
        RegGetString(commInfo, tezComm, QStringLiteral("Trace"), QStringLiteral("xx"));
    TraceFileName =
        RegGetString(commInfo, tezComm, QStringLiteral("Tracedir"), QStringLiteral("xx"));
    if (trace == QLatin1String("xx")) {
        ShowMessage(QStringLiteral("Trace State could NOT be found - Job Aborted."));
        EndProgram();
        return;
    }
    TraceIsOff = trace != QLatin1String("ON");
    TButt[TraceIsOff ? 1 : 0]->setChecked(true);
    ShowTraceDisplay(TraceIsOff ? TraceDisplay::Off : TraceDisplay::On);
}

void TezutilForm::ShowTraceDisplay(TraceDisplay display)
{
    const bool on = display == TraceDisplay::On || display == TraceDisplay::ToOn;
    switch (display) {
    case TraceDisplay::On:
        trstat->setText(QStringLiteral("Current Trace State is ON."));
        break;
    case TraceDisplay::Off:
        trstat->setText(QStringLiteral("Current Trace State is OFF."));
        break;
    case TraceDisplay::ToOn:
        trstat->setText(QStringLiteral("Click OK to set Trace State to ON.\n\n"));
        break;
    case TraceDisplay::ToOff:
        trstat->setText(QStringLiteral("Click OK to set Trace State to OFF."));
        break;
    }
    outdirlab->setText(on ? QStringLiteral("Trace Output File will be:") : QString());
    if (on)
        outputdir->setText(TraceFileName.trimmed().toUpper());
    outputdir->setVisible(on);
    OKButt->setEnabled(display == TraceDisplay::ToOn || display == TraceDisplay::ToOff);
}

void TezutilForm::OnTraceButton(int index)
{
    tracestat->clear();
    if (index == 0)
        ShowTraceDisplay(TraceIsOff ? TraceDisplay::ToOn : TraceDisplay::On);
    else
        ShowTraceDisplay(TraceIsOff ? TraceDisplay::Off : TraceDisplay::ToOff);
}

void TezutilForm::OnTraceOk()
{
    RegSetString(QString::fromLatin1(kCommInfoKey), QString::fromLatin1(kTezCommSubkey),
                 QStringLiteral("Trace"),
                 TButt[0]->isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
    TraceIsOff = !TraceIsOff;
    ShowTraceDisplay(TraceIsOff ? TraceDisplay::Off : TraceDisplay::On);
    tracestat->setText(QStringLiteral("Trace State Set!"));
}

// ------------------------------------------- "Communications Selection"

void TezutilForm::ReadEmulatorPage()
{
    emulstat->clear();
    EmLab->show();
    const QString commInfo = QString::fromLatin1(kCommInfoKey);
    const QString tezComm = QString::fromLatin1(kTezCommSubkey);
    CurCommV = FixedLength(
        RegGetString(commInfo, tezComm, QStringLiteral("CommV"), QStringLiteral("x")), 1);
    CurEmType = FixedLength(
        RegGetString(commInfo, tezComm, QStringLiteral("EmType"), QStringLiteral("xxxx")), 4);
    CurAttrTable = FixedLength(
        RegGetString(commInfo, tezComm, QStringLiteral("BuildAttrTable"), QStringLiteral("xxx")),
        3);

    if (CurCommV == QLatin1String("1"))
        CurrentRow = CurEmType == QLatin1String("3270") ? 0 : 1;
    else if (CurCommV == QLatin1String("5"))
        CurrentRow = 2;
    else if (CurCommV == QLatin1String("3"))
        CurrentRow = 3;
    else if (CurCommV == QLatin1String("7"))
        CurrentRow = 4;
    else
        CurrentRow = -1;
    SelectRow(CurrentRow);
    SelectAttrTable(CurAttrTable == QLatin1String("ALT"));
    EmulButt->setEnabled(false);
    SetPageButtons(EmulButt, ECancel);
}

int TezutilForm::SelectedRow() const
{
    const QList<QListWidgetItem*> selected = emullist->selectedItems();
    return selected.isEmpty() ? -1 : emullist->row(selected.first());
}

void TezutilForm::SelectRow(int row)
{
    SettingList = true;
    emullist->clearSelection();
    emullist->setCurrentRow(row);
    SettingList = false;
}

void TezutilForm::SelectAttrTable(bool alt)
{
    bat_set[alt ? 1 : 0]->setChecked(true);
}

void TezutilForm::OnRowClicked()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    emulstat->clear();
    // An AS400 session always uses the alternative attribute table.
    const bool as400 = emullist->item(row)->text().contains(QLatin1String("AS400"));
    bat_set[0]->setEnabled(!as400);
    bat_set[1]->setEnabled(!as400);
    SelectAttrTable(as400 || CurAttrTable == QLatin1String("ALT"));
    CompareWithStored();
}

void TezutilForm::OnAttrClicked()
{
    emulstat->clear();
    CompareWithStored();
}

void TezutilForm::CompareWithStored()
{
    const bool stored = SelectedRow() == CurrentRow &&
                        ((bat_set[0]->isChecked() && CurAttrTable == QLatin1String("USA")) ||
                         (bat_set[1]->isChecked() && CurAttrTable == QLatin1String("ALT")));
    EmLab->setText(stored ? kCurrentSettings
                          : QStringLiteral("Click 'OK' to set the the selected Emulator"));
    EmulButt->setEnabled(!stored);
}

void TezutilForm::OnEmulButt()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    ApplyEmulatorPreset(row);
    emulstat->setText(CopyOk ? QStringLiteral("Emulator Reset!")
                             : QStringLiteral("File to be copied!"));
    EmLab->setText(kCurrentSettings);
}

// --------------------------------------------------- "Runtime Directory"

void TezutilForm::ReadRuntimePage()
{
    LoadRuntimeDirectory();
    insstat->clear();
    Runlab->setText(kCurrentRuntime);
    insok->setEnabled(false);
    SetPageButtons(insok, inscancel);
}

void TezutilForm::LoadRuntimeDirectory()
{
    const QString dir = RegGetString(QString::fromLatin1(kProductKey), QString(),
                                     QStringLiteral("Dir"), QStringLiteral("***"));
    // curdir first, so that the change of insdir compares with the new value.
    curdir->setText(dir);
    insdir->setText(dir);
    InstallDir = dir;
    if (dir == QLatin1String("***")) {
        ShowMessage(QStringLiteral("Error retrieving current install directory!"));
        return;
    }
    // A stored directory that cannot be listed leaves the lists where they
    // are.
    if (!Dir1->setPath(dir))
        return;
    LoadingDrive = true;
    Drive1->pointAt(Dir1->path());
    LoadingDrive = false;
}

void TezutilForm::OnDriveChanged()
{
    if (LoadingDrive)
        return;
    if (!Dir1->setPath(Drive1->drive())) {
        ShowMessage(QStringLiteral("Invalid Drive!"));
        insok->setEnabled(false);
    }
}

void TezutilForm::OnInsdirChanged()
{
    insstat->clear();
    const bool stored = insdir->text().compare(curdir->text(), Qt::CaseInsensitive) == 0;
    insok->setEnabled(!stored);
    Runlab->setText(stored ? kCurrentRuntime
                           : QStringLiteral("Click 'OK' to change your Runtime Directory"));
}

void TezutilForm::OnInsok()
{
    RegSetString(QString::fromLatin1(kProductKey), QString(), QStringLiteral("Dir"),
                 insdir->text().trimmed());
    insstat->setText(QStringLiteral("Directory Set!"));
    curdir->setText(insdir->text());
    InstallDir = insdir->text();
    insok->setEnabled(false);
    Runlab->setText(kCurrentRuntime);
}
