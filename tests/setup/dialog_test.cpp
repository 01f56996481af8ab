// The dialog: its controls, the start sequence, and each page's reading of
// the store and reactions to the user.
#include "dirlist.h"
#include "fixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <cmath>
#include <utility>

namespace teztest {
namespace {

// The form's measures are in twips, 15 to a pixel. Rounding matters for the widths of 3865, which
// give 257.67 and so 258 pixels, the same as 3870; cutting off the fraction would give 257.
int Px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

// The class is tested because each kind keeps its text under another property. Radio and push
// buttons share the first branch, and a button's text keeps its "&" mnemonic mark, so the table
// has to spell it too. Line edits, lists and combo boxes fall through to a null string.
QString Caption(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(control)) return frame->title();
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    return {};
}

// ------------------------------------------------------------ the form

struct ControlCase {
    // The object name that Find looks up. Members of a button group carry their index in it, as in
    // "TButt(0)".
    const char* name;
    // A Qt class name for inherits(), which also accepts classes derived from it, so a DirListBox
    // can stand for its "QListWidget" row.
    const char* kind;
    int page;               // the tab page that holds it, -1 for the form
    const char* container;  // the frame that holds it, nullptr for the page
    // In twips. The origin depends on the holder: the tab widget's corner for a control placed
    // directly on a page, otherwise the corner of the frame or form that is its parent.
    int left, top, width, height;
    const char* caption;  // nullptr where the text is not fixed
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class Controls : public SetupTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Controls, HaveTheirKindPlaceSizeAndCaption) {
    const ControlCase& c = GetParam();
    Install();
    // The table expects the caption "Trace Output File will be:" on outdirlab, which the trace
    // page shows for a stored "ON"; with the trace off that label is empty. The value has to be in
    // the store before the page reads it.
    Store(kDriverKey, "Trace", "ON");
    Open();
    if (c.page >= 0) Tabs()->setCurrentIndex(c.page);
    auto* control = Find<QWidget>(c.name);
    // A fatal check, since everything below dereferences the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inherits(c.kind)) << control->metaObject()->className();
    const QRect expected(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
    if (c.page >= 0 && c.container == nullptr) {
        // A page's own origin lies below the tab bar, while the table measures from the tab
        // widget, so the position is mapped up to the tab widget before it is compared.
        EXPECT_EQ(QRect(control->mapTo(Tabs(), QPoint(0, 0)), control->size()), expected);
        EXPECT_EQ(control->parentWidget(), Tabs()->widget(c.page));
    } else {
        // Here the parent is the frame or the form itself, and geometry() is already relative to
        // it, so no mapping is needed.
        EXPECT_EQ(control->geometry(), expected);
        EXPECT_EQ(control->parentWidget()->objectName(),
                  QString::fromLatin1(c.container ? c.container : "tezutilf"));
    }
    if (c.caption != nullptr) {
        EXPECT_EQ(Caption(control), QString::fromLatin1(c.caption));
    }
}

// One row gives one test. Frame3 ends at 690 + 1545 = 2235 twips and bat_frame starts at 2220, so
// the two overlap by 15 twips, one pixel, on purpose: their border lines are drawn over each
// other.
const ControlCase kControls[] = {
    {"curdir", "QLineEdit", -1, nullptr, 1800, 3720, 1245, 285, nullptr},
    {"Frame1", "QGroupBox", 0, nullptr, 480, 510, 3915, 585, "Set Trace State"},
    {"TButt(0)", "QRadioButton", 0, "Frame1", 900, 210, 795, 255, "&ON"},
    {"TButt(1)", "QRadioButton", 0, "Frame1", 1890, 210, 795, 255, "O&FF"},
    {"Frame2", "QGroupBox", 0, nullptr, 480, 1110, 3915, 1605, ""},
    {"trstat", "QLabel", 0, "Frame2", 90, 180, 3705, 255, nullptr},
    {"outdirlab", "QLabel", 0, "Frame2", 90, 510, 3705, 255, "Trace Output File will be:"},
    {"outputdir", "QLineEdit", 0, "Frame2", 90, 1170, 3705, 315, nullptr},
    {"OKButt", "QPushButton", 0, nullptr, 1920, 2820, 1245, 375, "OK"},
    {"TCancel", "QPushButton", 0, nullptr, 3150, 2820, 1245, 375, "&Close"},
    {"tracestat", "QLabel", 0, nullptr, 210, 2880, 1335, 255, ""},
    {"EmLab", "QLabel", 1, nullptr, 450, 450, 3870, 225, "Current Settings are Displayed"},
    {"Frame3", "QGroupBox", 1, nullptr, 450, 690, 3915, 1545, ""},
    {"emullist", "QListWidget", 1, "Frame3", 120, 240, 3675, 1035, nullptr},
    {"bat_frame", "QGroupBox", 1, nullptr, 450, 2220, 3915, 555, ""},
    {"bat_label", "QLabel", 1, "bat_frame", 60, 210, 2385, 285,
     "The Attribute Table will be set to:"},
    {"bat_set(0)", "QRadioButton", 1, "bat_frame", 2490, 180, 675, 315, "USA"},
    {"bat_set(1)", "QRadioButton", 1, "bat_frame", 3240, 180, 585, 315, "Alt"},
    {"EmulButt", "QPushButton", 1, nullptr, 1920, 2820, 1245, 375, "OK"},
    {"ECancel", "QPushButton", 1, nullptr, 3150, 2820, 1245, 375, "&Close"},
    {"emulstat", "QLabel", 1, nullptr, 120, 2820, 1665, 255, ""},
    {"Runlab", "QLabel", 2, nullptr, 480, 420, 3865, 225, "Current Runtime Directory"},
    {"insdir", "QLineEdit", 2, nullptr, 480, 660, 3865, 315, nullptr},
    {"Drive1", "QComboBox", 2, nullptr, 480, 990, 3865, 315, nullptr},
    {"Dir1", "QListWidget", 2, nullptr, 480, 1350, 3870, 1380, nullptr},
    {"insok", "QPushButton", 2, nullptr, 1920, 2820, 1245, 375, "OK"},
    {"inscancel", "QPushButton", 2, nullptr, 3150, 2820, 1245, 375, "&Close"},
    {"insstat", "QLabel", 2, nullptr, 390, 2820, 1155, 255, ""},
};
INSTANTIATE_TEST_SUITE_P(Form, Controls, ::testing::ValuesIn(kControls));

using Form = SetupTest;

TEST_F(Form, StatusLabelsAreCentredAndDisplayBoxesGreyAndReadOnly) {
    Install();
    Open();
    for (const char* name :
         {"trstat", "outdirlab", "tracestat", "EmLab", "emulstat", "Runlab", "insstat"}) {
        EXPECT_TRUE(Find<QLabel>(name)->alignment() & Qt::AlignHCenter) << name;
    }
    EXPECT_FALSE(Find<QLabel>("bat_label")->alignment() & Qt::AlignHCenter);
    for (const char* name : {"outputdir", "insdir"}) {
        auto* box = Find<QLineEdit>(name);
        EXPECT_TRUE(box->isReadOnly()) << name;
        // The grey look comes from the palette: the box's background has the colour of a button
        // face instead of the usual colour of an input field.
        EXPECT_EQ(box->palette().color(QPalette::Base), box->palette().color(QPalette::Button))
            << name;
    }
}

// The frames' etched line (dark, with a light line inside it) runs along the
// control's own edges, so that the controls placed inside sit inside it and
// neighbouring frames meet; a caption interrupts the top line.
TEST_F(Form, FramesDrawTheirLineAlongTheirEdges) {
    Install();
    Open();
    for (const auto& [page, name] : {std::pair{0, "Frame1"}, std::pair{0, "Frame2"},
                                     std::pair{1, "Frame3"}, std::pair{1, "bat_frame"}}) {
        Tabs()->setCurrentIndex(page);
        auto* frame = Find<QGroupBox>(name);
        // RGB32 has no transparency, so pixel() returns opaque values that compare equal to what
        // QColor::rgb() gives for the palette colours below.
        const QImage image = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb dark = frame->palette().color(QPalette::Dark).rgb();
        const QRgb light = frame->palette().color(QPalette::Light).rgb();
        // The dark rectangle runs from (0, 0) to (w - 2, h - 2) and the light one lies one pixel
        // further right and down. For Frame1, 261 by 39 pixels, the dark bottom row is 37 and the
        // light one 38.
        const int w = image.width();
        const int h = image.height();
        // Top and bottom are probed 8 pixels from the right edge, clear of the caption at the left
        // and of the corners; the sides are probed at half height for the same reason.
        EXPECT_EQ(image.pixel(w - 8, 0), dark) << name;
        EXPECT_EQ(image.pixel(w - 8, 1), light) << name;
        EXPECT_EQ(image.pixel(0, h / 2), dark) << name;
        EXPECT_EQ(image.pixel(w - 8, h - 2), dark) << name;
        EXPECT_EQ(image.pixel(w - 8, h - 1), light) << name;
        EXPECT_EQ(image.pixel(w - 2, h / 2), dark) << name;
        EXPECT_EQ(image.pixel(w - 1, h / 2), light) << name;
        // The caption's gap in the top line.
        EXPECT_EQ(image.pixel(10, 0) == dark, frame->title().isEmpty()) << name;
        // The dark line runs unbroken through all four corners.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(w - 2, 0), QPoint(w - 2, 1), QPoint(0, h - 2), QPoint(1, h - 2),
              QPoint(w - 2, h - 2), QPoint(0, 1), QPoint(1, 0)})
            EXPECT_EQ(image.pixel(corner), dark)
                << name << " at " << corner.x() << "," << corner.y();
    }
    // Frame3 and bat_frame share one row of pixels.
    auto* list = Find<QGroupBox>("Frame3");
    auto* attr = Find<QGroupBox>("bat_frame");
    // QRect::bottom() is top + height - 1, so equality means one shared row. Measured from the tab
    // widget, Frame3 has top 46 and height 103, giving 148, and bat_frame starts at 2220 / 15 =
    // 148.
    EXPECT_EQ(list->geometry().bottom(), attr->geometry().top());
}

TEST_F(Form, OpensCentredWithFixedBorderOnTheSecondPage) {
    Install();
    Open();
    EXPECT_EQ(form_->objectName(), QStringLiteral("tezutilf"));
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("TEZ Utilities"));
    EXPECT_EQ(form_->size(), QSize(322, 236));
    // Equal minimum and maximum sizes are what keep the user from resizing the form.
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
    EXPECT_FALSE(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Halves are rounded away from zero, not cut off: on a screen 1365 pixels wide, (1365 - 322) /
    // 2 = 521.5 gives x = 522. The expectation has to round exactly as the form does, or it fails
    // on screens with an odd remainder.
    EXPECT_EQ(form_->pos(), QPoint(static_cast<int>(std::lround((screen.width() - 322) / 2.0)),
                                   static_cast<int>(std::lround((screen.height() - 236) / 2.0))));

    EXPECT_EQ(Tabs()->geometry(), QRect(0, 2, 321, 235));
    ASSERT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->tabText(0), QStringLiteral("Trace Setting"));
    EXPECT_EQ(Tabs()->tabText(1), QStringLiteral("Communications Selection"));
    EXPECT_EQ(Tabs()->tabText(2), QStringLiteral("Runtime Directory"));
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    // An installed store must let the form open without a complaint; other tests rely on this when
    // they compare messages_ with an exact list.
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Form, CaptionWithoutProductStartsWithStars) {
    Install();
    // The value has to go after Install has filled the store and before Open reads it for the
    // title.
    PlatRegDeleteValue(kProduct, "Product");
    Open();
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("*** Utilities"));
}

TEST_F(Form, ListsTheFiveEmulatorsWithoutSelection) {
    Install();
    Open();
    auto* list = Find<QListWidget>("emullist");
    const char* const rows[] = {"IBM Personal Communication/3270",
                                "IBM Personal Communication/AS400", "Attachmate Extra!",
                                "Rumba 95/NT", "NS/Elite"};
    // Fatal, because item(i) returns null for a row that does not exist and the loop dereferences
    // it.
    ASSERT_EQ(list->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->item(i)->text(), QString::fromLatin1(rows[i]));
    }
    // The store as Install leaves it names no emulator of the list, so no row may be highlighted.
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

struct CloseCase {
    int page;
    const char* button;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.button; }

// Each case runs both tests below, so every page is closed once by its button and once by Escape.
class Close : public SetupTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Close, ButtonEndsTheProgramAtOnce) {
    Install();
    Open();
    // The page must be in front first: its button cannot be clicked while hidden, and the meaning
    // of Escape follows the current page.
    ClickTab(GetParam().page);
    QTest::mouseClick(Find<QPushButton>(GetParam().button), Qt::LeftButton);
    EXPECT_TRUE(form_->HasEnded());
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(messages_.empty());
}

TEST_P(Close, EscapeActsAsThePageCancelButton) {
    Install();
    Open();
    ClickTab(GetParam().page);
    // The key goes to the form, not to a button, so this passes only if the form itself relates
    // Escape to the page in front. The case's button name serves just to label the test here.
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    EXPECT_TRUE(form_->HasEnded());
    EXPECT_FALSE(form_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Pages, Close,
                         ::testing::Values(CloseCase{0, "TCancel"}, CloseCase{1, "ECancel"},
                                           CloseCase{2, "inscancel"}));

// ---------------------------------------------------- "Trace Setting"

struct TraceReadCase {
    const char* trace;
    const char* tracedir;  // nullptr: absent
    // The index of the radio button expected to be checked: 0 is "&ON", 1 is "O&FF".
    int checked;
    const char* trstat;
    const char* outdirlab;
    const char* shownName;  // nullptr: outputdir hidden
};

void PrintTo(const TraceReadCase& c, std::ostream* out) {
    *out << "Trace " << c.trace << ", Tracedir " << (c.tracedir ? c.tracedir : "absent");
}

class TracePage : public SetupTest, public ::testing::WithParamInterface<TraceReadCase> {};

TEST_P(TracePage, ShowsTheStoredState) {
    const TraceReadCase& c = GetParam();
    Install();
    // Stored after Install, so that it replaces the state Install has set up.
    Store(kDriverKey, "Trace", c.trace);
    if (c.tracedir != nullptr) Store(kDriverKey, "TraceDir", c.tracedir);
    else PlatRegDeleteValue(kDriverKey, "TraceDir");
    Open();
    ClickTab(0);
    // It is enough to test the expected button, since radio buttons of one frame exclude each
    // other.
    EXPECT_TRUE(Find<QRadioButton>(c.checked == 0 ? "TButt(0)" : "TButt(1)")->isChecked());
    EXPECT_EQ(Find<QLabel>("trstat")->text(), QString::fromLatin1(c.trstat));
    EXPECT_EQ(Find<QLabel>("outdirlab")->text(), QString::fromLatin1(c.outdirlab));
    auto* output = Find<QLineEdit>("outputdir");
    // isVisible() is true only if the parents are visible too, so this check needs the trace page
    // in front.
    EXPECT_EQ(output->isVisible(), c.shownName != nullptr);
    if (c.shownName != nullptr) {
        EXPECT_EQ(output->text(), QString::fromLatin1(c.shownName));
    }
    // Right after reading, the checked button agrees with the store, so there is nothing to apply
    // and OK stays disabled.
    EXPECT_FALSE(Find<QPushButton>("OKButt")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("OKButt")->isDefault());
    EXPECT_TRUE(Find<QLabel>("tracestat")->text().isEmpty());
    EXPECT_TRUE(messages_.empty());
}

// 139 characters, a name too long for the page, which then shows "XX" as it does for an absent
// value. It lives at namespace scope because the case below keeps the pointer from c_str().
const std::string kLongName = "/var/tmp/" + std::string(130, 'n');

// The first case shows how a name is displayed: outer blanks are dropped and letters become
// capitals. The second shows that the state is compared exactly, so "on" counts as OFF and hides
// the file name.
INSTANTIATE_TEST_SUITE_P(
    Store, TracePage,
    ::testing::Values(
        TraceReadCase{"ON", "  /var/tmp/MyTrace.out ", 0, "Current Trace State is ON.",
                      "Trace Output File will be:", "/VAR/TMP/MYTRACE.OUT"},
        TraceReadCase{"on", "/var/tmp/t.out", 1, "Current Trace State is OFF.", "", nullptr},
        TraceReadCase{"OFF", "/var/tmp/t.out", 1, "Current Trace State is OFF.", "", nullptr},
        TraceReadCase{"ON", nullptr, 0, "Current Trace State is ON.",
                      "Trace Output File will be:", "XX"},
        TraceReadCase{"ON", kLongName.c_str(), 0, "Current Trace State is ON.",
                      "Trace Output File will be:", "XX"}));

class MissingTrace : public SetupTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingTrace, EndsTheProgram) {
    Install();
    // An empty parameter stands for an absent value, not for an empty one; the other parameter is
    // stored as it is.
    if (GetParam().empty()) PlatRegDeleteValue(kDriverKey, "Trace");
    else Store(kDriverKey, "Trace", GetParam());
    // Opening starts on the second page, and the trace state is first read when its own tab is
    // opened. That is why no message may appear yet and the same check is repeated after the
    // click.
    Open();
    EXPECT_TRUE(messages_.empty());
    ClickTab(0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Trace State could NOT be found - Job Aborted."});
    EXPECT_TRUE(form_->HasEnded());
    EXPECT_FALSE(form_->isVisible());
}

// Both cases must end alike: a value of 128 characters is treated as if there were none.
INSTANTIATE_TEST_SUITE_P(Store, MissingTrace,
                         ::testing::Values(std::string(), std::string(128, 'O')));

struct TraceClickCase {
    const char* stored;
    int clicked;
    const char* trstat;
    bool shown;
    // True exactly when the clicked button differs from the stored state, that is, when OK would
    // change something.
    bool okEnabled;
};

void PrintTo(const TraceClickCase& c, std::ostream* out) {
    *out << "stored " << c.stored << ", clicked " << c.clicked;
}

class TraceButtons : public SetupTest, public ::testing::WithParamInterface<TraceClickCase> {};

TEST_P(TraceButtons, ShowTheDisplayOfTheChoice) {
    const TraceClickCase& c = GetParam();
    Install();
    Store(kDriverKey, "Trace", c.stored);
    Open();
    ClickTab(0);
    // A leftover text is planted so that the last check proves the click clears the status; the
    // label would otherwise be empty anyway.
    Find<QLabel>("tracestat")->setText(QStringLiteral("stale"));
    QTest::mouseClick(Find<QRadioButton>(c.clicked == 0 ? "TButt(0)" : "TButt(1)"), Qt::LeftButton);
    EXPECT_EQ(Find<QLabel>("trstat")->text(), QString::fromLatin1(c.trstat));
    EXPECT_EQ(Find<QLabel>("outdirlab")->text(),
              c.shown ? QStringLiteral("Trace Output File will be:") : QString());
    EXPECT_EQ(Find<QLineEdit>("outputdir")->isVisible(), c.shown);
    if (c.shown) {
        // No test value is stored for the name here, so this is the one Install provides, shown in
        // capitals.
        EXPECT_EQ(Find<QLineEdit>("outputdir")->text(), QStringLiteral("/VAR/TMP/TEZTRCE.OUT"));
    }
    EXPECT_EQ(Find<QPushButton>("OKButt")->isEnabled(), c.okEnabled);
    EXPECT_TRUE(Find<QLabel>("tracestat")->text().isEmpty());
}

// The four cases pair each stored state with each button. Choosing the stored state again brings
// back the "Current" text with OK disabled, while the other choice shows "Click OK" and enables
// it. The file name follows the clicked button, not the stored state.
INSTANTIATE_TEST_SUITE_P(
    Choices, TraceButtons,
    ::testing::Values(TraceClickCase{"OFF", 0, "Click OK to set Trace State to ON.\n\n", true,
                                     true},
                      TraceClickCase{"OFF", 1, "Current Trace State is OFF.", false, false},
                      TraceClickCase{"ON", 1, "Click OK to set Trace State to OFF.", false, true},
                      TraceClickCase{"ON", 0, "Current Trace State is ON.", true, false}));

struct TraceOkCase {
    const char* stored;
    int clicked;
    // The exact text expected in the store afterwards; it is in capitals even where the stored
    // text was not.
    const char* written;
    const char* trstat;
};

void PrintTo(const TraceOkCase& c, std::ostream* out) {
    *out << "stored " << c.stored << ", clicked " << c.clicked;
}

class TraceOk : public SetupTest, public ::testing::WithParamInterface<TraceOkCase> {};

TEST_P(TraceOk, WritesTheChoiceAndFlipsTheState) {
    const TraceOkCase& c = GetParam();
    Install();
    Store(kDriverKey, "Trace", c.stored);
    Open();
    ClickTab(0);
    QTest::mouseClick(Find<QRadioButton>(c.clicked == 0 ? "TButt(0)" : "TButt(1)"), Qt::LeftButton);
    // Every case clicks the button that differs from the state read, otherwise OK would be
    // disabled and this click would do nothing. That holds for "on" with button 0 as well, because
    // "on" is read as OFF.
    QTest::mouseClick(Find<QPushButton>("OKButt"), Qt::LeftButton);
    EXPECT_EQ(Stored(kDriverKey, "Trace"), c.written);
    EXPECT_EQ(Find<QLabel>("trstat")->text(), QString::fromLatin1(c.trstat));
    EXPECT_EQ(Find<QLabel>("tracestat")->text(), QStringLiteral("Trace State Set!"));
    EXPECT_FALSE(Find<QPushButton>("OKButt")->isEnabled());
    // The other button now differs from the new state again.
    QTest::mouseClick(Find<QRadioButton>(c.clicked == 0 ? "TButt(1)" : "TButt(0)"), Qt::LeftButton);
    // Comparing against the state read at opening would leave OK disabled here, because the second
    // click returns to it. After storing ON over OFF, choosing OFF must count as a change.
    EXPECT_TRUE(Find<QPushButton>("OKButt")->isEnabled());
    EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, TraceOk,
    ::testing::Values(TraceOkCase{"OFF", 0, "ON", "Current Trace State is ON."},
                      TraceOkCase{"on", 0, "ON", "Current Trace State is ON."},
                      TraceOkCase{"ON", 1, "OFF", "Current Trace State is OFF."}));

using Pages = SetupTest;

TEST_F(Pages, EachTabReadsTheStoreAfresh) {
    Install();
    Store(kDriverKey, "CommV", "1");
    Store(kDriverKey, "EmType", "3270");
    Store(kDriverKey, "BuildAttrTable", "USA");
    Open();
    auto* list = Find<QListWidget>("emullist");
    EXPECT_EQ(list->currentRow(), 0);

    // Changed behind the open form's back. The form is not told, so the new values can only appear
    // when the tab is opened again.
    Store(kDriverKey, "CommV", "5");
    Store(kDriverKey, "BuildAttrTable", "ALT");
    // The second page is in front since the start, so another tab has to be visited before a click
    // on its tab opens it anew.
    ClickTab(0);
    EXPECT_EQ(Find<QLabel>("trstat")->text(), QStringLiteral("Current Trace State is OFF."));
    Store(kDriverKey, "Trace", "ON");
    ClickTab(1);
    // CommV "5" selects the third row, while the "1" with "3270" read at start selected the first.
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(Find<QRadioButton>("bat_set(1)")->isChecked());
    ClickTab(0);
    EXPECT_EQ(Find<QLabel>("trstat")->text(), QStringLiteral("Current Trace State is ON."));

    const fs::path other = root_ / "other";
    // The folder is created before the page is opened, since the page lists the stored folder as
    // well as naming it.
    fs::create_directory(other);
    Store(kProduct, "Dir", other.string());
    ClickTab(2);
    EXPECT_EQ(Find<QLineEdit>("insdir")->text(), QString::fromStdString(other.string()));
    EXPECT_EQ(form_->InstallDir(), QString::fromStdString(other.string()));
}

TEST_F(Pages, DisplayBoxesDiscardEveryKeyPress) {
    Install();
    Store(kDriverKey, "Trace", "ON");
    Open();
    ClickTab(0);
    auto* output = Find<QLineEdit>("outputdir");
    QTest::keyClicks(output, "abc");
    QTest::keyClick(output, Qt::Key_Backspace);
    QTest::keyClick(output, Qt::Key_Delete);
    EXPECT_EQ(output->text(), QStringLiteral("/VAR/TMP/TEZTRCE.OUT"));

    ClickTab(2);
    auto* insdir = Find<QLineEdit>("insdir");
    // With the cursor at the end, the typed characters would be appended and Backspace would
    // remove the last one, so either key getting through would show in the text.
    QTest::keyClick(insdir, Qt::Key_End);
    QTest::keyClicks(insdir, "/x");
    QTest::keyClick(insdir, Qt::Key_Backspace);
    EXPECT_EQ(insdir->text(), QString::fromStdString(runtime_.string()));
    EXPECT_FALSE(Find<QPushButton>("insok")->isEnabled());
}

// ------------------------------------------- "Communications Selection"

struct EmulatorReadCase {
    const char* commV;  // nullptr: absent
    const char* emType;
    const char* attrTable;
    // The list row expected to be highlighted, or -1 if the stored values name no emulator of the
    // list.
    int row;
    bool alt;
};

void PrintTo(const EmulatorReadCase& c, std::ostream* out) {
    *out << "CommV " << (c.commV ? c.commV : "absent") << ", EmType "
         << (c.emType ? c.emType : "absent") << ", BuildAttrTable "
         << (c.attrTable ? c.attrTable : "absent");
}

// A null pointer deletes the value rather than skipping it, so that a value from Install cannot
// remain and turn the "absent" case into another one.
void StoreOrRemove(const char* name, const char* data) {
    if (data != nullptr) Store(kDriverKey, name, data);
    else PlatRegDeleteValue(kDriverKey, name);
}

class EmulatorPage : public SetupTest, public ::testing::WithParamInterface<EmulatorReadCase> {
protected:
    void StoreEmulator(const EmulatorReadCase& c) {
        StoreOrRemove("CommV", c.commV);
        StoreOrRemove("EmType", c.emType);
        StoreOrRemove("BuildAttrTable", c.attrTable);
    }
};

TEST_P(EmulatorPage, HighlightsTheStoredEmulator) {
    const EmulatorReadCase& c = GetParam();
    Install();
    StoreEmulator(c);
    Open();
    // Read at start and again whenever the tab is opened.
    for (int pass = 0; pass < 2; ++pass) {
        auto* list = Find<QListWidget>("emullist");
        // Both the form's own idea of the row and the list's selection are checked, as the two
        // could drift apart.
        EXPECT_EQ(form_->CurrentRow(), c.row);
        if (c.row >= 0) {
            // Fatal, because first() must not be called on an empty selection.
            ASSERT_EQ(list->selectedItems().size(), 1);
            EXPECT_EQ(list->row(list->selectedItems().first()), c.row);
        } else {
            EXPECT_TRUE(list->selectedItems().isEmpty());
        }
        EXPECT_EQ(Find<QRadioButton>("bat_set(1)")->isChecked(), c.alt);
        EXPECT_EQ(Find<QRadioButton>("bat_set(0)")->isChecked(), !c.alt);
        EXPECT_FALSE(Find<QPushButton>("EmulButt")->isEnabled());
        EXPECT_TRUE(Find<QPushButton>("EmulButt")->isDefault());
        EXPECT_EQ(Find<QLabel>("EmLab")->text(), QStringLiteral("Current Settings are Displayed"));
        EXPECT_TRUE(Find<QLabel>("emulstat")->text().isEmpty());
        // Leaving the page and coming back makes the second pass check the reading done by the
        // tab, after the first pass checked the one done at start.
        ClickTab(2);
        ClickTab(1);
    }
    EXPECT_TRUE(messages_.empty());
}

// CommV picks the row: "5", "3" and "7" give rows 2, 3 and 4, and "2" gives none. "1" needs EmType
// as well, "3270" for row 0 and "5250" for row 1; text after "3270" does not matter.
INSTANTIATE_TEST_SUITE_P(Store, EmulatorPage,
                         ::testing::Values(EmulatorReadCase{"1", "3270", "USA", 0, false},
                                           EmulatorReadCase{"1", "5250", "ALT", 1, true},
                                           EmulatorReadCase{"1", "3270 extra", "USA", 0, false},
                                           EmulatorReadCase{"5", "3270", "USA", 2, false},
                                           EmulatorReadCase{"3", "3270", "ALT", 3, true},
                                           EmulatorReadCase{"7", "3270", "USA", 4, false},
                                           EmulatorReadCase{"2", "3270", "USA", -1, false},
                                           EmulatorReadCase{nullptr, nullptr, nullptr, -1, false},
                                           // Kept as one character: "12" counts as "1".
                                           EmulatorReadCase{"12", "5250", "ALTERNATE", 1, true},
                                           // Compared exactly: "alt" is not "ALT".
                                           EmulatorReadCase{"5", "3270", "alt", 2, false}));

class EmulatorChoice : public SetupTest {
protected:
    void OpenWith(const char* commV, const char* emType, const char* attrTable) {
        // Install comes first, so that the three values replace whatever it puts in the store, and
        // Open comes last, so that the form reads them.
        Install();
        Store(kDriverKey, "CommV", commV);
        Store(kDriverKey, "EmType", emType);
        Store(kDriverKey, "BuildAttrTable", attrTable);
        Open();
    }

    void ClickRow(int row) {
        auto* list = Find<QListWidget>("emullist");
        // The click goes to the viewport, because that is the widget which receives a list's mouse
        // events and visualItemRect() gives its coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    void Click(const char* name) { QTest::mouseClick(Find<QWidget>(name), Qt::LeftButton); }

    // The emulator page's state: EmulButt enabled, EmLab text, the checked
    // attribute button and whether the attribute buttons are enabled.
    void ExpectState(bool okEnabled, bool alt, bool attrEnabled) {
        EXPECT_EQ(Find<QPushButton>("EmulButt")->isEnabled(), okEnabled);
        EXPECT_EQ(Find<QLabel>("EmLab")->text(),
                  okEnabled ? QStringLiteral("Click 'OK' to set the the selected Emulator")
                            : QStringLiteral("Current Settings are Displayed"));
        EXPECT_EQ(Find<QRadioButton>("bat_set(1)")->isChecked(), alt);
        EXPECT_EQ(Find<QRadioButton>("bat_set(0)")->isEnabled(), attrEnabled);
        EXPECT_EQ(Find<QRadioButton>("bat_set(1)")->isEnabled(), attrEnabled);
    }
};

TEST_F(EmulatorChoice, As400RowForcesAltAndOtherRowsReenableTheButtons) {
    OpenWith("1", "3270", "USA");
    ClickRow(1);
    // Row 1 differs from the stored row 0, so OK is enabled; the table jumps to Alt and is locked
    // there.
    ExpectState(true, true, false);
    ClickRow(0);
    // Back on the stored row the forced Alt must not stick: the table returns to the stored USA,
    // and with row and table both as stored OK is disabled again.
    ExpectState(false, false, true);
    ClickRow(2);
    ExpectState(true, false, true);
}

// With the AS400 row current at start the page shows what the preset
// stores for it: "Alt", with both attribute buttons disabled, so USA can
// never be shown beside a stored "ALT".
TEST_F(EmulatorChoice, As400RowCurrentAtStartShowsAltAsStored) {
    for (const char* stored : {"ALT", "USA"}) {
        // Each round installs and opens afresh, so the second does not start from the clicks of
        // the first.
        OpenWith("1", "5250", stored);
        ExpectState(false, true, false);
        Click("bat_set(0)");  // disabled: the click changes nothing
        ExpectState(false, true, false);
        ClickRow(0);
        // Leaving the AS400 row brings back the stored table, so Alt stays checked only in the
        // round that stored "ALT". OK is enabled in both rounds because the row has changed.
        ExpectState(true, std::string(stored) == "ALT", true);
        ClickRow(1);
        // Once the user has clicked, the forced Alt is compared with the store: in the "USA" round
        // it counts as a change and enables OK, in the "ALT" round row and table are as stored and
        // OK is disabled.
        ExpectState(std::string(stored) != "ALT", true, false);
    }
}

TEST_F(EmulatorChoice, OtherRowsStartFromTheStoredTable) {
    OpenWith("5", "3270", "ALT");
    ClickRow(3);
    // The table stays Alt because that is what the store holds, not because the row forces it; the
    // attribute buttons remain enabled.
    ExpectState(true, true, true);
    ClickRow(2);
    ExpectState(false, true, true);
}

TEST_F(EmulatorChoice, CurrentRowWithStoredTableStaysDisabledAndAttributeChangeEnables) {
    OpenWith("1", "3270", "USA");
    ClickRow(0);
    ExpectState(false, false, true);
    Find<QLabel>("emulstat")->setText(QStringLiteral("stale"));
    Click("bat_set(1)");
    // The row is still the stored one, so the table alone is enough to enable OK, and switching it
    // back below disables OK again.
    ExpectState(true, true, true);
    EXPECT_TRUE(Find<QLabel>("emulstat")->text().isEmpty());
    Click("bat_set(0)");
    ExpectState(false, false, true);
}

TEST_F(EmulatorChoice, KeyboardSelectionReactsLikeAClick) {
    OpenWith("1", "3270", "USA");
    auto* list = Find<QListWidget>("emullist");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    // value(0) gives a null item instead of reading past the end if nothing is selected, so a lost
    // selection fails here rather than crashing.
    ASSERT_EQ(list->row(list->selectedItems().value(0)), 1);
    ExpectState(true, true, false);
}

TEST_F(EmulatorChoice, OkWithoutSelectedRowDoesNothing) {
    OpenWith("2", "3270", "USA");
    // CommV "2" matches no row, yet changing the table enables OK. This is the one way to click OK
    // without a selection, and the assertion below makes sure that click really reaches the form.
    Click("bat_set(1)");
    ASSERT_TRUE(Find<QPushButton>("EmulButt")->isEnabled());
    // The whole store file is kept as text, so a write to any value would be noticed, not just to
    // the three of this page.
    const std::string before = ReadFile(registry_);
    Click("EmulButt");
    EXPECT_EQ(ReadFile(registry_), before);
    EXPECT_TRUE(Find<QLabel>("emulstat")->text().isEmpty());
    EXPECT_FALSE(fs::exists(runtime_ / "tezcom32.dll"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(EmulatorChoice, AppliedRowChosenAgainShowsCurrentSettings) {
    OpenWith("1", "3270", "USA");
    ClickRow(4);
    Click("bat_set(1)");
    Click("EmulButt");
    EXPECT_EQ(Find<QLabel>("emulstat")->text(), QStringLiteral("Emulator Reset!"));
    // The applied row and table are now the reference: OK is disabled although both differ from
    // what was read at start.
    ExpectState(false, true, true);
    ClickRow(0);
    // Row 0 was current at start but is a change now, and it shows Alt, since the table starts
    // from the newly stored value.
    ExpectState(true, true, true);
    ClickRow(4);
    ExpectState(false, true, true);
}

// --------------------------------------------------- "Runtime Directory"

class RuntimePage : public SetupTest {
protected:
    void OpenPage() {
        Install();
        // Made before the page opens, so that the folder is already there when the list is filled.
        // create_directory makes just the last part of the path, so runtime_ must exist by then.
        fs::create_directory(runtime_ / "sub");
        Open();
        ClickTab(2);
    }

    // Opens a directory list entry as the user does, by double-clicking it.
    void OpenEntry(const fs::path& directory) {
        auto* list = Find<DirListBox>("Dir1");
        QListWidgetItem* entry = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            // Entries are matched by the full path kept with each item, not by the text shown,
            // which need not be the whole path.
            if (list->item(i)->data(Qt::UserRole).toString() ==
                QString::fromStdString(directory.string()))
                entry = list->item(i);
        }
        // A fatal failure leaves this helper only; the calling test goes on and its next checks
        // fail as well.
        ASSERT_NE(entry, nullptr) << directory;
        // Scrolling comes before the position is taken: an entry out of view has a rectangle
        // outside the viewport, and a click there would miss it.
        list->scrollToItem(entry);
        const QPoint at = list->visualItemRect(entry).center();
        // A real double click begins with a single one, so both are sent and the list has to cope
        // with the selection that the first causes.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    QString Text(const char* name) { return Find<QLineEdit>(name)->text(); }
    bool OkEnabled() { return Find<QPushButton>("insok")->isEnabled(); }
    QString Runlab() { return Find<QLabel>("Runlab")->text(); }

    static QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }
};

TEST_F(RuntimePage, ShowsTheStoredDirectory) {
    OpenPage();
    EXPECT_EQ(Text("insdir"), Q(runtime_));
    EXPECT_EQ(Text("curdir"), Q(runtime_));
    EXPECT_EQ(Find<DirListBox>("Dir1")->Path(), Q(runtime_));
    EXPECT_FALSE(OkEnabled());
    EXPECT_TRUE(Find<QPushButton>("insok")->isDefault());
    EXPECT_EQ(Runlab(), QStringLiteral("Current Runtime Directory"));
    EXPECT_TRUE(Find<QLabel>("insstat")->text().isEmpty());
    EXPECT_TRUE(messages_.empty());

    // The drive list shows the mounted file system that holds it: the
    // longest mount point that is a leading part of the path.
    auto* drives = Find<QComboBox>("Drive1");
    const QString drive = drives->currentText();
    // The slash is added before comparing so that a mount "/home" does not claim "/home2". The
    // root and an exact match need their own tests, as neither fits that pattern.
    auto holds = [&](const QString& mount) {
        return mount == QLatin1String("/") || Q(runtime_) == mount ||
               Q(runtime_).startsWith(mount + QLatin1Char('/'));
    };
    EXPECT_TRUE(holds(drive)) << drive.toStdString();
    for (int i = 0; i < drives->count(); ++i) {
        if (holds(drives->itemText(i))) {
            // No mount that holds the folder may be longer than the one shown; "/" always holds
            // it, so choosing the root too readily would be caught here.
            EXPECT_LE(drives->itemText(i).size(), drive.size());
        }
    }
}

TEST_F(RuntimePage, ChosenDirectoryIsWrittenByOk) {
    OpenPage();
    OpenEntry(runtime_ / "sub");
    // The choice shows in insdir at once, while the store is written when OK is clicked.
    EXPECT_EQ(Text("insdir"), Q(runtime_ / "sub"));
    EXPECT_TRUE(OkEnabled());
    EXPECT_EQ(Runlab(), QStringLiteral("Click 'OK' to change your Runtime Directory"));

    QTest::mouseClick(Find<QPushButton>("insok"), Qt::LeftButton);
    EXPECT_EQ(Stored(kProduct, "Dir"), (runtime_ / "sub").string());
    EXPECT_EQ(Find<QLabel>("insstat")->text(), QStringLiteral("Directory Set!"));
    EXPECT_EQ(Text("curdir"), Q(runtime_ / "sub"));
    // The form's own copy has to follow the store, because later choices are compared with it to
    // decide whether OK is enabled.
    EXPECT_EQ(form_->InstallDir(), Q(runtime_ / "sub"));
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(Runlab(), QStringLiteral("Current Runtime Directory"));

    // Going back to the old directory differs from the new stored one.
    OpenEntry(runtime_);
    EXPECT_TRUE(OkEnabled());
    EXPECT_TRUE(Find<QLabel>("insstat")->text().isEmpty());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(RuntimePage, ReturningToTheStoredDirectoryDisablesOk) {
    OpenPage();
    OpenEntry(runtime_ / "sub");
    ASSERT_TRUE(OkEnabled());
    OpenEntry(runtime_);
    // OK depends on where the user ends up, not on whether anything was clicked on the way.
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(Runlab(), QStringLiteral("Current Runtime Directory"));
}

// Moves the drive list to a drive with the arrow keys, as the user does,
// and chooses it with Enter.
void ChooseDrive(QComboBox* drives, int index) {
    // The index must be that of an existing row: the two loops below end when it is reached, and
    // the arrow keys cannot move past the first or last row.
    drives->setFocus(Qt::TabFocusReason);
    while (drives->currentIndex() < index) QTest::keyClick(drives, Qt::Key_Down);
    while (drives->currentIndex() > index) QTest::keyClick(drives, Qt::Key_Up);
    QTest::keyClick(drives, Qt::Key_Return);
}

TEST_F(RuntimePage, UnreadableDriveShowsInvalidDrive) {
    OpenPage();
    OpenEntry(runtime_ / "sub");
    ASSERT_TRUE(OkEnabled());
    auto* drives = Find<QComboBox>("Drive1");
    const QString before = drives->currentText();
    // Added to the list by hand, as a path that does not exist cannot come from the mounted file
    // systems. It becomes the last row, which the next line chooses.
    drives->addItem((root_ / "no-such-mount").c_str());
    ChooseDrive(drives, drives->count() - 1);
    // Exactly one message, even though the arrow keys may pass over other rows on the way to this
    // one.
    EXPECT_EQ(messages_, std::vector<std::string>{"Invalid Drive!"});
    // OK was enabled before for "sub", which still differs from the stored folder; the failed
    // drive change disables it all the same, while the directory list keeps its place.
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(Find<DirListBox>("Dir1")->Path(), Q(runtime_ / "sub"));
    // The drive list shows the directory list's drive again.
    EXPECT_EQ(drives->currentText(), before);
}

TEST_F(RuntimePage, ChosenDriveOpensItsRoot) {
    OpenPage();
    auto* drives = Find<QComboBox>("Drive1");
    int other = -1;
    for (int i = 0; i < drives->count() && other < 0; ++i) {
        // The current drive is left out because choosing it would change nothing. A result of 0
        // means that the directory can be read.
        if (i != drives->currentIndex() &&
            PlatDirectoryReadable(drives->itemText(i).toUtf8().constData()) == 0)
            other = i;
    }
    // With a single readable mount there is nothing to switch to, so the test is skipped rather
    // than failed.
    if (other < 0) GTEST_SKIP() << "only one readable mounted file system";
    ChooseDrive(drives, other);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Find<DirListBox>("Dir1")->Path(), AbsoluteDirectory(drives->itemText(other)));
    EXPECT_EQ(Text("insdir"), Find<DirListBox>("Dir1")->Path());
    // The root of another mount cannot be the stored folder, so OK has to offer the change.
    EXPECT_TRUE(OkEnabled());
}

// Linux folders differ by case: the stored folder is only the one of that
// exact name.
TEST_F(RuntimePage, FoldersDifferingOnlyByCaseAreDifferentFolders) {
    fs::create_directories(runtime_ / "Rt");
    fs::create_directories(runtime_ / "rt");
    Install();
    Store(kProduct, "Dir", (runtime_ / "Rt").string());
    Open();
    ClickTab(2);
    // The way leads up to the parent first, because the list starts in "Rt" and its sibling "rt"
    // is an entry of the parent.
    OpenEntry(runtime_);
    OpenEntry(runtime_ / "rt");
    // A comparison that ignored case would take "rt" for the stored "Rt" and leave OK disabled.
    EXPECT_TRUE(OkEnabled());
    EXPECT_EQ(Runlab(), QStringLiteral("Click 'OK' to change your Runtime Directory"));
    QTest::mouseClick(Find<QPushButton>("insok"), Qt::LeftButton);
    EXPECT_EQ(Stored(kProduct, "Dir"), (runtime_ / "rt").string());
}

// A backslash is part of a Linux folder's name, not a separator.
TEST_F(RuntimePage, FolderWithABackslashInItsNameOpensAndIsStoredAsNamed) {
    const fs::path odd = runtime_ / "back\\slash";
    // Creates both levels, each with one backslash in its name, so that opening, going deeper and
    // storing are all tried with such a name.
    fs::create_directories(odd / "in\\side");
    OpenPage();
    OpenEntry(odd);
    // The streamed part is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_EQ(Find<DirListBox>("Dir1")->Path(), Q(odd));
    EXPECT_EQ(Text("insdir"), Q(odd));
    OpenEntry(odd / "in\\side");
    EXPECT_TRUE(messages_.empty());
    QTest::mouseClick(Find<QPushButton>("insok"), Qt::LeftButton);
    EXPECT_EQ(Stored(kProduct, "Dir"), (odd / "in\\side").string());
    // Read back on the next opening of the page.
    ClickTab(0);
    // The page was already in front, so the tab before was opened to make this click read the
    // stored path again.
    ClickTab(2);
    EXPECT_EQ(Find<DirListBox>("Dir1")->Path(), Q(odd / "in\\side"));
}

class MissingDir : public SetupTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingDir, ReportsAndKeepsStars) {
    Install();
    if (GetParam().empty()) PlatRegDeleteValue(kProduct, "Dir");
    else Store(kProduct, "Dir", GetParam());
    // Unlike the trace state, the folder is already read at start, so the message comes before any
    // tab is clicked.
    Open();
    EXPECT_EQ(messages_, std::vector<std::string>{"Error retrieving current install directory!"});
    EXPECT_EQ(form_->InstallDir(), QStringLiteral("***"));
    EXPECT_EQ(Find<QLineEdit>("insdir")->text(), QStringLiteral("***"));
    // The lists stay at the current directory.
    EXPECT_EQ(Find<DirListBox>("Dir1")->Path(), AbsoluteDirectory(QStringLiteral(".")));
    ClickTab(2);
    // Opening the tab reads the folder again and reports the same failure a second time.
    EXPECT_EQ(messages_.size(), 2u);
    // The stars are a placeholder and not a folder to store, so OK must not be offered.
    EXPECT_FALSE(Find<QPushButton>("insok")->isEnabled());
}

// The second value has 141 characters; a path of that length is handled like an absent one.
INSTANTIATE_TEST_SUITE_P(Store, MissingDir,
                         ::testing::Values(std::string(), "/" + std::string(140, 'd')));

}  // namespace
}  // namespace teztest
