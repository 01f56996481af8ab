// Opening and closing a task: the start-up requests, the shared table the
// driver fills, and what later opens in this and other processes do.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "frame_fixture.h"
#include "internal/hllapi.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Padded(const char* name) {
    std::string s(name);
    s.resize(32, ' ');
    return s;
}

// What the driver lists for kScenario: A, C and D; B is not a host session.
void ExpectScenarioListed(const SharedSessionTable& t) {
    EXPECT_EQ(t.Header.Initialized, 1);
    EXPECT_EQ(t.Header.MaxSessions, 26);
    EXPECT_EQ(t.Header.AllocatedCount, 0);
    ASSERT_EQ(t.Header.SessionCount, 3);
    struct Expected {
        char letter;
        const char* name;
        uint8_t display;
        int16_t size;
    } const expected[] = {
        {'A', "HOSTA", 2, 1920}, {'C', "HOSTC", 2, 1920}, {'D', "AS400", 1, 3564}};
    for (int i = 0; i < 3; ++i) {
        const SharedSessionEntry& e = t.Entries[i];
        SCOPED_TRACE(expected[i].letter);
        EXPECT_EQ(e.ShortName, expected[i].letter);
        EXPECT_EQ(std::string(e.LongName, 32), Padded(expected[i].name));
        EXPECT_EQ(e.LongName[32], '\0');
        EXPECT_EQ(e.HostSession, 1);
        EXPECT_EQ(e.DisplayType, expected[i].display);
        EXPECT_EQ(int16_t{e.PsSize}, expected[i].size);  // copies: the fields are packed
        EXPECT_EQ(e.SessionClass, 3);
        EXPECT_EQ(e.Status, 0);
        EXPECT_EQ(uint32_t{e.OwnerProcess}, 0u);
    }
    EXPECT_EQ(t.Entries[3].ShortName, '\0');
}

using OpenTest = FrameTest;

// An open reads many settings; the store is parsed at most once for them
// and not again while the file stays the same.
TEST_F(OpenTest, OpenParsesTheSettingsStoreOnce) {
    StartSim();
    const uint32_t before = PlatTestRegistryParseCount();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_LE(PlatTestRegistryParseCount() - before, 1u);
    ASSERT_EQ(TEZ_Close(0), TEZ_OK);
    const uint32_t again = PlatTestRegistryParseCount();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_EQ(PlatTestRegistryParseCount(), again);
}

TEST_F(OpenTest, OpenResetsSetsParametersAndListsTheHostSessions) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_THAT(Functions(), ElementsAre(21, 9, 10, 22, 22, 22));
    const auto parms = sim_->Requests(9);
    EXPECT_EQ(parms[0].dataIn, "ATTRB NORESET NWAIT");
    EXPECT_EQ(parms[0].lengthIn, 19u);
    const auto status = sim_->Requests(22);
    EXPECT_EQ(status[0].dataIn[0], 'A');
    EXPECT_EQ(status[1].dataIn[0], 'C');
    EXPECT_EQ(status[2].dataIn[0], 'D');
    ExpectScenarioListed(*SharedTableView());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

TEST_F(OpenTest, SecondOpenReturns100AndAsksNothing) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    sim_->ClearLog();
    EXPECT_EQ(TEZ_Open(), TEZ_ALREADY_OPEN);
    EXPECT_TRUE(sim_->Requests().empty());
    TEZ_Close(0);
}

TEST_F(OpenTest, CloseResetsTheEmulatorAndReopenListsNothingAgain) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    sim_->ClearLog();
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
    EXPECT_THAT(Functions(), ElementsAre(21));
    sim_->ClearLog();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_THAT(Functions(), ElementsAre(21, 9));
    ExpectScenarioListed(*SharedTableView());
    TEZ_Close(0);
}

TEST_F(OpenTest, CloseBeforeOpenIsRefused) {
    EXPECT_EQ(TEZ_Close(0), TEZ_ERR_NOT_OPEN);
    EXPECT_EQ(TEZ_CloseTask(0, 0), TEZ_ERR_NOT_OPEN);
}

TEST_F(OpenTest, FindTaskTraceHandleIsZeroWhileNotTracing) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_EQ(TEZ_FindTaskTraceHandle(7, 9), 0u);
    TEZ_Close(0);
}

TEST_F(OpenTest, SecondProcessFindsTheListedTableAndDoesNotQuerySessions) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    sim_->ClearLog();
    const ChildRun child = RunChild("open close");
    EXPECT_EQ(child.out, "open=0\nclose=0\n") << child.err;
    EXPECT_THAT(Functions(), ElementsAre(21, 9, 21));
    for (const auto& r : sim_->Requests()) EXPECT_NE(r.pid, PlatProcessId());
    ExpectScenarioListed(*SharedTableView());
    TEZ_Close(0);
}

TEST_F(OpenTest, NonBuildListsTheSameSessionsWithItsOwnRecords) {
    StartSim();
    env_.SetCommValue("CommVDll", "libtezsim-non.so");
    const ChildRun child = RunChild("open close", Variant::Non);
    EXPECT_EQ(child.out, "open=0\nclose=0\n") << child.err;
    EXPECT_THAT(Functions(), ElementsAre(21, 9, 10, 22, 22, 22, 21));
    EXPECT_EQ(sim_->Requests(10)[0].lengthIn, 312u);
    EXPECT_EQ(sim_->Requests(22)[0].lengthIn, 18u);
    ExpectScenarioListed(*SharedTableView());
}

TEST_F(OpenTest, PcmBuildAsksForItsRecordSizes) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_EQ(sim_->Requests(10)[0].lengthIn, 416u);
    EXPECT_EQ(sim_->Requests(22)[0].lengthIn, 20u);
    TEZ_Close(0);
}

// A task that ends without TEZ_Close leaves its session Ready with its
// process id; the first look-up that meets it frees it, and it is
// allocated again.
TEST_F(OpenTest, SessionOfATaskThatEndedWithoutCloseIsFreedWhenMet) {
    StartSim();
    const ChildRun child = RunChild("pid open allocateA");
    ASSERT_EQ(child.out.rfind("pid=", 0), 0u) << child.out << child.err;
    const uint32_t pid = static_cast<uint32_t>(std::stoul(child.out.substr(4)));
    EXPECT_NE(child.out.find("\nopen=0\nallocateA=0 handle=1\n"), std::string::npos) << child.out;

    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    const SharedTableView table;
    EXPECT_EQ(table->Entries[0].Status, TEZ_STATUS_READY);
    EXPECT_EQ(uint32_t{table->Entries[0].OwnerProcess}, pid);
    EXPECT_EQ(table->Header.AllocatedCount, 1);
    sim_->ClearLog();
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(uint32_t{table->Entries[0].OwnerProcess}, PlatProcessId());
    EXPECT_EQ(table->Header.AllocatedCount, 1) << "the dead task's allocation is not counted";
    // The emulator was asked for session A on this task's behalf.
    EXPECT_FALSE(sim_->Requests(HLLAPI_CONNECT_PS).empty());
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
    EXPECT_EQ(table->Entries[0].Status, TEZ_STATUS_FREE);
    EXPECT_EQ(table->Header.AllocatedCount, 0);
}

// Tasks killed while they hold a session, one after another: each next
// task allocates the same session, and nothing stays counted.
TEST_F(OpenTest, KilledTasksLeaveNoSessionBehind) {
    StartSim();
    const std::string out = env_.Path("held.out");
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(input[0], 0);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::setenv("TEZ_MSGBOX", "stderr", 1);
            ::execl(TEZ_TASK_CHILD, TEZ_TASK_CHILD, "open", "allocateA", "hold", nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        std::string seen;
        for (int tries = 0; tries < 600 && seen.find("hold\n") == std::string::npos; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = ReadAll(out);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(input[1]);
        EXPECT_EQ(seen, "open=0\nallocateA=0 handle=1\nhold\n");
    }
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_OK);
    EXPECT_EQ(handle, 1);
    const SharedTableView table;
    EXPECT_EQ(table->Header.AllocatedCount, 1);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// A task that has ended but that its parent has not reaped yet (a zombie)
// holds nothing either.
TEST_F(OpenTest, TaskEndedButNotReapedHoldsNoSession) {
    StartSim();
    const std::string out = env_.Path("zombie.out");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::execl(TEZ_TASK_CHILD, TEZ_TASK_CHILD, "open", "allocateA", nullptr);
        ::_exit(127);
    }
    // Not reaped: the child stays a zombie until the end of the test.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(ReadAll(out), "open=0\nallocateA=0 handle=1\n");
    uint64_t started = 0;
    EXPECT_EQ(PlatProcessStartTime(static_cast<uint32_t>(child), &started),
              PLAT_ERROR_INVALID_PARAMETER);

    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, Padded("HOSTA").c_str()),
              TEZ_OK);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}

// The owner an entry names is a running process (this test's parent); what
// the table recorded of its start decides whether it is the process that
// allocated the session or a later one that got the same id.
TEST_F(OpenTest, ReusedProcessIdIsNotTakenForTheOwner) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    const uint32_t parent = static_cast<uint32_t>(::getppid());
    uint64_t started = 0;
    ASSERT_EQ(PlatProcessStartTime(parent, &started), 0u);
    ASSERT_NE(started, 0u);
    const SharedTableView table;
    struct Case {
        const char* what;
        SharedEntryOwner recorded;
        int16_t allocation;
    } const cases[] = {
        {"the owner as recorded", {parent, PlatUserId(), started}, TEZ_ERR_NO_SESSION},
        {"no start recorded", {0, 0, 0}, TEZ_ERR_NO_SESSION},
        {"an earlier process of that id", {parent, PlatUserId(), started - 1}, TEZ_OK},
        {"a later process of that id", {parent, PlatUserId(), started + 1}, TEZ_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->Entries[0].Status = TEZ_STATUS_READY;
        table->Entries[0].OwnerProcess = parent;
        table.Owner(1) = c.recorded;
        table->Header.AllocatedCount = 1;
        int16_t handle = 0;
        EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), c.allocation);
        if (c.allocation == TEZ_OK) {
            EXPECT_EQ(uint32_t{table->Entries[0].OwnerProcess}, PlatProcessId());
            EXPECT_EQ(table->Header.AllocatedCount, 1);
            EXPECT_EQ(TEZ_SessionDeallocate(handle), TEZ_OK);
        } else {
            EXPECT_EQ(uint32_t{table->Entries[0].OwnerProcess}, parent);
        }
    }
    table->Entries[0].Status = TEZ_STATUS_FREE;
    table->Entries[0].OwnerProcess = 0;
    table->Header.AllocatedCount = 0;
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// The driver's failing Reset System at close is shown, and the task is
// closed all the same.
TEST_F(OpenTest, FailingResetAtCloseIsReportedAndTheTaskCloses) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    sim_->FailCall(21, 1, 7);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Error routine:16, hllapi function:21, hllapi returned:7");
    EXPECT_EQ(boxes_[0].caption, "TEZ ERROR - 101");
    EXPECT_EQ(boxes_[0].style, 16u);
    EXPECT_EQ(TEZ_Close(0), TEZ_ERR_NOT_OPEN);
}

}  // namespace
}  // namespace teztest
