// A process made by fork is a task of its own: it inherits none of its
// parent's sessions and cannot free them.
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"

namespace teztest {
namespace {

using ForkedTask = TaskTest;

TEST_F(ForkedTask, ChildHasNoSessionsAndLeavesTheParentsAlone) {
    const int16_t handle = Allocate('A');
    ASSERT_GT(handle, 0);
    const uint32_t parent = PlatProcessId();
    const pid_t child = fork();
    if (child == 0) {
        // Each step's outcome is one bit of the exit status.
        SessionInfo info{};
        SessionRecord* record = nullptr;
        int failed = 0;
        if (TEZ_SessionDeallocate(handle) != TEZ_ERR_NOT_ALLOCATED) failed |= 1;
        if (TEZ_SessionQuery(handle, ' ', &info) != TEZ_ERR_NOT_ALLOCATED) failed |= 2;
        if (TEZ_SessionQuery(0, 'A', &info) != TEZ_ERR_NOT_ALLOCATED) failed |= 4;
        if (GetandVerify_Session(handle, &record, TEZ_GATE_ANY_OWNER, 0) != TEZ_ERR_NOT_ALLOCATED)
            failed |= 8;
        if (TEZ_Close(0) != TEZ_ERR_NOT_OPEN) failed |= 16;
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The parent's session is untouched and still works.
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_READY);
    EXPECT_EQ(OwnerOf(handle), parent);
    SessionInfo info{};
    EXPECT_EQ(TEZ_SessionQuery(handle, ' ', &info), TEZ_OK);
    EXPECT_EQ(TEZ_SessionDeallocate(handle), TEZ_OK);
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_FREE);
}

// The first call of a child is often its poll of the host: the polling
// call and the other session calls are refused there as well, and none of
// them reaches the emulator; the parent's poll goes on as before.
TEST_F(ForkedTask, ChildsFirstPollIsRefusedAndSendsNothing) {
    const int16_t handle = Allocate('A');
    ASSERT_GT(handle, 0);
    const size_t before = Sim().Requests().size();
    const pid_t child = fork();
    if (child == 0) {
        uint16_t row = 0, col = 0;
        int failed = 0;
        if (TEZ_PsUpdate(handle, 0) != TEZ_ERR_NOT_ALLOCATED) failed |= 1;
        if (TEZ_PsUpdate(handle, 1) != TEZ_ERR_NOT_ALLOCATED) failed |= 2;
        if (TEZ_PsGetCursor(handle, &row, &col) != TEZ_ERR_NOT_ALLOCATED) failed |= 4;
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Sim().Requests().size(), before);

    const size_t connects = Calls(HLLAPI_CONNECT_PS);
    EXPECT_GE(TEZ_PsUpdate(handle, 0), 0);
    EXPECT_EQ(Calls(HLLAPI_CONNECT_PS), connects + 1);
}

}  // namespace
}  // namespace teztest
