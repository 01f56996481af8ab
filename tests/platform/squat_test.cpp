// Names another user takes first: the per-user lock folder and the shared
// table's name are avoided (the user's processes meet elsewhere, where only
// the user can make things), a group's folder taken from outside the group
// is named in the refusal, and a group's folder is sticky.  Run as real
// users (tzsp1 takes the names; each case has a victim of its own, tzsp2
// to tzsp4, so that cases run in parallel; all made here when missing);
// skipped where the test is not root.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTableSize = 1412;

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// A user of these tests (made with a home when missing); false when it
// cannot be had.
bool TestUser(const char* name, User& out) {
    const std::string make = std::string("id -u ") + name + " >/dev/null 2>&1 || useradd -m -s " +
                             "/usr/sbin/nologin " + name + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return false;
    const passwd* entry = ::getpwnam(name);
    if (entry == nullptr) return false;
    out = {entry->pw_uid, entry->pw_gid, entry->pw_dir};
    return true;
}

// A group of these tests holding only the given user (made when missing).
bool TestGroup(const char* name, const char* member, gid_t& gid) {
    const std::string make = std::string("getent group ") + name + " >/dev/null || groupadd " +
                             name + " && usermod -aG " + name + " " + member;
    if (std::system(make.c_str()) != 0) return false;
    const group* entry = ::getgrnam(name);
    if (entry == nullptr) return false;
    gid = entry->gr_gid;
    return true;
}

class Squat : public ::testing::Test {
protected:
    explicit Squat(const char* victim) : victimName_(victim) {}
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
        if (!TestUser("tzsp1", squatter_) || !TestUser(victimName_, victim_))
            GTEST_SKIP() << "cannot make the users tzsp1 and " << victimName_;
        table_ = teztest::UniqueName("tezsquat");
        suffix_ = "." + std::to_string(victim_.uid);
        fallback_ = victim_.home + "/.tez" + suffix_;
        Clean();
    }
    void TearDown() override { Clean(); }
    // What these tests and the victim's processes leave: the victim's
    // folders (the victim is a user of these tests alone) and the names
    // taken.
    void Clean() const {
        std::error_code ignored;
        for (const std::string& path : {"/dev/shm/tez" + suffix_, fallback_, Object()})
            fs::remove_all(path, ignored);
    }
    std::string Object() const { return "/dev/shm/" + table_ + suffix_; }

    // Makes path as the squatter: a folder, or a shared memory object.
    void Take(const std::string& path, bool folder) const {
        if (folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        ASSERT_EQ(::chown(path.c_str(), squatter_.uid, squatter_.gid), 0);
    }

    // Runs body as the victim, with the standard places (no TEZ_LOCK_DIR).
    int AsVictim(const std::function<int()>& body, const char* shareGroup = nullptr) const {
        return teztest::InChild([&] {
            ::unsetenv("TEZ_LOCK_DIR");
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TEZ_SESSION_TABLE", table_.c_str(), 1);
            if (shareGroup != nullptr) ::setenv("TEZ_SHARE_GROUP", shareGroup, 1);
            if (::initgroups(victimName_, victim_.gid) != 0 || ::setgid(victim_.gid) != 0 ||
                ::setuid(victim_.uid) != 0)
                return 90;
            return body();
        });
    }

    const char* victimName_;
    User squatter_, victim_;
    std::string table_, suffix_, fallback_;
};

struct SquatFolder : Squat {
    SquatFolder() : Squat("tzsp2") {}
};
struct SquatTable : Squat {
    SquatTable() : Squat("tzsp3") {}
};
struct SquatGroup : Squat {
    SquatGroup() : Squat("tzsp4") {}
};

// The victim attaches the table and takes its lock: 0, or what failed.
int UseTable() {
    void* view = nullptr;
    const uint32_t block = PlatShmAttach("tezsessiontable", kTableSize, &view);
    if (block == 0) return 10;
    static_cast<char*>(view)[0] = 'v';
    const uint32_t mutex = PlatMutexOpen("tezsessiontable");
    if (mutex == 0 || PlatMutexLock(mutex) != 0) return 11;
    PlatMutexUnlock(mutex);
    PlatMutexClose(mutex);
    PlatShmDetach(block);
    return 0;
}

TEST_F(SquatFolder, IsAvoided) {
    Take("/dev/shm/tez" + suffix_, true);
    EXPECT_EQ(AsVictim(UseTable), 0);
    EXPECT_TRUE(fs::is_directory(fallback_)) << "the victim's processes meet in its own folder";
    EXPECT_TRUE(fs::is_empty("/dev/shm/tez" + suffix_)) << "nothing goes into the taken folder";
    // Two processes of the victim meet in the same place: one holds the
    // lock, the other waits for it.
    EXPECT_EQ(AsVictim([] {
                  const uint32_t mutex = PlatMutexOpen("tezsessiontable");
                  if (mutex == 0 || PlatMutexLock(mutex) != 0) return 1;
                  const int other = teztest::InChild([] {
                      ::setenv("TEZ_LOCK_TIMEOUT", "200", 1);
                      const uint32_t again = PlatMutexOpen("tezsessiontable");
                      // The same lock in another process: held.
                      return again != 0 && PlatMutexLock(again) == PLAT_ERROR_TIMEOUT ? 0 : 1;
                  });
                  PlatMutexUnlock(mutex);
                  return other;
              }),
              0);
}

TEST_F(SquatTable, IsAvoided) {
    Take(Object(), false);
    EXPECT_EQ(AsVictim(UseTable), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Object().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, squatter_.uid);
    EXPECT_EQ(st.st_size, 0) << "the squatter's object is left alone";
    // The victim's table has a fresh name of its own, one nobody else can read.
    EXPECT_EQ(AsVictim([this] {
                  void* view = nullptr;
                  const uint32_t block = PlatShmAttach("tezsessiontable", kTableSize, &view);
                  if (block == 0) return 1;
                  char path[256];
                  PlatShmObjectPath("tezsessiontable", path, sizeof path);
                  struct stat own {};
                  const bool fresh = path != Object() && ::stat(path, &own) == 0 &&
                                     own.st_uid == ::geteuid() && (own.st_mode & 077) == 0;
                  PlatShmDetach(block);
                  return fresh ? 0 : 2;
              }),
              0);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(table_ + suffix_ + ".")) fs::remove(entry.path(), ignored);
    }
}

// A group's folder made by someone outside the group is refused, and the
// refusal names the folder, not the table.
TEST_F(SquatGroup, FolderTakenFromOutsideIsNamed) {
    gid_t gid = 0;
    if (!TestGroup("tzspg", victimName_, gid)) GTEST_SKIP() << "cannot make the group tzspg";
    const std::string folder = "/dev/shm/tez.g" + std::to_string(gid);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    Take(folder, true);
    EXPECT_EQ(AsVictim(
                  [&] {
                      void* view = nullptr;
                      if (PlatShmAttach("tezsessiontable", kTableSize, &view) != 0) return 1;
                      if (PlatLastError() != PLAT_ERROR_ACCESS_DENIED) return 2;
                      char path[256];
                      PlatShmObjectPath("tezsessiontable", path, sizeof path);
                      return folder == path ? 0 : 3;
                  },
                  "tzspg"),
              0);
    fs::remove_all(folder, ignored);
    // Made by a member, the folder is sticky: no member removes or
    // replaces another's lock files.
    EXPECT_EQ(AsVictim(UseTable, "tzspg"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 03770u);
    EXPECT_EQ(st.st_gid, gid);
    fs::remove_all(folder, ignored);
}

}  // namespace
