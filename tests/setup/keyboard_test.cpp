// The dialog as an administrator meets it: the keyboard's way through each
// page, Enter in each control, the drive list on a machine full of pseudo
// file systems, folders that cannot be listed and a store that may not be
// written.
#include "dirlist.h"
#include "fixture.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

#include <pwd.h>
#include <sys/wait.h>

namespace teztest {
namespace {

// Paths go through std::string here because the dialog's widgets and SetMountTable deal in
// QString, so expected values can be compared with them directly.
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The helpers all reach the dialog through form_, so a test calls Open() or OpenStored() before
// any of them. An ASSERT inside a helper leaves only that helper; the calling test goes on and
// records the failure.
class Keyboard : public SetupTest {
protected:
    // Keyboard focus needs the window active.
    void ActivateForm() {
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    QWidget* Focus() { return QApplication::focusWidget(); }

    // The tab row gets a name in angle brackets, as does the case of no focus at all, so the
    // expected lists don't depend on what its object is called. Every other widget is reported by
    // its object name.
    std::string FocusName() {
        QWidget* focus = Focus();
        if (focus == nullptr) return "<none>";
        if (focus == Tabs()->tabBar()) return "<tabs>";
        return focus->objectName().toStdString();
    }

    // The Tab stops of the showing page, starting at the tab row, until the
    // focus comes back to it.
    std::vector<std::string> TabStops() {
        // The walk starts from a known place, whatever had the focus before, so a test may call
        // this repeatedly.
        Tabs()->tabBar()->setFocus(Qt::TabFocusReason);
        std::vector<std::string> stops{FocusName()};
        // Twenty key presses are the limit, so a chain that never returns to the tab row ends in a
        // failed comparison and not in an endless loop. On the trace page with Trace ON, the
        // fourth Tab comes back to the row and breaks out, leaving four names; the row isn't added
        // a second time.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(Focus(), Qt::Key_Tab);
            if (Focus() == Tabs()->tabBar()) break;
            stops.push_back(FocusName());
        }
        return stops;
    }

    // Opens the dialog on a store with these settings (a 3270 emulator) and
    // gives it the keyboard.
    void OpenStored(const char* trace, const char* commV, const char* attrTable) {
        // Install() has to come first, since it writes Trace as OFF and would overwrite the value
        // asked for. The dialog is opened last, on the finished store.
        Install();
        Store(kDriverKey, "Trace", trace);
        Store(kDriverKey, "CommV", commV);
        Store(kDriverKey, "EmType", "3270");
        Store(kDriverKey, "BuildAttrTable", attrTable);
        Open();
        ActivateForm();
    }

    // Puts the focus on the control before sending Return. QTest delivers keys straight to the
    // widget it is given, so without the check a disabled or hidden control would get a key that
    // no user could send it.
    void Enter(QWidget* control) {
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(Focus(), control) << control->objectName().toStdString();
        QTest::keyClick(control, Qt::Key_Return);
    }
};

struct TabOrderCase {
    int page;
    std::vector<std::string> stops;
};

// GoogleTest finds this function by its name and the argument's type, and uses it when it prints a
// parameter. Without it a failing case would be shown as raw bytes and not as, say, "page 2".
void PrintTo(const TabOrderCase& c, std::ostream* out) { *out << "page " << c.page; }

class TabOrder : public Keyboard, public ::testing::WithParamInterface<TabOrderCase> {};

// The settings decide which option button is the stop: Trace ON gives TButt(0) and USA gives
// bat_set(0). Nothing is changed before the walk, so each page's OK button is still disabled and
// missing from the list.
TEST_P(TabOrder, EveryStopIsAVisibleControlOfThePage) {
    OpenStored("ON", "1", "USA");
    ClickTab(GetParam().page);
    EXPECT_EQ(TabStops(), GetParam().stops);
}

// Disabled OK buttons are no stops; the option buttons of a group are one.
INSTANTIATE_TEST_SUITE_P(
    Pages, TabOrder,
    ::testing::Values(TabOrderCase{0, {"<tabs>", "TButt(0)", "outputdir", "TCancel"}},
                      TabOrderCase{1, {"<tabs>", "emullist", "bat_set(0)", "ECancel"}},
                      TabOrderCase{2, {"<tabs>", "insdir", "Drive1", "Dir1", "inscancel"}}));

TEST_F(Keyboard, TheStoredDirectoryCopyTakesNoFocusAndNoInput) {
    Install();
    Open();
    auto* curdir = Find<QLineEdit>("curdir");
    EXPECT_FALSE(curdir->isVisible());
    EXPECT_EQ(curdir->focusPolicy(), Qt::NoFocus);
    // The keys are sent directly to the field, past the focus policy, so this shows that the field
    // itself refuses input. Its text stays the Dir value that Install() stored.
    QTest::keyClicks(curdir, "/tmp");
    EXPECT_EQ(curdir->text(), Q(runtime_));
}

TEST_F(Keyboard, TheTabRowShowsWhenItHasTheFocus) {
    Install();
    Open();
    ActivateForm();
    QTabBar* bar = Tabs()->tabBar();
    // The focus is moved off the tab row first, so the first picture shows the row without it. The
    // two pictures differ only if the style draws the focus.
    Find<QWidget>("emullist")->setFocus();
    const QImage without = bar->grab().toImage();
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_NE(bar->grab().toImage(), without);
}

TEST_F(Keyboard, EnterOnTheTracePageSetsTheChosenState) {
    Install();
    Open();
    ActivateForm();
    ClickTab(0);
    auto* off = Find<QRadioButton>("TButt(1)");
    auto* on = Find<QRadioButton>("TButt(0)");
    // Enter on an option button presses the page's OK button.
    Enter(off);
    // Install() had already stored OFF, so here the value must simply stay the same. The change to
    // ON below is what shows Enter writing to the store.
    EXPECT_EQ(Stored(kDriverKey, "Trace"), "OFF");
    QTest::mouseClick(on, Qt::LeftButton);
    Enter(on);
    EXPECT_EQ(Stored(kDriverKey, "Trace"), "ON");
    EXPECT_EQ(Find<QLabel>("tracestat")->text(), QStringLiteral("Trace State Set!"));
    // Enter in the read-only box, with OK disabled again, changes nothing.
    Enter(Find<QLineEdit>("outputdir"));
    EXPECT_EQ(Stored(kDriverKey, "Trace"), "ON");
    // A Return that strayed to the closing button would have ended the dialog.
    EXPECT_FALSE(form_->HasEnded());
}

TEST_F(Keyboard, AfterAPresetTheFocusIsOnTheListAndEnterDoesNoHarm) {
    Install();
    Store(kDriverKey, "CommV", "1");
    Store(kDriverKey, "EmType", "3270");
    Store(kDriverKey, "BuildAttrTable", "USA");
    Open();
    ActivateForm();
    auto* list = Find<QListWidget>("emullist");
    list->setFocus(Qt::TabFocusReason);
    // The list is moved by keyboard from the entry selected for the stored settings; CommV starts
    // as 1 and must be 5 once Return has applied the new choice.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    // Enter in the list applies the chosen preset ...
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "5");
    EXPECT_EQ(Find<QLabel>("emulstat")->text(), QStringLiteral("Emulator Reset!"));
    EXPECT_EQ(Focus(), list);
    // ... and the next Enter finds a disabled OK button: nothing happens.
    const std::string store = ReadFile(registry_);
    QTest::keyClick(Focus(), Qt::Key_Return);
    EXPECT_FALSE(form_->HasEnded());
    EXPECT_EQ(ReadFile(registry_), store);

    // The same after OK was pressed with the mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    QTest::mouseClick(Find<QPushButton>("EmulButt"), Qt::LeftButton);
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "3");
    // The mouse click on EmulButt could have taken the focus away from the list, and the button is
    // disabled once it has done its work. The focus must be back on the list for the next Return
    // to be harmless.
    EXPECT_EQ(Focus(), list);
    QTest::keyClick(Focus(), Qt::Key_Return);
    EXPECT_FALSE(form_->HasEnded());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Keyboard, EnterInTheDirectoryListOpensTheFolderOnlyAndOkCommits) {
    Install();
    // Both levels exist before the dialog opens on runtime_, so "sub" is there to be found in the
    // first list.
    fs::create_directories(runtime_ / "sub" / "deeper");
    Open();
    ActivateForm();
    ClickTab(2);
    auto* dirs = Find<DirListBox>("Dir1");
    // Each round relies on the one before: "deeper" can be found only once "sub" has been opened
    // and the list shows its contents.
    for (const char* name : {"sub", "deeper"}) {
        dirs->setFocus(Qt::TabFocusReason);
        // Typing the name's first letters finds it.
        QTest::keyClicks(dirs, name);
        ASSERT_NE(dirs->currentItem(), nullptr);
        ASSERT_EQ(dirs->currentItem()->text(), QString::fromLatin1(name));
        QTest::keyClick(dirs, Qt::Key_Return);
    }
    EXPECT_EQ(dirs->Path(), Q(runtime_ / "sub" / "deeper"));
    EXPECT_EQ(Find<QLineEdit>("insdir")->text(), Q(runtime_ / "sub" / "deeper"));
    EXPECT_TRUE(Find<QPushButton>("insok")->isEnabled());
    // Opening folders changes the text box and enables OK, but the stored Dir remains the old one
    // until OK is pressed.
    EXPECT_EQ(Stored(kProduct, "Dir"), runtime_.string());

    // Enter on the list's current entry (the folder itself) opens it again.
    QTest::keyClick(dirs, Qt::Key_Return);
    EXPECT_EQ(Stored(kProduct, "Dir"), runtime_.string());
    // Enter in the drive list chooses the drive shown, which is the folder's
    // own: nothing changes, and the page's OK button is not pressed.
    Enter(Find<QComboBox>("Drive1"));
    EXPECT_EQ(dirs->Path(), Q(runtime_ / "sub" / "deeper"));
    EXPECT_EQ(Stored(kProduct, "Dir"), runtime_.string());
    // The status label is still empty, which shows that none of the Returns so far pressed OK.
    EXPECT_TRUE(Find<QLabel>("insstat")->text().isEmpty());
    // Enter in the text box presses it.
    Enter(Find<QLineEdit>("insdir"));
    EXPECT_EQ(Stored(kProduct, "Dir"), (runtime_ / "sub" / "deeper").string());
    EXPECT_EQ(Find<QLabel>("insstat")->text(), QStringLiteral("Directory Set!"));
    EXPECT_TRUE(messages_.empty());
}

// ------------------------------------------- the walk by keyboard, again

TEST_F(Keyboard, TabIntoAnOptionGroupLandsOnTheCheckedButton) {
    // No tab is clicked before the first walk, so it also shows that the dialog opens on the
    // emulator page. ALT is the stored table, hence bat_set(1) as the group's stop.
    OpenStored("OFF", "3", "ALT");
    EXPECT_EQ(TabStops(),
              (std::vector<std::string>{"<tabs>", "emullist", "bat_set(1)", "ECancel"}));
    // The arrow keys still move within the group, and Tab follows the choice.
    Find<QWidget>("bat_set(1)")->setFocus(Qt::TabFocusReason);
    // Left both moves the focus to bat_set(0) and checks it. The choice now differs from the
    // stored ALT, so EmulButt is enabled and turns up as a further stop.
    QTest::keyClick(Focus(), Qt::Key_Left);
    EXPECT_EQ(FocusName(), "bat_set(0)");
    EXPECT_TRUE(Find<QRadioButton>("bat_set(0)")->isChecked());
    EXPECT_EQ(TabStops(), (std::vector<std::string>{"<tabs>", "emullist", "bat_set(0)", "EmulButt",
                                                    "ECancel"}));
    // With Trace OFF the stop is TButt(1), and outputdir is not a stop, whereas it is one in the
    // TabOrder case with Trace ON.
    ClickTab(0);
    EXPECT_EQ(TabStops(), (std::vector<std::string>{"<tabs>", "TButt(1)", "TCancel"}));
}

struct OkFocusCase {
    int page;
    const char* control;  // where the user was before pressing OK
    const char* focus;    // where the focus is afterwards
};

void PrintTo(const OkFocusCase& c, std::ostream* out) { *out << "page " << c.page; }

class OkFocus : public Keyboard, public ::testing::WithParamInterface<OkFocusCase> {};

// After OK the page's OK button is disabled; the focus must not pass to
// "&Close", where the next Enter or Space would end the program.
TEST_P(OkFocus, StaysOnThePageAndTheNextKeysDoNoHarm) {
    Install();
    fs::create_directories(runtime_ / "sub");
    Open();
    ActivateForm();
    ClickTab(GetParam().page);
    // OK is enabled only when there is something to set, so each page first gets a change: Trace
    // from the installed OFF to ON, or the folder from runtime_ to "sub".
    if (GetParam().page == 0) {
        QTest::mouseClick(Find<QRadioButton>("TButt(0)"), Qt::LeftButton);
    } else {
        auto* dirs = Find<DirListBox>("Dir1");
        dirs->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(dirs, "sub");
        QTest::keyClick(dirs, Qt::Key_Return);
    }
    Enter(Find<QWidget>(GetParam().control));
    // Confirms that Return really committed the change. Otherwise OK would still be enabled and
    // the focus checks below would say nothing about the case meant here.
    EXPECT_EQ(GetParam().page == 0 ? Stored(kDriverKey, "Trace") : Stored(kProduct, "Dir"),
              GetParam().page == 0 ? "ON" : (runtime_ / "sub").string());
    EXPECT_EQ(FocusName(), GetParam().focus);
    // Both keys are tried because Space presses a focused button too. The focus is looked up again
    // for each key, as the first one may have moved it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        ASSERT_NE(Focus(), nullptr);
        QTest::keyClick(Focus(), key);
    }
    EXPECT_FALSE(form_->HasEnded());
    EXPECT_EQ(Tabs()->currentIndex(), GetParam().page);
    if (GetParam().page == 0) {
        EXPECT_EQ(Stored(kDriverKey, "Trace"), "ON");
    }
}

// Each page is tried with the focus in a field and on the OK button itself. In the second case the
// button loses the focus as it is disabled, and it must go to the chosen option on page 0 or to
// the directory list on page 2.
INSTANTIATE_TEST_SUITE_P(Pages, OkFocus,
                         ::testing::Values(OkFocusCase{0, "TButt(0)", "TButt(0)"},
                                           OkFocusCase{0, "OKButt", "TButt(0)"},
                                           OkFocusCase{2, "insdir", "Dir1"},
                                           OkFocusCase{2, "insok", "Dir1"}));

// The focused entry of a list carries a mark that shows in every style: a
// dotted frame in the text's colour around the entry.
TEST_F(Keyboard, ListsMarkTheFocusedEntryVisibly) {
    Install();
    Open();
    ActivateForm();
    auto* list = Find<QListWidget>("emullist");
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentRow(2);
    // setCurrentRow also selects the entry. Clearing the selection leaves the entry current, so
    // what is measured is the focus mark and not the selection's highlight.
    list->clearSelection();
    // Gives the percentage of pixels along the entry's top and bottom edges that have the text
    // colour. For an entry 200 pixels wide, 400 are looked at; a frame with every second pixel set
    // matches 200 of them, which gives 200 * 100 / 400 = 50, well over the 30 required.
    auto markPixels = [&] {
        // In RGB32 each pixel reads as opaque, like the value of QColor::rgb(), so the two can be
        // compared as whole numbers.
        const QImage image =
            list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = list->visualItemRect(list->item(2));
        const QRgb text = list->palette().color(QPalette::Text).rgb();
        int count = 0;
        for (int x = row.left(); x <= row.right(); ++x)
            count += (image.pixel(x, row.top()) == text) + (image.pixel(x, row.bottom()) == text);
        return count * 100 / (2 * row.width());
    };
    EXPECT_GE(markPixels(), 30);
    Tabs()->tabBar()->setFocus(Qt::TabFocusReason);
    // Same entry, same pixels, but the focus is on the tab row: the frame must be gone, with less
    // than 5 percent left for stray matches.
    EXPECT_LT(markPixels(), 5);
}

// ---------------------------------------------------------- drive list

class Drives : public Keyboard {
protected:
    void TearDown() override {
        // The mount table setting isn't part of the fixture object and would outlast it. It is
        // replaced before the base class deletes root_, where the table file lies.
        SetMountTable(QString());
        Keyboard::TearDown();
    }

    // A mount table as a container on a desktop machine shows it.
    void WriteMounts() {
        for (const char* dir : {"disk-a", "disk-a/sub", "disk-b", "ram", "with space"})
            fs::create_directories(root_ / dir);
        // A plain file, used below as a mount point the way containers mount single files such as
        // this one.
        WriteFile(root_ / "hostname", "host\n");
        const std::string r = root_.string();
        // Each line has the usual mount table fields: device, mount point, type, options and two
        // numbers. tmpfs stands here for system mounts and again further down for the "ram"
        // folder, which must be offered, so the type alone can't decide.
        std::string table =
            "overlay / overlay rw,relatime,lowerdir=/l,upperdir=/u 0 0\n"
            "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
            "tmpfs /dev tmpfs rw,nosuid,size=65536k,mode=755 0 0\n"
            "devpts /dev/pts devpts rw,nosuid,noexec,gid=5,mode=620 0 0\n"
            "sysfs /sys sysfs ro,nosuid,nodev,noexec,relatime 0 0\n"
            "tmpfs /sys/fs/cgroup tmpfs rw,nosuid,nodev,noexec,mode=755 0 0\n";
        for (const char* group : {"cpuset", "cpu,cpuacct", "blkio", "memory", "devices", "freezer",
                                  "net_cls,net_prio", "perf_event", "hugetlb", "pids", "rdma"})
            table += std::string("cgroup /sys/fs/cgroup/") + group + " cgroup ro,nosuid 0 0\n";
        // The entries under root_ each test one rule. disk-b comes before disk-a to need sorting,
        // disk-a is there twice, the space is written as the octal escape \040, hostname is a
        // file, and "gone" was never created. Only disk-a, disk-b, ram and "with space" may
        // appear, next to "/".
        table +=
            "cgroup2 /sys/fs/cgroup/unified cgroup2 rw,nosuid 0 0\n"
            "mqueue /dev/mqueue mqueue rw,nosuid,nodev,noexec 0 0\n"
            "securityfs /sys/kernel/security securityfs rw 0 0\n"
            "debugfs /sys/kernel/debug debugfs rw 0 0\n"
            "tracefs /sys/kernel/tracing tracefs rw 0 0\n"
            "proc /proc/sys proc ro 0 0\n"
            "tmpfs /proc/acpi tmpfs ro 0 0\n"
            "/dev/sda2 " +
            r +
            "/disk-b ext4 rw 0 0\n"
            "/dev/sda1 " +
            r +
            "/disk-a ext4 rw 0 0\n"
            "/dev/sda1 " +
            r +
            "/disk-a ext4 rw 0 0\n"
            "/dev/sda3 " +
            r +
            "/with\\040space ext4 rw 0 0\n"
            "tmpfs " +
            r +
            "/ram tmpfs rw 0 0\n"
            "/dev/sda1 " +
            r +
            "/hostname ext4 rw 0 0\n"
            "/dev/sdb1 " +
            r + "/gone vfat rw 0 0\n";
        WriteFile(root_ / "mounts", table);
        SetMountTable(Q(root_ / "mounts"));
    }

    // Returns the drive list's entries in the order shown, so a comparison checks sorting and
    // duplicates at once.
    QStringList Items() {
        QStringList items;
        auto* drives = Find<QComboBox>("Drive1");
        for (int i = 0; i < drives->count(); ++i) items.append(drives->itemText(i));
        return items;
    }
};

TEST_F(Drives, OfferEachStorageFileSystemOnceSorted) {
    WriteMounts();
    Install();
    Open();
    const QString r = Q(root_);
    EXPECT_EQ(Items(),
              QStringList({"/", r + "/disk-a", r + "/disk-b", r + "/ram", r + "/with space"}));
}

TEST_F(Drives, FollowTheDirectoryListAcrossFileSystems) {
    WriteMounts();
    Install();
    // The stored folder lies one level below its mount point, so the drive list has to pick disk-a
    // as the file system containing it, not "/", which contains it as well.
    Store(kProduct, "Dir", (root_ / "disk-a" / "sub").string());
    Open();
    ClickTab(2);
    auto* drives = Find<QComboBox>("Drive1");
    auto* dirs = Find<DirListBox>("Dir1");
    EXPECT_EQ(drives->currentText(), Q(root_ / "disk-a"));
    // Climbing above the file system moves the drive list with it, and
    // leaves the directory list where the user took it.
    ASSERT_TRUE(dirs->SetPath(Q(root_)));
    EXPECT_EQ(drives->currentText(), QStringLiteral("/"));
    EXPECT_EQ(dirs->Path(), Q(root_));
    ASSERT_TRUE(dirs->SetPath(Q(root_ / "with space")));
    EXPECT_EQ(drives->currentText(), Q(root_ / "with space"));
    EXPECT_EQ(Find<QLineEdit>("insdir")->text(), Q(root_ / "with space"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Drives, ArrowsShowADriveAndEnterOpensItWithoutPressingOk) {
    WriteMounts();
    Install();
    Store(kProduct, "Dir", (root_ / "disk-a" / "sub").string());
    Open();
    ActivateForm();
    ClickTab(2);
    auto* drives = Find<QComboBox>("Drive1");
    auto* dirs = Find<DirListBox>("Dir1");
    drives->setFocus(Qt::TabFocusReason);
    // The sorted list runs "/", disk-a, disk-b, ram, "with space", so one Down leads from disk-a
    // to disk-b and the next to ram.
    QTest::keyClick(drives, Qt::Key_Down);
    EXPECT_EQ(drives->currentText(), Q(root_ / "disk-b"));
    EXPECT_EQ(dirs->Path(), Q(root_ / "disk-a" / "sub"));  // shown, not opened
    QTest::keyClick(drives, Qt::Key_Return);
    EXPECT_EQ(dirs->Path(), Q(root_ / "disk-b"));
    EXPECT_EQ(Find<QLineEdit>("insdir")->text(), Q(root_ / "disk-b"));
    EXPECT_TRUE(Find<QPushButton>("insok")->isEnabled());
    EXPECT_EQ(Stored(kProduct, "Dir"), (root_ / "disk-a" / "sub").string());
    EXPECT_TRUE(Find<QLabel>("insstat")->text().isEmpty());
    // A drive moved to and left without Enter is not kept.
    QTest::keyClick(drives, Qt::Key_Down);
    EXPECT_EQ(drives->currentText(), Q(root_ / "ram"));
    dirs->setFocus(Qt::TabFocusReason);
    // On losing the focus the drive list goes back to the drive of the folder that is open, which
    // is disk-b since the Return above.
    EXPECT_EQ(drives->currentText(), Q(root_ / "disk-b"));
    EXPECT_EQ(dirs->Path(), Q(root_ / "disk-b"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Drives, SortAsTheUsersLocaleOrdersNames) {
    // An English-speaking user's order (the C locale's is the code points').
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The default locale belongs to the whole process. The destructor puts it back however the
    // test is left, so later tests are not sorted by this one's rules.
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    for (const char* dir : {"beta", "Alpha", "alpha2", "Gamma", "delta"})
        fs::create_directories(root_ / "list" / dir);
    std::string table = "overlay / overlay rw 0 0\n";
    // All five mounts name the same device, yet each is expected in the list: entries count as
    // duplicates by mount point, not by device.
    for (const char* dir : {"beta", "Alpha", "alpha2", "Gamma", "delta"})
        table += "/dev/sda1 " + (root_ / "list" / dir).string() + " ext4 rw 0 0\n";
    WriteFile(root_ / "mounts", table);
    SetMountTable(Q(root_ / "mounts"));
    Install();
    Store(kProduct, "Dir", (root_ / "list").string());
    Open();
    const QString r = Q(root_ / "list");
    // By code points Gamma would come before alpha2, as capitals precede small letters. In the
    // English order case matters less, so alpha2 follows Alpha and Gamma is last.
    EXPECT_EQ(Items(), QStringList({"/", r + "/Alpha", r + "/alpha2", r + "/beta", r + "/delta",
                                    r + "/Gamma"}));
    auto* dirs = Find<DirListBox>("Dir1");
    QStringList names;
    // The folder's subfolders are the last rows of the directory list, after the entries for the
    // path to it, so only the final five are compared.
    for (int i = dirs->count() - 5; i < dirs->count(); ++i) names.append(dirs->item(i)->text());
    EXPECT_EQ(names, QStringList({"Alpha", "alpha2", "beta", "delta", "Gamma"}));
}

// ---------------------------------------- folders that cannot be listed

class UnlistableFolder : public Keyboard, public ::testing::WithParamInterface<bool> {};

TEST_P(UnlistableFolder, ShowsItsStatusAndKeepsTheList) {
    const bool removed = GetParam();
    if (!removed && ::geteuid() == 0)
        GTEST_SKIP() << "root lists a folder whatever its permissions; the removed folder "
                        "case covers the same path";
    Install();
    Open();
    ActivateForm();
    ClickTab(2);
    auto* dirs = Find<DirListBox>("Dir1");
    // The folder is made after the dialog has opened, so SetPath is called to have the list read
    // again. Only then is it removed or locked, which leaves an entry on show that can no longer
    // be opened.
    fs::create_directory(runtime_ / "locked");
    ASSERT_TRUE(dirs->SetPath(Q(runtime_)));
    if (removed) fs::remove(runtime_ / "locked");
    else fs::permissions(runtime_ / "locked", fs::perms::none);
    dirs->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(dirs, "locked");
    ASSERT_EQ(dirs->currentItem()->text(), QStringLiteral("locked"));
    const QPoint at = dirs->visualItemRect(dirs->currentItem()).center();
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, at);
    // Exactly one message for a click and a double click: selecting the entry must be silent, and
    // only the attempt to open it reports.
    EXPECT_EQ(messages_, std::vector<std::string>{"Directory cannot be read!"});
    EXPECT_EQ(dirs->Path(), Q(runtime_));
    EXPECT_EQ(Find<QLineEdit>("insdir")->text(), Q(runtime_));
    EXPECT_FALSE(Find<QPushButton>("insok")->isEnabled());
    // Enter on it says the same.
    QTest::keyClick(dirs, Qt::Key_Return);
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_EQ(dirs->Path(), Q(runtime_));
    std::error_code ignored;
    // Access is given back so that TearDown can clear the folder away. In the removed case there
    // is nothing to change and the error is dropped.
    fs::permissions(runtime_ / "locked", fs::perms::owner_all, ignored);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnlistableFolder, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // Gives the two cases readable names in the test's output in place of
                             // their index.
                             return param.param ? "Removed" : "NoPermission";
                         });

// --------------------------------------------- a store that may not be written

using ReadOnlyStore = SetupTest;

constexpr const char* kRefused =
    "Create key -Error: 5/5 setting registry entry Key:Trace Value:OFF";

TEST_F(ReadOnlyStore, WriteShowsTheCreateKeyErrorWithCode5) {
    Install();
    // Install() leaves Trace as OFF, so ON is stored to make choosing OFF a real change that has
    // to be written.
    Store(kDriverKey, "Trace", "ON");
    const std::string before = ReadFile(registry_);
    if (::geteuid() != 0) {
        // An ordinary user: the store is the administrator's, read-only.
        fs::permissions(registry_,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        Open();
        ClickTab(0);
        QTest::mouseClick(Find<QRadioButton>("TButt(1)"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>("OKButt"), Qt::LeftButton);
        EXPECT_EQ(messages_, std::vector<std::string>{kRefused});
        EXPECT_EQ(ReadFile(registry_), before);
        return;
    }
    // Root may write any file: the write is made by a second user, in a
    // process of its own, on root's store.
    const passwd* other = ::getpwnam("nobody");
    if (other == nullptr) GTEST_SKIP() << "no second user (nobody) to write as";
    const fs::path locks = root_ / "locks";
    fs::create_directory(locks);
    // The second user needs a folder it may write to, both for its locks and for its report to the
    // parent.
    ASSERT_EQ(::chown(locks.c_str(), other->pw_uid, other->pw_gid), 0);
    fs::permissions(locks, fs::perms::owner_all);
    // mkdtemp creates root_ for its owner alone. Others need read and search permission on it to
    // reach the store and the locks folder inside.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(registry_, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read);
    const fs::path said = locks / "said";
    // Output still held in stdio buffers would be copied into the child by fork, so it is written
    // out first.
    fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it. The child always leaves through _exit, so it never goes on to run the parent's
        // remaining tests or exit handlers.
        if (::setgid(other->pw_gid) != 0 || ::setuid(other->pw_uid) != 0) ::_exit(2);
        setenv("TEZ_LOCK_DIR", locks.c_str(), 1);
        // After fork the child has its own copy of messages_, which the parent never sees. That is
        // why code and messages go back through a file.
        messages_.clear();
        const uint32_t code =
            RegSetString(QString::fromLatin1(kCommInfoKey), QString::fromLatin1(kTezCommSubkey),
                         QStringLiteral("Trace"), QStringLiteral("OFF"));
        std::string text = std::to_string(code) + "\n";
        for (const auto& message : messages_) text += message + "\n";
        const uint32_t file =
            PlatFileOpen(said.c_str(), PLAT_GENERIC_WRITE, 0, PLAT_CREATE_ALWAYS, 0);
        uint32_t done = 0;
        PlatFileWrite(file, text.data(), static_cast<uint32_t>(text.size()), &done);
        PlatFileClose(file);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that could not change user exits with 2 and writes no report, so the test stops here
    // before reading it.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The report is the returned code on the first line and then one line per message, so this
    // also checks that a single message was shown.
    EXPECT_EQ(ReadFile(said), std::string("5\n") + kRefused + "\n");
    EXPECT_EQ(ReadFile(registry_), before);
}

}  // namespace
}  // namespace teztest
