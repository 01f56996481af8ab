// Several processes allocate and free the same few sessions at once: no
// session is ever held by two tasks, and the shared count ends right.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

#include "alloc_task.h"
#include "fixture.h"

namespace {

constexpr int kTasks = 8;
constexpr int kIterations = 40;

// How a task comes to life: a program of its own, or a child forked from
// this process after the library was loaded into it.
enum class Start { Exec, Fork };

// Tasks on the simulated emulator through the PCM driver.
void UseSimulatedEmulator(teztest::TestEnv& env) {
    env.SetCommValue("CommV", "1");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    env.SetCommValue("EmType", "3270");
}

// The tasks' table (named by the environment), attached for the whole test
// so that it outlives each task.
class TasksTable {
public:
    TasksTable() : handle_(PlatShmAttach("tezsessiontable", sizeof(SharedSessionTable), &view_)) {}
    ~TasksTable() {
        if (handle_ != 0) PlatShmDetach(handle_);
    }
    TasksTable(const TasksTable&) = delete;
    TasksTable& operator=(const TasksTable&) = delete;
    // The table, or null when it could not be attached.
    const SharedSessionTable* Get() const {
        return handle_ != 0 ? static_cast<const SharedSessionTable*>(view_) : nullptr;
    }

private:
    void* view_ = nullptr;
    uint32_t handle_ = 0;
};

class Concurrency : public ::testing::TestWithParam<Start> {};

TEST_P(Concurrency, EightTasksNeverHoldOneSessionTogether) {
    teztest::TestEnv env;
    UseSimulatedEmulator(env);
    teztest::SimEmulator sim(env, teztest::kScenario);

    const TasksTable tasksTable;
    const SharedSessionTable* table = tasksTable.Get();
    ASSERT_NE(table, nullptr);

    const std::string countersPath = env.Path("counters");
    const int fd = open(countersPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, sizeof(AllocCounters)), 0);
    void* map = mmap(nullptr, sizeof(AllocCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    const auto* counters = static_cast<const AllocCounters*>(map);

    std::vector<pid_t> tasks;
    for (int k = 0; k < kTasks; ++k) {
        const std::string seed = std::to_string(k);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (GetParam() == Start::Fork)
                _exit(teztest::RunTask(static_cast<AllocCounters*>(map), kIterations, k));
            execl(SESSIONS_WORKER, SESSIONS_WORKER, countersPath.c_str(),
                  std::to_string(kIterations).c_str(), seed.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        tasks.push_back(pid);
    }
    for (pid_t pid : tasks) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "task " << pid;
    }

    EXPECT_EQ(counters->violations, 0);
    EXPECT_GT(counters->allocations, kTasks);
    EXPECT_EQ(table->Header.SessionCount, 3);
    EXPECT_EQ(table->Header.AllocatedCount, 0);
    for (int h = 1; h <= table->Header.SessionCount; ++h) {
        EXPECT_EQ(table->Entries[h - 1].Status, TEZ_STATUS_FREE) << h;
        EXPECT_EQ(uint32_t{table->Entries[h - 1].OwnerProcess}, 0u) << h;
    }
    munmap(map, sizeof(AllocCounters));
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Tasks, Concurrency, ::testing::Values(Start::Exec, Start::Fork),
                         [](const auto& p) { return p.param == Start::Exec ? "Exec" : "Fork"; });

// Runs body in a forked child (the library loaded, not open); returns the
// child's pid.  The child's exit code is body's result.
template <class Body>
pid_t ForkTask(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Host session E starts after the table was filled; eight tasks that
// allocate at the same moment each bring the table up to date first.  E
// gets one entry, however the tasks meet.
TEST(ConcurrencyNewSession, TasksThatMeetANewHostSessionAddItOnce) {
    teztest::TestEnv env;
    UseSimulatedEmulator(env);
    teztest::SimEmulator sim(env, std::string(teztest::kScenario) + R"(
session E
  name LATER
  size 24x80
  screen plain
  appear hidden
end
)");
    const TasksTable tasksTable;
    const SharedSessionTable* table = tasksTable.Get();
    ASSERT_NE(table, nullptr);

    // The first task lists A, B and C.
    ASSERT_EQ(ExitCodeOf(ForkTask([] {
                  if (TEZ_Open() != TEZ_OK) return 1;
                  return TEZ_Close(0) == TEZ_OK ? 0 : 2;
              })),
              0);
    ASSERT_EQ(table->Header.SessionCount, 3);
    sim.ShowSession('E');
    // A slow status answer keeps each task long inside its update.
    sim.SetLatency(HLLAPI_QUERY_SESSION_STATUS, 20);

    auto* ready = static_cast<int32_t*>(
        mmap(nullptr, sizeof(int32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void*>(ready), MAP_FAILED);
    *ready = 0;
    std::vector<pid_t> tasks;
    for (int k = 0; k < kTasks; ++k) {
        tasks.push_back(ForkTask([ready] {
            const int16_t opened = TEZ_Open();
            // Every task arrives, also one that could not open.
            std::atomic_ref<int32_t> count(*ready);
            count.fetch_add(1);
            while (count.load() < kTasks) usleep(100);
            if (opened != TEZ_OK) return 1;
            int16_t handle = 0;
            const int16_t r = TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A");
            if (r != TEZ_OK && r != TEZ_ERR_NO_SESSION) return 3;
            return TEZ_Close(0) == TEZ_OK ? 0 : 4;
        }));
    }
    for (pid_t pid : tasks) EXPECT_EQ(ExitCodeOf(pid), 0) << "task " << pid;

    EXPECT_EQ(table->Header.SessionCount, 4);
    int entriesOfE = 0;
    for (int h = 1; h <= TEZ_MAX_SESSIONS; ++h)
        entriesOfE += table->Entries[h - 1].ShortName == 'E';
    EXPECT_EQ(entriesOfE, 1);
    EXPECT_EQ(table->Header.AllocatedCount, 0);
    munmap(ready, sizeof(int32_t));
}

// The emulator requests of an allocation run without the table lock, but
// the decision which session a task takes is made under it: while another
// holder keeps the lock, a task that allocates takes nothing, and it gets
// its session once the lock is free.
TEST(ConcurrencyLock, AllocationDecidesUnderTheTableLock) {
    teztest::TestEnv env;
    UseSimulatedEmulator(env);
    teztest::SimEmulator sim(env, teztest::kScenario);
    const TasksTable tasksTable;
    const SharedSessionTable* table = tasksTable.Get();
    ASSERT_NE(table, nullptr);

    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t task = ForkTask([&] {
        char go = 0;
        const char opened = TEZ_Open() == TEZ_OK ? 'o' : 'x';
        if (write(toParent[1], &opened, 1) != 1 || read(toChild[0], &go, 1) != 1) return 1;
        int16_t handle = 0;
        if (TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A") != TEZ_OK) return 2;
        return TEZ_Close(0) == TEZ_OK ? 0 : 3;
    });
    char opened = 0;
    ASSERT_EQ(read(toParent[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'o');

    const uint32_t lock = PlatMutexOpen("tezsessiontable");
    ASSERT_NE(lock, 0u);
    ASSERT_EQ(PlatMutexLock(lock), 0u);
    const char go = 'g';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    usleep(300 * 1000);
    EXPECT_EQ(table->Entries[0].Status, TEZ_STATUS_FREE);
    EXPECT_EQ(uint32_t{table->Entries[0].OwnerProcess}, 0u);
    PlatMutexUnlock(lock);
    EXPECT_EQ(ExitCodeOf(task), 0);
    PlatMutexClose(lock);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// The emulator's session listing of one task's first TEZ_Open runs
// without the table lock: a second task that opens meanwhile waits for no
// lock (its bound here is far shorter than the listing), and the table
// holds each session once.
TEST(ConcurrencyLock, SlowListingHoldsUpNoOtherOpen) {
    teztest::TestEnv env;
    UseSimulatedEmulator(env);
    teztest::SimEmulator sim(env, teztest::kScenario);
    const TasksTable tasksTable;
    const SharedSessionTable* table = tasksTable.Get();
    ASSERT_NE(table, nullptr);
    sim.SetLatency(HLLAPI_QUERY_SESSIONS, 1500);
    setenv("TEZ_LOCK_TIMEOUT", "300", 1);
    const auto openAndClose = [] {
        const int16_t opened = TEZ_Open();
        if (opened == TEZ_ERR_TABLE_LOCKED) return 1;
        if (opened != TEZ_OK) return 2;
        return TEZ_Close(0) == TEZ_OK ? 0 : 3;
    };
    const pid_t first = ForkTask(openAndClose);
    usleep(400 * 1000);  // the first task is in its listing now
    const pid_t second = ForkTask(openAndClose);
    unsetenv("TEZ_LOCK_TIMEOUT");
    EXPECT_EQ(ExitCodeOf(second), 0) << "the second open (1: the table lock was held)";
    EXPECT_EQ(ExitCodeOf(first), 0) << "the first open";

    EXPECT_EQ(table->Header.Initialized, 1);
    ASSERT_EQ(table->Header.SessionCount, 3);
    EXPECT_EQ(std::string({table->Entries[0].ShortName, table->Entries[1].ShortName,
                           table->Entries[2].ShortName}),
              "ABC");
    EXPECT_GE(sim.Requests(HLLAPI_QUERY_SESSIONS).size(), 2u) << "both tasks asked the emulator";
}

}  // namespace
