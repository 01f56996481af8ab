// The window procedures the driver exports for an application to install
// on an emulator window (TezEmuProc) and its MDI frame (TezFrameProc).
#include <gmock/gmock.h>

#include <utility>
#include <vector>

#include "fixture.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Accepted as the return command even when a record names another one: the first test sets 27655
// in the record and expects both numbers to be taken.
constexpr uint32_t kTezReturn = 27654;

// Messages that reached a window's own procedure.
std::vector<std::pair<uint32_t, uintptr_t>>& Seen() {
    // One list serves the whole process and keeps its entries until a test clears them.
    static std::vector<std::pair<uint32_t, uintptr_t>> seen;
    return seen;
}

intptr_t OwnProcedure(uint32_t, uint32_t message, uintptr_t wParam, intptr_t) {
    // The result 7 marks a message as passed on, since the driver's procedures answer 0 for what
    // they handle themselves.
    Seen().emplace_back(message, wParam);
    return 7;
}

using ProcTest = SessionATest;

INSTANTIATE_TEST_SUITE_P(DriverBuilds, ProcTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(ProcTest, EmulatorWindowProcedure) {
    const uint32_t window = PlatCreateWindow("EMUWIN", "", 0, nullptr);
    const uint32_t other = PlatCreateWindow("EMUWIN", "", 0, nullptr);
    PlatSetWindowProc(window, LoadedApi().EmuProc);
    PlatSetWindowProc(other, LoadedApi().EmuProc);
    SessionRecord* record = T().Record(handle_);
    ASSERT_NE(record, nullptr);
    // EmuProc finds the session by this window and hands messages on to SavedWindowProc. The
    // second window has the same procedure but no record, which is the case tested last.
    record->EmulatorWindow = window;
    record->SavedWindowProc = OwnProcedure;
    record->ReturnCommand = 27655;

    EXPECT_EQ(PlatSendMessage(window, PLAT_WM_USER, 3, 0), 7);  // passed on
    EXPECT_EQ(PlatSendMessage(window, PLAT_WM_COMMAND, kTezReturn, 0), 0);
    // Only the low 16 bits name the command: 0x10000 | 27655 is 93191, whose low word is 27655
    // again, so it is still taken as the return command.
    EXPECT_EQ(PlatSendMessage(window, PLAT_WM_SYSCOMMAND, 0x10000 | 27655, 0), 0);
    EXPECT_EQ(PlatSendMessage(window, PLAT_WM_COMMAND, 99, 0), 7);
    EXPECT_EQ(PlatSendMessage(other, PLAT_WM_USER, 4, 0), 0);  // no record's window
    PlatDestroyWindow(window);                                 // passed on
    // The two return commands are missing from the list, which shows they were consumed and not
    // merely answered with 0.
    EXPECT_THAT(Seen(), ElementsAre(std::make_pair(PLAT_WM_USER, uintptr_t{3}),
                                    std::make_pair(PLAT_WM_COMMAND, uintptr_t{99}),
                                    std::make_pair(PLAT_WM_DESTROY, uintptr_t{0})));
    // The record outlives the window, so the destroyed window's handle is taken out of it.
    record->EmulatorWindow = 0;
    PlatDestroyWindow(other);
}

// The MDI client answers which child is active, by its low 16 bits.
uint32_t g_active = 0;
intptr_t MdiClientProcedure(uint32_t, uint32_t message, uintptr_t, intptr_t) {
    constexpr uint32_t kMdiGetActive = 553;
    // A 16-bit answer obliges the frame procedure to work out the full window handle of the child
    // by itself.
    return message == kMdiGetActive ? static_cast<intptr_t>(g_active & 0xFFFF) : 0;
}

class FrameProcTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, FrameProcTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(FrameProcTest, ReturnCommandGoesToTheActiveChild) {
    TaskSetup setup = KindSetup(GetParam(), 7);
    setup.scenario = std::string("emulator\n  class FRAME\n  layout mdi\nend\n") + kSessions;
    Task task(setup);
    ASSERT_EQ(task.Open(), TEZ_OK);
    uint32_t frame = 0;
    const uint32_t child = task.LoadedApi().FindEmulatorWindow('B', &frame);
    ASSERT_NE(child, 0u);
    g_active = child;
    // The child's parent is the MDI client, which sits between frame and child and is the window
    // asked for the active child.
    PlatSetWindowProc(PlatGetParent(child), MdiClientProcedure);
    PlatSetWindowProc(child, OwnProcedure);
    Seen().clear();

    // The right number in a message other than WM_COMMAND must not be forwarded.
    EXPECT_EQ(task.LoadedApi().FrameProc(frame, PLAT_WM_USER, kTezReturn, 0), 0);
    EXPECT_THAT(Seen(), IsEmpty());
    EXPECT_EQ(task.LoadedApi().FrameProc(frame, PLAT_WM_COMMAND, kTezReturn, 0), 0);
    // The child receives the command unchanged. Its answer 7 is dropped, as the frame procedure
    // returned 0.
    EXPECT_THAT(Seen(), ElementsAre(std::make_pair(PLAT_WM_COMMAND, uintptr_t{kTezReturn})));
}

}  // namespace
}  // namespace teztest
