// Shared blocks: lifetime across processes (also killed ones) and the
// machine-wide mutex.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

// Exercises the shared block and the named mutex from several processes, using fork, pipes and
// SIGKILL to bring each process to a known point. The fixture puts a name for the test in
// TEZ_SESSION_TABLE, which forked children inherit, so parent and child reach the same object
// through the key "tezsessiontable". The tests then look both at the mapped bytes and at the file
// under /dev/shm. A child reports by exit code or pipe byte, and the parent turns that into
// expectations.
constexpr uint32_t kTableSize = 1412;

class PlatShm : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = teztest::UniqueName("tezplat");
        // Must be set before the first attach of a test; the final 1 overwrites the name left by
        // an earlier test in the same process.
        setenv("TEZ_SESSION_TABLE", name_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        // After a normal last detach the file is already gone, so the error_code overload keeps
        // that case from throwing.
        std::filesystem::remove(Object(), ignored);
    }
    // The calling user's object of that name.
    std::string Owned() const { return name_ + "." + std::to_string(::geteuid()); }
    // With name_ "x" and effective user id 1000 this is /dev/shm/x.1000.
    std::string Object() const { return "/dev/shm/" + Owned(); }

    // Attaches the session table; fails the test when that is refused.
    uint32_t Attach(unsigned char*& view) {
        void* v = nullptr;
        const uint32_t h = PlatShmAttach("tezsessiontable", kTableSize, &v);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // refusal the caller therefore carries on with handle 0.
        EXPECT_NE(h, 0u) << PlatLastError();
        view = static_cast<unsigned char*>(v);
        return h;
    }

    static bool AllZero(const unsigned char* view) {
        for (uint32_t i = 0; i < kTableSize; ++i) {
            if (view[i] != 0) return false;
        }
        return true;
    }

    std::string name_;
};

TEST_F(PlatShm, SessionTableNameComesFromTheEnvironment) {
    unsigned char* view = nullptr;
    const uint32_t h = Attach(view);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Object()));
    EXPECT_TRUE(AllZero(view));
    PlatShmDetach(h);
}

TEST_F(PlatShm, LockFileLivesInTheLockDirectoryNotBesideTheBlock) {
    const char* dir = std::getenv("TEZ_LOCK_DIR");
    ASSERT_NE(dir, nullptr) << "the test launcher sets TEZ_LOCK_DIR";
    unsigned char* view = nullptr;
    const uint32_t block = Attach(view);
    const uint32_t mutex = PlatMutexOpen("tezsessiontable");
    ASSERT_NE(mutex, 0u);
    EXPECT_TRUE(std::filesystem::exists(std::string(dir) + "/" + Owned() + ".lock"));
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + Owned() + ".lock"));
    PlatMutexClose(mutex);
    PlatShmDetach(block);
    // The only attachment has been detached, so the object must be gone although the same name
    // also served the mutex.
    EXPECT_FALSE(std::filesystem::exists(Object()));
}

TEST_F(PlatShm, ProcessesShareTheBlock) {
    unsigned char* view = nullptr;
    const uint32_t h = Attach(view);
    // Written before the fork, but the child attaches anew by name, so it sees the 1 only if it
    // joined this very block.
    view[0] = 1;
    const int code = teztest::InChild([&] {
        void* v = nullptr;
        const uint32_t c = PlatShmAttach("tezsessiontable", kTableSize, &v);
        if (c == 0) return 1;
        auto* mine = static_cast<unsigned char*>(v);
        if (mine[0] != 1) return 2;  // a joiner must not zero the block
        // The last byte, index 1411, shows that the full size is shared and that writes travel
        // back to the parent.
        mine[kTableSize - 1] = 7;
        PlatShmDetach(c);
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(view[kTableSize - 1], 7);
    EXPECT_TRUE(std::filesystem::exists(Object())) << "still held by this process";
    PlatShmDetach(h);
}

TEST_F(PlatShm, LastHolderOutRemovesTheBlock) {
    unsigned char *first = nullptr, *second = nullptr;
    const uint32_t a = Attach(first);
    // Two attachments in one process count separately: detaching the first must leave both the
    // file and the second view usable.
    const uint32_t b = Attach(second);
    first[10] = 42;
    EXPECT_EQ(second[10], 42);
    PlatShmDetach(a);
    EXPECT_TRUE(std::filesystem::exists(Object()));
    EXPECT_EQ(second[10], 42);
    PlatShmDetach(b);
    EXPECT_FALSE(std::filesystem::exists(Object()));
    const uint32_t c = Attach(first);
    // Byte 10 held 42 before the last detach, so this fails if the old contents come back under
    // the same name.
    EXPECT_TRUE(AllZero(first));
    PlatShmDetach(c);
}

TEST_F(PlatShm, KilledHolderLeavesAZeroedBlockToTheNextAttacher) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        void* v = nullptr;
        if (PlatShmAttach("tezsessiontable", kTableSize, &v) == 0) _exit(1);
        // The fill comes before the pipe byte, so once the parent's read returns the block is
        // known to be dirty.
        std::memset(v, 0xAB, kTableSize);
        (void)!write(ready[1], "y", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(holder, SIGKILL);
    // Waiting for the child ensures it is really dead, and its mappings and descriptors released,
    // before the next attach.
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(Object())) << "the dead holder never detached";
    unsigned char* view = nullptr;
    const uint32_t h = Attach(view);
    EXPECT_TRUE(AllZero(view));
    PlatShmDetach(h);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(PlatShm, RefusesBadArguments) {
    // Starts non-null so that the null check below proves a refused attach clears the pointer.
    void* v = reinterpret_cast<void*>(1);
    EXPECT_EQ(PlatShmAttach("a/b", kTableSize, &v), 0u);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(PlatShmAttach("", kTableSize, &v), 0u);
    EXPECT_EQ(PlatShmAttach("tezsessiontable", 0, &v), 0u);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_PARAMETER);
}

TEST_F(PlatShm, AttachersComingAndGoingLoseNoUpdate) {
    constexpr int kChildren = 4;
    constexpr int kRounds = 40;
    unsigned char* view = nullptr;
    // Held for the whole test: without it, a moment when every child is detached would remove the
    // block and restart the count from zero.
    const uint32_t h = Attach(view);
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Opened after the fork, since a mutex handle inherited from the parent is refused in
            // a child.
            const uint32_t m = PlatMutexOpen("tezsessiontable");
            for (int i = 0; i < kRounds; ++i) {
                void* v = nullptr;
                const uint32_t b = PlatShmAttach("tezsessiontable", kTableSize, &v);
                if (b == 0 || PlatMutexLock(m) != 0) _exit(1);
                auto* counter = static_cast<uint32_t*>(v);
                const uint32_t seen = *counter;
                // Widens the gap between read and write. Without exclusion, two children that both
                // read 7 would both store 8 and one update would be lost.
                sched_yield();
                *counter = seen + 1;
                PlatMutexUnlock(m);
                PlatShmDetach(b);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    uint32_t counter = 0;
    std::memcpy(&counter, view, sizeof counter);
    // 4 children times 40 rounds gives 160; any lost update or zeroed block leaves less.
    EXPECT_EQ(counter, static_cast<uint32_t>(kChildren * kRounds));
    PlatShmDetach(h);
}

// True when `fd` has something to read within `ms` milliseconds.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on timeout and -1 on error, so both count as not readable.
    return poll(&p, 1, ms) == 1;
}

TEST_F(PlatShm, MutexExcludesOtherProcesses) {
    const uint32_t m = PlatMutexOpen("tezsessiontable");
    ASSERT_NE(m, 0u);
    // Locked before the fork, so the child cannot get there first.
    ASSERT_EQ(PlatMutexLock(m), 0u);
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    const pid_t child = fork();
    if (child == 0) {
        const uint32_t mine = PlatMutexOpen("tezsessiontable");
        if (PlatMutexLock(mine) != 0) _exit(1);
        (void)!write(got[1], "y", 1);
        PlatMutexUnlock(mine);
        _exit(0);
    }
    // The child writes its byte only after locking, so silence for 200 ms means it is still
    // waiting.
    EXPECT_FALSE(Readable(got[0], 200)) << "the child took a held mutex";
    PlatMutexUnlock(m);
    // The 10 seconds are only an upper limit; poll returns as soon as the byte arrives.
    EXPECT_TRUE(Readable(got[0], 10000));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    PlatMutexClose(m);
    close(got[0]);
    close(got[1]);
}

TEST_F(PlatShm, MutexOfAKilledHolderIsFree) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const uint32_t m = PlatMutexOpen("tezsessiontable");
        if (PlatMutexLock(m) != 0) _exit(1);
        (void)!write(ready[1], "y", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const uint32_t m = PlatMutexOpen("tezsessiontable");
    // A plain 0 is expected: the holder's death is not reported to the next locker as an error.
    EXPECT_EQ(PlatMutexLock(m), 0u);
    PlatMutexUnlock(m);
    PlatMutexClose(m);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(PlatShm, MutexIsRecursiveWithinAThreadOnly) {
    const uint32_t a = PlatMutexOpen("tezsessiontable");
    const uint32_t b = PlatMutexOpen("tezsessiontable");  // a second handle to the same lock
    ASSERT_EQ(PlatMutexLock(a), 0u);
    // Locking through the second handle must not block, as ownership belongs to the thread and not
    // the handle. The depth is now 2.
    ASSERT_EQ(PlatMutexLock(b), 0u);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        // The refused unlock must leave the depth at 2, so the lock call that follows blocks until
        // the main thread has unlocked twice.
        PlatMutexUnlock(a);  // not the owner: refused
        EXPECT_EQ(PlatLastError(), PLAT_ERROR_NOT_OWNER);
        PlatMutexLock(a);
        taken = true;
        PlatMutexUnlock(a);
    });
    PlatSleep(100);
    EXPECT_FALSE(taken);
    // Unlocking through either handle lowers the shared depth, here from 2 to 1.
    PlatMutexUnlock(b);
    PlatSleep(50);
    EXPECT_FALSE(taken) << "still held once";
    PlatMutexUnlock(a);
    other.join();
    EXPECT_TRUE(taken);
    PlatMutexClose(a);
    PlatMutexClose(b);
    // A closed handle is refused with an error instead of locking anything.
    EXPECT_EQ(PlatMutexLock(a), PLAT_ERROR_INVALID_HANDLE);
}

TEST_F(PlatShm, HandlesDoNotCrossAFork) {
    unsigned char* view = nullptr;
    const uint32_t h = Attach(view);
    const uint32_t m = PlatMutexOpen("tezsessiontable");
    const int code = teztest::InChild([&] {
        if (PlatMutexLock(m) != PLAT_ERROR_INVALID_HANDLE) return 1;
        PlatShmDetach(h);  // unmaps the child's copy only
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::filesystem::exists(Object()));
    // Written after the first child's detach. The second child reads 5 only if that detach neither
    // removed the block nor gave up the parent's hold.
    view[0] = 5;
    const int joined = teztest::InChild([&] {
        void* v = nullptr;
        const uint32_t c = PlatShmAttach("tezsessiontable", kTableSize, &v);
        return c != 0 && static_cast<unsigned char*>(v)[0] == 5 ? 0 : 1;
    });
    EXPECT_EQ(joined, 0) << "the parent still holds the block";
    PlatMutexClose(m);
    PlatShmDetach(h);
}

}  // namespace
