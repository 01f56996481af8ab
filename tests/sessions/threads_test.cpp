// Several threads of one task call the session and screen calls at once.  A task is
// meant to call from one thread at a time; when it does not, the calls run
// one after another: every answer is one a single thread could get, no
// memory is used after it was freed (the sanitizer builds), and the table
// ends as the calls left it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.h"

#if defined(__SANITIZE_THREAD__)
// GCC 12's ThreadSanitizer does not see pthread_mutex_clocklock, with which
// std::recursive_timed_mutex::try_lock_for takes the platform's table lock,
// so it reports that lock's unlock as an unlock of an unlocked mutex.
extern "C" const char* __tsan_default_suppressions() { return "mutex:PlatMutexUnlock\n"; }
#endif

namespace {

using teztest::TaskTest;

constexpr int kThreads = 4;
constexpr int kRounds = 50;  // the emulator logs the last 10000 requests

using ThreadsOfOneTask = TaskTest;

// The answers the threads got: how many were none of the expected ones,
// and the first of those.
class Answers {
public:
    explicit Answers(std::set<int16_t> expected) : expected_(std::move(expected)) {}
    void Check(int16_t r) {
        if (expected_.count(r) != 0) return;
        if (unexpected_.fetch_add(1) == 0) first_ = r;
    }
    int Unexpected() const { return unexpected_.load(); }
    int16_t First() const { return first_.load(); }

private:
    const std::set<int16_t> expected_;
    std::atomic<int> unexpected_{0};
    std::atomic<int16_t> first_{0};
};

TEST_F(ThreadsOfOneTask, CallsAtOnceRunOneAfterAnother) {
    // Answers a call may give when another thread of the task has just
    // allocated or freed the same session.
    Answers answers({TEZ_OK, TEZ_ERR_NO_SESSION, TEZ_ERR_NOT_ALLOCATED});
    const auto check = [&](int16_t r) { answers.Check(r); };
    std::atomic<int> allocations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const char name[2] = {"ABC"[(t + i) % 3], '\0'};
                int16_t handle = 0;
                const int16_t r = TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, name);
                check(r);
                if (r == TEZ_OK) ++allocations;
                // Any session of the task, whichever thread allocated it.
                const auto other = static_cast<int16_t>(1 + (t * 7 + i) % 3);
                SessionRecord* record = nullptr;
                check(GetandVerify_Session(other, &record, TEZ_GATE_PLAIN, 0));
                SessionInfo info{};
                check(TEZ_SessionQuery(other, ' ', &info));
                check(TEZ_SessionQuery(0, name[0], &info));
                if (i % 2 == 1) check(TEZ_SessionDeallocate(other));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answers.Unexpected(), 0) << "first unexpected answer " << answers.First();
    EXPECT_GT(allocations.load(), kThreads);

    // What the calls left allocated is the task's, counted once each.
    int held = 0;
    for (int16_t h = 1; h <= 3; ++h) {
        const bool allocated = Entry(h).Status == TEZ_STATUS_READY;
        held += allocated ? 1 : 0;
        EXPECT_EQ(OwnerOf(h), allocated ? PlatProcessId() : 0u) << h;
        EXPECT_EQ(Record(h) != nullptr, allocated) << h;
    }
    EXPECT_EQ(Shared().Header.AllocatedCount, held);
    ASSERT_EQ(TEZ_Close(0), TEZ_OK);
    EXPECT_EQ(Shared().Header.AllocatedCount, 0);
    for (int16_t h = 1; h <= 3; ++h) EXPECT_EQ(Entry(h).Status, TEZ_STATUS_FREE) << h;
    // Each allocation started the host's notification once, and each
    // deallocation (or the close) stopped it.
    EXPECT_EQ(Calls(HLLAPI_START_HOST_NOTIFICATION), static_cast<size_t>(allocations.load()));
    EXPECT_EQ(Calls(HLLAPI_STOP_HOST_NOTIFICATION), static_cast<size_t>(allocations.load()));
}

TEST_F(ThreadsOfOneTask, ScreenCallsNeverSeeAFreedRecord) {
    // While two threads allocate and free session A, two others read its
    // screen: each read either finds the session not allocated or reads
    // the screen whole, never a record freed under it.
    Answers answers({TEZ_OK, TEZ_FOUND, TEZ_ERR_NO_SESSION, TEZ_ERR_NOT_ALLOCATED});
    const auto check = [&](int16_t r) { answers.Check(r); };
    std::atomic<int> reads{0}, torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 == 0) {
                    int16_t handle = 0;
                    const int16_t r = TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A");
                    check(r);
                    if (r == TEZ_OK) check(TEZ_SessionDeallocate(handle));
                    continue;
                }
                char text[5] = {};
                uint16_t length = sizeof text;
                const int16_t got = TEZ_PsGetData(1, 2, 21, text, &length, 0, ' ');
                check(got);
                if (got == TEZ_OK) {
                    ++reads;
                    if (length != 5 || std::string(text, 5) != "HELLO") ++torn;
                }
                uint16_t row = 1, col = 1;
                check(TEZ_PsScan(1, "WORLD", 5, &row, &col, 0));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answers.Unexpected(), 0) << "first unexpected answer " << answers.First();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(ThreadsOfOneTask, ChildForkedDuringAnotherThreadsCallCanCall) {
    // One thread calls without pause, so the task's call lock is mostly
    // held when the main thread forks; each child's first call must still
    // answer (the lock is free in the child), within a bound.
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop) TEZ_PsUpdate(handle, 0);
    });
    int hung = 0, failed = 0;
    for (int i = 0; i < 20; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            SessionInfo info{};
            TEZ_SessionQuery(handle, ' ', &info);
            TEZ_PsUpdate(handle, 0);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ++hung;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            usleep(1000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    stop = true;
    caller.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
}

}  // namespace
