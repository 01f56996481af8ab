// Users and the shared state: every Unix user has a session table of its
// own unless a sharing group is named, the table lock's wait has a bound,
// a table that cannot be mapped is named in a box, and a task leaves
// nothing in its current directory.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "tez/platform.h"

namespace teztest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Uid() { return std::to_string(::geteuid()); }

using TaskFilesTest = FrameTest;

// Both a program linked with the library and one that loads it at run time
// (whose exit runs the library's unloading after the platform's own state
// is gone) leave nothing where they ran.
TEST_F(TaskFilesTest, OpenAndCloseLeaveNothingInTheCurrentDirectory) {
    StartSim();
    const std::string programs[] = {"'" TEZ_TASK_CHILD "' open close",
                                    "'" TEZ_DLOPEN_CHILD "' '" TEZ_LIBRARY "'"};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const std::string empty = env_.Path("empty");
        fs::create_directory(empty);
        const std::string command = "cd '" + empty + "' && TEZ_MSGBOX=stderr " + program + " >'" +
                                    env_.Path("out") + "' 2>'" + env_.Path("err") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(env_.Path("err"));
        EXPECT_EQ(ReadAll(env_.Path("out")), "open=0\nclose=0\n");
        std::string left;
        for (const auto& entry : fs::directory_iterator(empty))
            left += entry.path().filename().string() + " ";
        EXPECT_EQ(left, "") << "files left in the current directory";
        fs::remove_all(empty);
    }
}

TEST_F(TaskFilesTest, TableThatCannotBeMappedIsNamedInABox) {
    // An object of the task's table name that others may read is refused.
    const std::string name = "tezt-foreign-" + std::to_string(::getpid());
    const std::string object = "/dev/shm/" + name + "." + Uid();
    const int fd = ::open(object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    const std::string command = "TEZ_MSGBOX=stderr TEZ_SESSION_TABLE=" + name +
                                " '" TEZ_TASK_CHILD "' open queryB >'" + env_.Path("out") +
                                "' 2>'" + env_.Path("err") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ::unlink(object.c_str());
    // Without a table there is no session to describe (and nothing to crash on).
    EXPECT_EQ(ReadAll(env_.Path("out")), "open=-109\nqueryB=-120\n");
    const std::string box = ReadAll(env_.Path("err"));
    EXPECT_THAT(box, HasSubstr(object));
    EXPECT_THAT(box, HasSubstr("Access is denied"));
}

TEST_F(TaskFilesTest, TableLockHeldBeyondTheBoundFailsTheOpenAndSaysWhy) {
    StartSim();
    setenv("TEZ_LOCK_TIMEOUT", "300", 1);
    std::promise<void> held, release;
    std::thread holder([&] {
        const uint32_t lock = PlatMutexOpen("tezsessiontable");
        PlatMutexLock(lock);
        held.set_value();
        release.get_future().wait();
        PlatMutexUnlock(lock);
        PlatMutexClose(lock);
    });
    held.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    const int16_t r = TEZ_Open();
    const auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    holder.join();
    unsetenv("TEZ_LOCK_TIMEOUT");

    EXPECT_EQ(r, TEZ_ERR_TABLE_LOCKED);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    ASSERT_FALSE(boxes_.empty());
    EXPECT_THAT(boxes_.back().text, HasSubstr("lock of the session table"));
    EXPECT_THAT(boxes_.back().text, HasSubstr("timeout"));
    EXPECT_TRUE(sim_->Requests(10).empty()) << "nothing listed without the lock";
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// A program that loads the library while another process holds the
// table's gate beyond the lock bound cannot map the table at load; once the
// holder is gone its TEZ_Open maps it and opens.
TEST_F(TaskFilesTest, TableGateHeldWhileTheLibraryLoadsIsRetriedAtOpen) {
    StartSim();
    const char* folder = std::getenv("TEZ_LOCK_DIR");
    const char* table = std::getenv("TEZ_SESSION_TABLE");
    if (folder == nullptr || table == nullptr) GTEST_SKIP() << "needs the test launcher's names";
    const std::string lockFile = std::string(folder) + "/" + table + "." + Uid() + ".lock";
    const int fd = ::open(lockFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << lockFile;
    struct flock gate {};
    gate.l_type = F_WRLCK;
    gate.l_whence = SEEK_SET;
    gate.l_start = 0;  // the gate of the table's block
    gate.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &gate), 0);

    const std::string out = env_.Path("out"), err = env_.Path("err");
    const std::string command = "TEZ_MSGBOX=stderr TEZ_LOCK_TIMEOUT=200 '" TEZ_TASK_CHILD
                                "' hold open allocateA close >'" +
                                out + "' 2>'" + err + "'";
    FILE* child = ::popen(command.c_str(), "w");
    ASSERT_NE(child, nullptr);
    for (int tries = 0; tries < 400 && ReadAll(out).find("hold\n") == std::string::npos; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gate.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &gate), 0);
    ::close(fd);
    ::pclose(child);
    EXPECT_EQ(ReadAll(out), "hold\nopen=0\nallocateA=0 handle=1\nclose=0\n") << ReadAll(err);
}

// Two throwaway Unix users (ids nobody has) run task children at the same
// time.  Needs root; a sharing group gets an unused group id too.
class TwoUsersTest : public FrameTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run tasks as two other users";
        for (const uid_t id : {users_[0], users_[1], uid_t(group_)}) {
            if (::getpwuid(id) != nullptr || ::getgrgid(id) != nullptr)
                GTEST_SKIP() << "id " << id << " is in use";
        }
        Prepare();
    }
    // The folder the users' tasks run in, the registry they read and the
    // table's name.
    void Prepare() {
        env_.SetCommValue("CommVDll", TEZ_FAKE_HLLAPI);
        shared_ = fs::temp_directory_path() / ("tezusers-" + std::to_string(::getpid()));
        fs::create_directory(shared_);
        fs::permissions(shared_, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        fs::copy_file(env_.RegistryPath(), shared_ / "registry.reg");
        ::chmod((shared_ / "registry.reg").c_str(), 0644);
        table_ = "tezt-users-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (shared_.empty()) return;
        std::error_code ignored;
        fs::remove_all(shared_, ignored);
        for (const std::string& suffix :
             {"." + std::to_string(users_[0]), "." + std::to_string(users_[1]),
              ".g" + std::to_string(group_)}) {
            fs::remove_all("/dev/shm/tez" + suffix, ignored);
            fs::remove("/dev/shm/" + table_ + suffix, ignored);
        }
    }

    // Starts the task child as user `i` with the calls; it runs in a
    // directory of that user's.  With the group it shares the table.
    FILE* Start(int i, const std::string& calls, bool withGroup) {
        const fs::path home = shared_ / ("u" + std::to_string(i));
        fs::create_directory(home);
        ::chown(home.c_str(), users_[i], users_[i]);
        const std::string id = std::to_string(users_[i]);
        const std::string groups =
            withGroup ? "--groups=" + std::to_string(group_) : "--clear-groups";
        const std::string share =
            withGroup ? "TEZ_SHARE_GROUP=" + std::to_string(group_) + " " : "";
        const std::string command =
            "cd '" + home.string() + "' && setpriv --reuid=" + id + " --regid=" + id + " " +
            groups + " env -u TEZ_LOCK_DIR TEZ_MSGBOX=stderr FAKE_HLLAPI_LIST=one " + share +
            "TEZ_REGISTRY='" + (shared_ / "registry.reg").string() +
            "' TEZ_SESSION_TABLE=" + table_ + " '" TEZ_TASK_CHILD "' " + calls + " >out 2>err";
        return ::popen(command.c_str(), "w");
    }
    std::string Out(int i) const {
        return ReadAll((shared_ / ("u" + std::to_string(i)) / "out").string());
    }

    // Waits until user i's task has reached its hold.
    bool Holding(int i) const {
        for (int tries = 0; tries < 400; ++tries) {
            if (Out(i).find("hold\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // What user i may do with a file: "read write" as far as allowed.
    std::string Rights(int i, const std::string& path, bool withGroup) const {
        const std::string id = std::to_string(users_[i]);
        const std::string groups =
            withGroup ? "--groups=" + std::to_string(group_) : "--clear-groups";
        const std::string command = "setpriv --reuid=" + id + " --regid=" + id + " " + groups +
                                    " sh -c 'cat \"" + path +
                                    "\" >/dev/null 2>&1 && printf read; : >>\"" + path +
                                    "\" 2>/dev/null && printf \" write\"'";
        FILE* probe = ::popen(command.c_str(), "r");
        char buffer[64] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, probe);
        ::pclose(probe);
        return std::string(buffer, n);
    }

    uid_t users_[2] = {61001, 61002};
    gid_t group_ = 61000;
    fs::path shared_;
    std::string table_;
};

TEST_F(TwoUsersTest, EachUserHasATableOfItsOwnThatTheOtherCannotTouch) {
    FILE* first = Start(0, "open allocateA hold close", false);
    ASSERT_TRUE(Holding(0)) << Out(0);
    FILE* second = Start(1, "open allocateA hold close", false);
    ASSERT_TRUE(Holding(1)) << Out(1);

    // Both tasks hold session A at the same time: in tables of their own.
    for (int i : {0, 1}) EXPECT_THAT(Out(i), HasSubstr("open=0\nallocateA=0 handle=1\n")) << i;
    for (int i : {0, 1}) {
        const std::string suffix = "." + std::to_string(users_[i]);
        const std::string object = "/dev/shm/" + table_ + suffix;
        const std::string lock = "/dev/shm/tez" + suffix + "/" + table_ + suffix + ".lock";
        struct stat st {};
        ASSERT_EQ(::stat(object.c_str(), &st), 0) << object;
        EXPECT_EQ(st.st_uid, users_[i]);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(lock.c_str(), &st), 0) << lock;
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(("/dev/shm/tez" + suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Neither may read, write or open (so lock) the other's.
        EXPECT_EQ(Rights(1 - i, object, false), "");
        EXPECT_EQ(Rights(1 - i, lock, false), "");
        EXPECT_EQ(Rights(i, object, false), "read write") << "the owner may";
    }
    ::pclose(first);
    ::pclose(second);
    for (int i : {0, 1}) EXPECT_THAT(Out(i), HasSubstr("hold\nclose=0\n")) << i;
    for (int i : {0, 1})
        EXPECT_FALSE(fs::exists("/dev/shm/" + table_ + "." + std::to_string(users_[i])));
}

// Other ids, so that the two tests can run at the same time.
class SharingGroupTest : public TwoUsersTest {
protected:
    SharingGroupTest() {
        users_[0] = 61003;
        users_[1] = 61004;
    }
};

TEST_F(SharingGroupTest, UsersOfTheSharingGroupShareOneTable) {
    FILE* first = Start(0, "open allocateA hold close", true);
    ASSERT_TRUE(Holding(0)) << Out(0);
    FILE* second = Start(1, "open allocateA hold close", true);
    ASSERT_TRUE(Holding(1)) << Out(1);

    EXPECT_THAT(Out(0), HasSubstr("open=0\nallocateA=0 handle=1\n"));
    // The first user's task holds A in the one table.
    EXPECT_THAT(Out(1), HasSubstr("open=0\nallocateA=-115"));
    const std::string object = "/dev/shm/" + table_ + ".g" + std::to_string(group_);
    struct stat st {};
    ASSERT_EQ(::stat(object.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, group_);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(Rights(1, object, true), "read write");
    EXPECT_EQ(Rights(1, object, false), "") << "outside the group";
    ::pclose(first);
    ::pclose(second);
    EXPECT_THAT(Out(0), HasSubstr("hold\nclose=0\n"));
}

// The id of a user or group made once for these tests, or nothing when it
// cannot be made.
std::optional<uint32_t> EnsureGroup(const char* name) {
    if (const group* g = ::getgrnam(name)) return g->gr_gid;
    const std::string command = std::string("groupadd ") + name + " >/dev/null 2>&1";
    [[maybe_unused]] const int made = std::system(command.c_str());
    if (const group* g = ::getgrnam(name)) return g->gr_gid;  // also made by another run
    return std::nullopt;
}
std::optional<uint32_t> EnsureUser(const char* name, const char* group) {
    if (const passwd* p = ::getpwnam(name)) return p->pw_uid;
    const std::string command = std::string("useradd -M -N -g ") + group +
                                " -s /usr/sbin/nologin " + name + " >/dev/null 2>&1";
    [[maybe_unused]] const int made = std::system(command.c_str());
    if (const passwd* p = ::getpwnam(name)) return p->pw_uid;
    return std::nullopt;
}

// Two real users of one sharing group (made with useradd when missing).
class GroupMemberTest : public TwoUsersTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make and be the users tzsa1, tzsa2";
        const std::optional<uint32_t> group = EnsureGroup("tzsag");
        if (!group) GTEST_SKIP() << "the group tzsag cannot be made";
        const std::optional<uint32_t> first = EnsureUser("tzsa1", "tzsag");
        const std::optional<uint32_t> second = EnsureUser("tzsa2", "tzsag");
        if (!first || !second) GTEST_SKIP() << "the users tzsa1, tzsa2 cannot be made";
        users_[0] = *first;
        users_[1] = *second;
        group_ = *group;
        Prepare();
    }
    // Entry 1 of the group's table as it is now.
    SharedSessionEntry FirstEntry() const {
        SharedSessionEntry entry{};
        const std::string object = "/dev/shm/" + table_ + ".g" + std::to_string(group_);
        const int fd = ::open(object.c_str(), O_RDONLY);
        if (fd < 0) return entry;
        SharedSessionTable table{};
        if (::pread(fd, &table, sizeof table, 0) == static_cast<ssize_t>(sizeof table))
            entry = table.Entries[0];
        ::close(fd);
        return entry;
    }
};

// A member who frees another member's entry by writing the shared table
// and then allocates the session gets it in the table, but the task that
// held it does not go on driving it beside the new holder (its calls are
// refused), and its close leaves the new holder's entry alone.
TEST_F(GroupMemberTest, AMemberCannotTakeOrFreeAnotherMembersSession) {
    FILE* first = Start(0, "open allocateA hold query1 close", true);
    ASSERT_TRUE(Holding(0)) << Out(0);
    FILE* second = Start(1, "pid open allocateA steal allocateA hold", true);
    ASSERT_TRUE(Holding(1)) << Out(1);
    const std::string out = Out(1);
    ASSERT_EQ(out.rfind("pid=", 0), 0u) << out;
    const uint32_t thief = static_cast<uint32_t>(std::stoul(out.substr(4)));
    // Through the library the other member's live session is not free.
    EXPECT_THAT(out, HasSubstr("open=0\nallocateA=-115 handle=0\nsteal=0\nallocateA=0 handle=1\n"));

    ::pclose(first);
    EXPECT_THAT(Out(0), HasSubstr("allocateA=0 handle=1\nhold\nquery1=-119\nclose=0\n"));
    const SharedSessionEntry entry = FirstEntry();
    EXPECT_EQ(entry.Status, TEZ_STATUS_READY);
    EXPECT_EQ(uint32_t{entry.OwnerProcess}, thief) << "the close freed the other member's entry";
    ::pclose(second);
}

}  // namespace
}  // namespace teztest
