// Who may use the shared blocks and their lock files, and the bound on
// every wait for one of their locks.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTableSize = 1412;

class PlatLocks : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = teztest::UniqueName("tezlock");
        setenv("TEZ_SESSION_TABLE", name_.c_str(), 1);
        setenv("TEZ_LOCK_TIMEOUT", "300", 1);
        lockDir_ = std::getenv("TEZ_LOCK_DIR");
    }
    void TearDown() override {
        unsetenv("TEZ_LOCK_TIMEOUT");
        std::error_code ignored;
        fs::remove(Object(), ignored);
    }
    std::string Owned() const { return name_ + "." + std::to_string(::geteuid()); }
    std::string Object() const { return "/dev/shm/" + Owned(); }
    std::string LockFile() const { return lockDir_ + "/" + Owned() + ".lock"; }

    // Attaches and detaches once, so that the lock file exists.
    void MakeLockFile() {
        void* view = nullptr;
        const uint32_t h = PlatShmAttach("tezsessiontable", kTableSize, &view);
        ASSERT_NE(h, 0u) << PlatLastError();
        PlatShmDetach(h);
        ASSERT_TRUE(fs::exists(LockFile()));
    }

    // Attaching fails with this code; nothing is mapped.
    void ExpectAttachFails(uint32_t code) {
        void* view = reinterpret_cast<void*>(1);
        EXPECT_EQ(PlatShmAttach("tezsessiontable", kTableSize, &view), 0u);
        EXPECT_EQ(PlatLastError(), code);
        EXPECT_EQ(view, nullptr);
    }

    std::string name_;
    std::string lockDir_;
};

// A byte lock of the lock file taken by another open: the gate (0) or the
// mutex (1).  Any reader of the file could take a read lock.
TEST_F(PlatLocks, ReadLockOnTheLockFileMakesWaitersGiveUpAtTheBound) {
    MakeLockFile();
    const int other = ::open(LockFile().c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    for (const off_t byte : {0, 1}) {
        SCOPED_TRACE(byte);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
        const auto start = Clock::now();
        if (byte == 0) {
            ExpectAttachFails(PLAT_ERROR_TIMEOUT);
        } else {
            const uint32_t mutex = PlatMutexOpen("tezsessiontable");
            ASSERT_NE(mutex, 0u);
            EXPECT_EQ(PlatMutexLock(mutex), PLAT_ERROR_TIMEOUT);
            PlatMutexClose(mutex);
        }
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(250));
        EXPECT_LT(waited, std::chrono::seconds(20));
        lock.l_type = F_UNLCK;
        ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    }
    ::close(other);
    MakeLockFile();  // free again: attaching works
}

TEST_F(PlatLocks, StoppedHolderOfTheMutexDoesNotHangOthersBeyondTheBound) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const uint32_t mutex = PlatMutexOpen("tezsessiontable");
        if (mutex == 0 || PlatMutexLock(mutex) != 0) _exit(1);
        (void)!write(ready[1], "y", 1);
        raise(SIGSTOP);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));

    const uint32_t mutex = PlatMutexOpen("tezsessiontable");
    ASSERT_NE(mutex, 0u);
    const auto start = Clock::now();
    EXPECT_EQ(PlatMutexLock(mutex), PLAT_ERROR_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(PlatMutexLock(mutex), PLAT_ERROR_SUCCESS) << "the dead holder's lock is gone";
    PlatMutexUnlock(mutex);
    PlatMutexClose(mutex);
    close(ready[0]);
    close(ready[1]);
}

// The user's own object that others may read or write is refused and left
// as it is.  (One that another user owns is avoided: squat_test.cpp.)
TEST_F(PlatLocks, ObjectThatIsNotTheUsersAloneIsRefusedAndLeftAlone) {
    struct Case {
        mode_t mode;
        uid_t owner;  // 0: the caller
    } const cases[] = {{0644, 0}, {0660, 0}, {0606, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.owner));
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a file away
        const int fd = ::shm_open(("/" + Owned()).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kTableSize), 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::fchown(fd, c.owner, -1), 0);
        }
        ExpectAttachFails(PLAT_ERROR_ACCESS_DENIED);
        char first = 0;
        EXPECT_EQ(::pread(fd, &first, 1, 0), 1);
        EXPECT_EQ(first, 'x') << "not zero-filled";
        ::close(fd);
        ::shm_unlink(("/" + Owned()).c_str());
    }
}

TEST_F(PlatLocks, LockFileThatIsALinkIsNotFollowed) {
    teztest::TempDir elsewhere;
    const std::string target = elsewhere.File("target");
    ASSERT_EQ(::symlink(target.c_str(), LockFile().c_str()), 0);
    ExpectAttachFails(PLAT_ERROR_BAD_PATHNAME);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(PlatMutexOpen("tezsessiontable"), 0u);
    ::unlink(LockFile().c_str());
}

TEST_F(PlatLocks, LockDirectoryOthersMayWriteIsRefused) {
    teztest::TempDir open;
    ::chmod(open.Path().c_str(), 0777);
    setenv("TEZ_LOCK_DIR", open.Path().c_str(), 1);
    ExpectAttachFails(PLAT_ERROR_ACCESS_DENIED);
    setenv("TEZ_LOCK_DIR", lockDir_.c_str(), 1);
}

TEST_F(PlatLocks, ObjectsAreTheOwnersAloneWhateverTheUmask) {
    teztest::TempDir base;
    const std::string dir = base.File("locks");
    setenv("TEZ_LOCK_DIR", dir.c_str(), 1);
    const mode_t saved = ::umask(0);
    void* view = nullptr;
    const uint32_t h = PlatShmAttach("tezsessiontable", kTableSize, &view);
    ::umask(saved);
    ASSERT_NE(h, 0u) << PlatLastError();
    struct stat st {};
    ASSERT_EQ(::stat(Object().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::stat((dir + "/" + Owned() + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    PlatShmDetach(h);
    setenv("TEZ_LOCK_DIR", lockDir_.c_str(), 1);
}

TEST_F(PlatLocks, SharingGroupMustExistAndHoldTheCaller) {
    setenv("TEZ_SHARE_GROUP", "tez-no-such-group", 1);
    ExpectAttachFails(PLAT_ERROR_INVALID_PARAMETER);
    unsetenv("TEZ_SHARE_GROUP");
}

}  // namespace

// A bound that is no number of milliseconds (a sign, text) is the default
// bound, not the longest one.
TEST_F(PlatLocks, InvalidBoundIsTheDefault) {
    MakeLockFile();
    const int other = ::open(LockFile().c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 1;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    setenv("TEZ_LOCK_TIMEOUT", "-1", 1);
    const uint32_t mutex = PlatMutexOpen("tezsessiontable");
    ASSERT_NE(mutex, 0u);
    const auto start = Clock::now();
    EXPECT_EQ(PlatMutexLock(mutex), PLAT_ERROR_TIMEOUT);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_LT(waited, std::chrono::seconds(60));
    PlatMutexClose(mutex);
    ::close(other);
}
