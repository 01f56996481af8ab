// Each emulator preset, applied through the dialog, leaves what the driver
// needs: a process then opens the library against the simulated emulator
// with the registry values and the driver build that the preset chose.
#include "fixture.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <memory>

#include "sim_harness.h"

namespace teztest {
namespace {

struct PresetRun {
    int row;
    const char* vendorLibrary;  // the preset's CommVDll
    const char* simClient;      // the simulator's client of the same build
};

class PresetOpen : public SetupTest, public ::testing::WithParamInterface<PresetRun> {
protected:
    // The real libraries and driver builds in the test's runtime directory,
    // and the simulator's client under the vendor library's name.
    void InstallRuntime() {
        const fs::path built = std::getenv("TEZ_RUNTIME_DIR");
        for (const char* name :
             {"libtez32.so", "libtezplatform.so", "tezcom32.pcm", "tezcom32.non"})
            fs::copy_file(built / name, runtime_ / name, fs::copy_options::overwrite_existing);
        fs::copy_file(built / GetParam().simClient, runtime_ / GetParam().vendorLibrary);
    }

    std::string RunTask() {
        const std::string out = (root_ / "child.out").string();
        const std::string command = "TEZ_MSGBOX=stderr LD_LIBRARY_PATH='" + runtime_.string() +
                                    "' '" TEZ_TASK_CHILD "' open close >'" + out + "' 2>&1";
        std::system(command.c_str());
        return ReadFile(out);
    }

    TestEnv env_;  // the emulator's socket; the registry is the fixture's
};

TEST_P(PresetOpen, DriverOpensWithWhatThePresetWrote) {
    InstallRuntime();
    Install();
    Open();
    auto* list = Find<QListWidget>("emullist");
    QListWidgetItem* item = list->item(GetParam().row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    auto* usa = Find<QRadioButton>("bat_set(0)");
    if (usa->isEnabled()) QTest::mouseClick(usa, Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>("EmulButt"), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(runtime_ / "tezcom32.dll")) << ::testing::PrintToString(messages_);

    SimEmulator sim(env_, "session A\n  screen s\nend\nscreen s\n|READY\nend\n");
    EXPECT_EQ(RunTask(), "open=0\nclose=0\n");
    const auto listed = sim.Requests(10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].lengthIn,
              std::string(GetParam().simClient) == "libtezsim-pcm.so" ? 416u : 312u);
}

INSTANTIATE_TEST_SUITE_P(Rows, PresetOpen,
                         ::testing::Values(PresetRun{0, "pcshll32.dll", "libtezsim-pcm.so"},
                                           PresetRun{1, "pcshll32.dll", "libtezsim-pcm.so"},
                                           PresetRun{2, "ehlapi32.dll", "libtezsim-non.so"},
                                           PresetRun{3, "ehlapi32.dll", "libtezsim-pcm.so"},
                                           PresetRun{4, "whllapi.dll", "libtezsim-non.so"}));

// A store that another user could change is not trusted with the name of
// the library the driver loads: the driver falls back to its default name,
// and the box says which store and why.
TEST_P(PresetOpen, StoreWritableByOthersIsNotUsedForTheLibraryName) {
    if (GetParam().row != 0) GTEST_SKIP() << "one row shows it";
    InstallRuntime();
    Install();
    Open();
    auto* list = Find<QListWidget>("emullist");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QTest::mouseClick(Find<QPushButton>("EmulButt"), Qt::LeftButton);
    // The store names a library of its own (the default name is not there).
    fs::rename(runtime_ / "pcshll32.dll", runtime_ / "libvendor-hllapi.so");
    Store(kDriverKey, "CommVDll", "libvendor-hllapi.so");
    SimEmulator sim(env_, "session A\n  screen s\nend\nscreen s\n|READY\nend\n");
    ASSERT_EQ(RunTask(), "open=0\nclose=0\n");
    fs::permissions(registry_, fs::perms::others_write, fs::perm_options::add);
    const std::string output = RunTask();
    EXPECT_NE(output.find("open=-111"), std::string::npos) << output;
    EXPECT_NE(output.find(registry_.string() + " is not used for CommVDll"), std::string::npos)
        << output;
    EXPECT_NE(output.find("(mode 0646)"), std::string::npos) << output;
}

}  // namespace
}  // namespace teztest
