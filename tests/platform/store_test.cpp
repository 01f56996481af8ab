// The registry store's writers: a store that is a symbolic link, a store
// the writer may not write, and where the writers' lock lives.
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

namespace fs = std::filesystem;

// Checks what registry writes and deletes do to the store file and to the folders around it. The
// fixture points TEZ_REGISTRY at a path in a temporary folder without creating the file, so each
// test decides what is there first: a link, a read-only file or nothing. The results are judged
// from the file's text and from folder listings, which would show stray temporary or lock files.
constexpr const char* kDriverKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n";

class PlatStore : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = dir_.File("registry.reg");
        setenv("TEZ_REGISTRY", store_.c_str(), 1);
    }
    teztest::TempDir dir_;
    std::string store_;
};

TEST_F(PlatStore, StoreThatIsALinkIsUpdatedWhereItPoints) {
    teztest::TempDir elsewhere;
    const std::string real = elsewhere.File("real.reg");
    teztest::WriteText(real, kHeader);
    ASSERT_EQ(::symlink(real.c_str(), store_.c_str()), 0);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "3"), 0u);
    // Renaming a new file onto the link's own path would replace the link with a regular file,
    // which this would catch.
    EXPECT_TRUE(fs::is_symlink(store_)) << "the link stays a link";
    EXPECT_NE(teztest::ReadText(real).find("\"CommV\"=\"3\""), std::string::npos);
    char value[16] = {};
    // Passes the buffer's capacity in to the read.
    uint32_t size = sizeof value;
    ASSERT_EQ(PlatRegRead(kDriverKey, "CommV", value, &size), 0u);
    EXPECT_STREQ(value, "3");
    // Nothing but the store is left beside it.
    for (const auto& entry : fs::directory_iterator(elsewhere.Path()))
        EXPECT_EQ(entry.path().filename(), "real.reg");
}

// The folder may be writable: the store file's own permission decides.
TEST_F(PlatStore, StoreTheWriterMayNotWriteIsNotRewritten) {
    teztest::WriteText(store_, std::string(kHeader) + "\n[HKEY_LOCAL_MACHINE\\" + kDriverKey +
                                   "]\n\"CommV\"=\"1\"\n");
    ASSERT_EQ(::chmod(store_.c_str(), 0444), 0);
    // With the folder open to everyone, a new file could be renamed over the store despite its
    // 0444 mode, so a refusal has to come from the store's own permission. It also lets the other
    // user create the lock folder here.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    const std::string before = teztest::ReadText(store_);
    const uid_t stranger = 61005;
    if (::geteuid() == 0 && (::getpwuid(stranger) != nullptr || ::getgrgid(stranger) != nullptr))
        GTEST_SKIP() << "id " << stranger << " is in use";
    const std::string locks = dir_.File("locks");
    // Groups are dropped first and the user id last, because after the user id changes the process
    // may no longer change its groups. Exit code 100 marks a failed switch, apart from 1 for a
    // wrong result.
    const int status = teztest::InChild([&] {
        // Root may write any file: the write is tried as another user.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(stranger, stranger, stranger) != 0 ||
             ::setresuid(stranger, stranger, stranger) != 0))
            return 100;
        // Set in the child only, naming a folder that does not exist yet and that the other user
        // can make.
        setenv("TEZ_LOCK_DIR", locks.c_str(), 1);
        const uint32_t write = PlatRegWrite(kDriverKey, "CommV", "2");
        // Runs before either result is judged, so the delete is tried even when the write was not
        // refused.
        const uint32_t remove = PlatRegDeleteKey(kDriverKey);
        return write == PLAT_ERROR_ACCESS_DENIED && remove == PLAT_ERROR_ACCESS_DENIED ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(teztest::ReadText(store_), before);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
        files += entry.path() != locks ? 1 : 0;
    // The lock folder is left out of the count, so the 1 is the store itself.
    EXPECT_EQ(files, 1u) << "no temporary file left";
}

TEST_F(PlatStore, WritersLockLivesWithTheOtherLockFiles) {
    // No store exists yet, so this write also has to create it.
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);
    EXPECT_FALSE(fs::exists(store_ + ".lock"));
    size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
        beside += entry.path() != store_ ? 1 : 0;
    EXPECT_EQ(beside, 0u);
    size_t locks = 0;
    for (const auto& entry : fs::directory_iterator(std::getenv("TEZ_LOCK_DIR"))) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (entry.path().filename().string().rfind("registry-", 0) == 0) ++locks;
    }
    EXPECT_EQ(locks, 1u);
}

}  // namespace
