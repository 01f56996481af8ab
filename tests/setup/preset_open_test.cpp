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

namespace setupt {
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
        const std::string command = "LD_LIBRARY_PATH='" + runtime_.string() +
                                    "' '" TEZ_TASK_CHILD "' open close >'" + out + "' 2>&1";
        std::system(command.c_str());
        return ReadFile(out);
    }

    teztest::TestEnv env_;  // the emulator's socket; the registry is the fixture's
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

    teztest::SimEmulator sim(env_, "session A\n  screen s\nend\nscreen s\n|READY\nend\n");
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

}  // namespace
}  // namespace setupt
