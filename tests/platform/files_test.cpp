// Files: share modes across processes, dispositions, data, times, copy,
// delete, listings and look-ups.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

constexpr uint32_t R = PLAT_GENERIC_READ;
constexpr uint32_t W = PLAT_GENERIC_WRITE;
constexpr uint32_t SR = PLAT_FILE_SHARE_READ;
constexpr uint32_t SW = PLAT_FILE_SHARE_WRITE;

class PlatFiles : public ::testing::Test {
protected:
    std::string make(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        tezt::writeText(path, text);
        return path;
    }
    tezt::TempDir dir;
};

struct ShareCase {
    uint32_t firstAccess, firstShare, secondAccess, secondShare, expected;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << "first " << std::hex << c.firstAccess << "/" << c.firstShare << " second " << c.secondAccess << "/"
        << c.secondShare;
}

class PlatFileShare : public PlatFiles, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(PlatFileShare, HoldsAcrossProcesses) {
    const ShareCase& c = GetParam();
    const std::string path = make("shared.dat", "data");
    const uint32_t first = PlatFileOpen(path.c_str(), c.firstAccess, c.firstShare, PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(first, PLAT_INVALID_FILE);
    const int code = tezt::inChild([&] {
        const uint32_t second = PlatFileOpen(path.c_str(), c.secondAccess, c.secondShare, PLAT_OPEN_EXISTING, 0);
        return second == PLAT_INVALID_FILE ? static_cast<int>(PlatLastError()) : 0;
    });
    EXPECT_EQ(static_cast<uint32_t>(code), c.expected);
    // Within one process two opens meet the same rules.
    const uint32_t again = PlatFileOpen(path.c_str(), c.secondAccess, c.secondShare, PLAT_OPEN_EXISTING, 0);
    EXPECT_EQ(again == PLAT_INVALID_FILE ? PlatLastError() : 0u, c.expected);
    if (again != PLAT_INVALID_FILE) PlatFileClose(again);
    ASSERT_EQ(PlatFileClose(first), 0u);
    EXPECT_EQ(tezt::inChild([&] {
                  return PlatFileOpen(path.c_str(), c.secondAccess, c.secondShare, PLAT_OPEN_EXISTING, 0) ==
                                 PLAT_INVALID_FILE
                             ? 1
                             : 0;
              }),
              0)
        << "closing the first open frees the file";
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, PlatFileShare,
    ::testing::Values(
        // A trace being written cannot be opened by a reader that allows only reading.
        ShareCase{R | W, SR, R, SR, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{R | W, SR, R, SR | SW, 0},
        ShareCase{R, SR, R, SR, 0},
        ShareCase{R, SR, W, SR | SW, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{R, SR | SW, R | W, SR | SW, 0},
        ShareCase{R, 0, R, SR | SW, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{R, SW, W, SR | SW, 0},
        ShareCase{R, SW, R, SR | SW, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{W, SR | SW, W, SR | SW, 0},
        ShareCase{W, SR | SW, W, SR, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{0, 0, R, SR | SW, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{0, SR | SW, R | W, 0, 0}));

TEST_F(PlatFiles, KilledHolderFreesTheFile) {
    const std::string path = make("held.dat", "x");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const uint32_t f = PlatFileOpen(path.c_str(), R | W, 0, PLAT_OPEN_EXISTING, 0);
        const char byte = f == PLAT_INVALID_FILE ? 'n' : 'y';
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(PlatFileOpen(path.c_str(), R, SR | SW, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_SHARING_VIOLATION);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const uint32_t f = PlatFileOpen(path.c_str(), R, SR | SW, PLAT_OPEN_EXISTING, 0);
    EXPECT_NE(f, PLAT_INVALID_FILE);
    PlatFileClose(f);
    close(ready[0]);
    close(ready[1]);
}

struct DispositionCase {
    uint32_t disposition;
    bool exists;
    uint32_t expected;
    const char* content;  // afterwards
};

void PrintTo(const DispositionCase& c, std::ostream* os) {
    *os << "disposition " << c.disposition << (c.exists ? " existing" : " missing");
}

class PlatFileDisposition : public PlatFiles, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(PlatFileDisposition, ActsAsTheOriginal) {
    const DispositionCase& c = GetParam();
    const std::string path = c.exists ? make("f.txt", "old") : dir.file("f.txt");
    const uint32_t f = PlatFileOpen(path.c_str(), R | W, SR, c.disposition, 0);
    EXPECT_EQ(f == PLAT_INVALID_FILE ? PlatLastError() : 0u, c.expected);
    if (f != PLAT_INVALID_FILE) PlatFileClose(f);
    if (c.content == nullptr) {
        EXPECT_FALSE(std::filesystem::exists(path));
    } else {
        EXPECT_EQ(tezt::readText(path), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatFileDisposition,
    ::testing::Values(DispositionCase{PLAT_CREATE_NEW, false, 0, ""},
                      DispositionCase{PLAT_CREATE_NEW, true, PLAT_ERROR_FILE_EXISTS, "old"},
                      DispositionCase{PLAT_CREATE_ALWAYS, false, 0, ""},
                      DispositionCase{PLAT_CREATE_ALWAYS, true, 0, ""},
                      DispositionCase{PLAT_OPEN_EXISTING, false, PLAT_ERROR_FILE_NOT_FOUND, nullptr},
                      DispositionCase{PLAT_OPEN_EXISTING, true, 0, "old"},
                      DispositionCase{PLAT_OPEN_ALWAYS, false, 0, ""},
                      DispositionCase{PLAT_OPEN_ALWAYS, true, 0, "old"},
                      DispositionCase{PLAT_TRUNCATE_EXISTING, false, PLAT_ERROR_FILE_NOT_FOUND, nullptr},
                      DispositionCase{PLAT_TRUNCATE_EXISTING, true, 0, ""},
                      DispositionCase{0, true, PLAT_ERROR_INVALID_PARAMETER, "old"}));

TEST_F(PlatFiles, OpenErrors) {
    EXPECT_EQ(PlatFileOpen(dir.file("no/such.txt").c_str(), R, SR, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatFileOpen(dir.file("no/such.txt").c_str(), R | W, SR, PLAT_OPEN_ALWAYS, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatFileOpen(dir.path().c_str(), R, SR, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_ACCESS_DENIED);
    EXPECT_EQ(PlatFileOpen("", R, SR, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatFileOpen(make("r", "").c_str(), R, SR, PLAT_TRUNCATE_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_PARAMETER);
}

TEST_F(PlatFiles, CreateAlwaysLeavesAFileItMayNotShare) {
    const std::string path = make("busy.txt", "keep me");
    const uint32_t holder = PlatFileOpen(path.c_str(), R, SR, PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(holder, PLAT_INVALID_FILE);
    EXPECT_EQ(PlatFileOpen(path.c_str(), W, SR, PLAT_CREATE_ALWAYS, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(tezt::readText(path), "keep me");
    PlatFileClose(holder);
}

TEST_F(PlatFiles, OwnerOnlyFilesAreCreatedPrivate) {
    const mode_t saved = umask(0);
    const uint32_t priv = PlatFileOpen(dir.file("trace.out").c_str(), R | W, SR, PLAT_OPEN_ALWAYS,
                                       PLAT_FILE_OWNER_ONLY);
    const uint32_t open = PlatFileOpen(dir.file("report.txt").c_str(), R | W, SR, PLAT_OPEN_ALWAYS, 0);
    umask(saved);
    ASSERT_NE(priv, PLAT_INVALID_FILE);
    ASSERT_NE(open, PLAT_INVALID_FILE);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("trace.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("report.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    PlatFileClose(priv);
    PlatFileClose(open);
}

TEST_F(PlatFiles, ReadWriteSeekSizeAndEnd) {
    const uint32_t f = PlatFileOpen(dir.file("data").c_str(), R | W, SR, PLAT_CREATE_NEW, 0);
    ASSERT_NE(f, PLAT_INVALID_FILE);
    uint32_t done = 0;
    ASSERT_EQ(PlatFileWrite(f, "hello world", 11, &done), 0u);
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(PlatFileSize(f), 11u);
    EXPECT_EQ(PlatFileSeek(f, -5, PLAT_FILE_END), 6u);
    char buffer[16] = {};
    ASSERT_EQ(PlatFileRead(f, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(done, 5u);
    EXPECT_STREQ(buffer, "world");
    ASSERT_EQ(PlatFileRead(f, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(done, 0u) << "reading at the end gives nothing, without error";
    EXPECT_EQ(PlatFileSeek(f, 5, PLAT_FILE_BEGIN), 5u);
    ASSERT_EQ(PlatFileSetEnd(f), 0u);
    EXPECT_EQ(PlatFileSize(f), 5u);
    EXPECT_EQ(PlatFileSeek(f, -1, PLAT_FILE_CURRENT), 4u);
    EXPECT_EQ(PlatFileSeek(f, -10, PLAT_FILE_CURRENT), UINT32_MAX);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(PlatFileFlush(f), 0u);
    ASSERT_EQ(PlatFileClose(f), 0u);
    EXPECT_EQ(tezt::readText(dir.file("data")), "hello");
}

TEST_F(PlatFiles, HandlesKeepTheirAccess) {
    const std::string path = make("a", "abc");
    const uint32_t reader = PlatFileOpen(path.c_str(), R, SR | SW, PLAT_OPEN_EXISTING, 0);
    const uint32_t writer = PlatFileOpen(path.c_str(), W, SR | SW, PLAT_OPEN_EXISTING, 0);
    uint32_t done = 7;
    char c = 0;
    EXPECT_EQ(PlatFileWrite(reader, "x", 1, &done), PLAT_ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(PlatFileRead(writer, &c, 1, &done), PLAT_ERROR_ACCESS_DENIED);
    EXPECT_EQ(PlatFileSetEnd(reader), PLAT_ERROR_ACCESS_DENIED);
    PlatFileClose(reader);
    PlatFileClose(writer);
    EXPECT_EQ(PlatFileRead(reader, &c, 1, &done), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(PlatFileClose(reader), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(PlatFileSize(PLAT_INVALID_FILE), UINT32_MAX);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_HANDLE);
}

TEST_F(PlatFiles, BackslashesSeparateDirectories) {
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string path = dir.file("sub") + "\\x.txt";
    const uint32_t f = PlatFileOpen(path.c_str(), W, SR, PLAT_CREATE_NEW, 0);
    ASSERT_NE(f, PLAT_INVALID_FILE);
    PlatFileClose(f);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub" / "x.txt"));
}

TEST_F(PlatFiles, StatGivesSizeTimesAndKind) {
    const std::string path = make("t", "12345");
    struct tm when {};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 3;  // April
    when.tm_mday = 16;
    when.tm_hour = 14;
    when.tm_min = 59;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    PlatFileInfo info{};
    ASSERT_EQ(PlatFileStat(path.c_str(), &info), 0u);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.isDirectory, 0u);
    EXPECT_EQ(info.lastWrite.year, 2021);
    EXPECT_EQ(info.lastWrite.month, 4);
    EXPECT_EQ(info.lastWrite.day, 16);
    EXPECT_EQ(info.lastWrite.hour, 14);
    EXPECT_EQ(info.lastWrite.minute, 59);
    EXPECT_EQ(info.lastWrite.second, 7);
    EXPECT_EQ(info.lastWrite.milliseconds, 250);
    EXPECT_EQ(info.lastWrite.dayOfWeek, 5);  // a Friday
    PlatTime now{};
    PlatLocalTime(&now);
    EXPECT_EQ(info.creation.year, now.year);
    ASSERT_EQ(PlatFileStat(dir.path().c_str(), &info), 0u);
    EXPECT_EQ(info.isDirectory, 1u);
    EXPECT_EQ(PlatFileStat(dir.file("none").c_str(), &info), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatFileStat(dir.file("none/x").c_str(), &info), PLAT_ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatFiles, CopyReplacesOrRefuses) {
    const std::string src = make("src", "new content");
    const std::string dst = make("dst", "old");
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    EXPECT_EQ(PlatFileCopy(src.c_str(), dst.c_str(), 1), PLAT_ERROR_FILE_EXISTS);
    EXPECT_EQ(tezt::readText(dst), "old");
    ASSERT_EQ(PlatFileCopy(src.c_str(), dst.c_str(), 0), 0u);
    EXPECT_EQ(tezt::readText(dst), "new content");
    ASSERT_EQ(PlatFileCopy(src.c_str(), dir.file("fresh").c_str(), 1), 0u);
    EXPECT_EQ(tezt::readText(dir.file("fresh")), "new content");
    struct stat s {}, d {};
    ASSERT_EQ(stat(src.c_str(), &s), 0);
    ASSERT_EQ(stat(dst.c_str(), &d), 0);
    EXPECT_EQ(d.st_mode & 0777, 0640u);
    EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
    EXPECT_EQ(PlatFileCopy(dir.file("missing").c_str(), dst.c_str(), 0), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatFileCopy(src.c_str(), dir.file("no/dir").c_str(), 0), PLAT_ERROR_PATH_NOT_FOUND);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left.size(), 3u) << "no temporary files remain";
}

TEST_F(PlatFiles, CopyMeetsShareModes) {
    const std::string src = make("src", "s");
    const std::string dst = make("dst", "d");
    const uint32_t writing = PlatFileOpen(src.c_str(), R | W, SR, PLAT_OPEN_EXISTING, 0);
    EXPECT_EQ(PlatFileCopy(src.c_str(), dir.file("x").c_str(), 0), PLAT_ERROR_SHARING_VIOLATION);
    PlatFileClose(writing);
    const uint32_t reading = PlatFileOpen(dst.c_str(), R, SR, PLAT_OPEN_EXISTING, 0);
    EXPECT_EQ(PlatFileCopy(src.c_str(), dst.c_str(), 0), PLAT_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(tezt::readText(dst), "d");
    PlatFileClose(reading);
    EXPECT_EQ(PlatFileCopy(src.c_str(), src.c_str(), 0), PLAT_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(tezt::readText(src), "s");
}

TEST_F(PlatFiles, DeleteRefusesAnOpenFile) {
    const std::string path = make("del", "x");
    const uint32_t f = PlatFileOpen(path.c_str(), R, SR | SW, PLAT_OPEN_EXISTING, 0);
    EXPECT_EQ(tezt::inChild([&] { return static_cast<int>(PlatFileDelete(path.c_str())); }),
              static_cast<int>(PLAT_ERROR_SHARING_VIOLATION));
    PlatFileClose(f);
    EXPECT_EQ(PlatFileDelete(path.c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(PlatFileDelete(path.c_str()), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatFileDelete(dir.path().c_str()), PLAT_ERROR_ACCESS_DENIED);
}

int collect(void* context, const char* name, int isDirectory) {
    auto* out = static_cast<std::vector<std::string>*>(context);
    out->push_back(std::string(name) + (isDirectory ? "/" : ""));
    return out->size() >= 3 ? 1 : 0;
}

TEST_F(PlatFiles, ListDirectorySortedWithKinds) {
    make("b.txt", "");
    make("a.txt", "");
    std::filesystem::create_directory(dir.path() / "c");
    make("d.txt", "");
    std::vector<std::string> names;
    ASSERT_EQ(PlatListDirectory(dir.path().c_str(), collect, &names), 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c/"})) << "a non-zero result stops the walk";
    EXPECT_EQ(PlatListDirectory(dir.file("none").c_str(), collect, &names), PLAT_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatListDirectory(dir.file("a.txt").c_str(), collect, &names), PLAT_ERROR_DIRECTORY);
    EXPECT_EQ(PlatDirectoryReadable(dir.path().c_str()), 0u);
    EXPECT_EQ(PlatDirectoryReadable(dir.file("none").c_str()), PLAT_ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatFiles, MountsIncludeTheRoot) {
    std::vector<std::string> points;
    ASSERT_EQ(PlatListMounts(
                  [](void* context, const char* name, int) {
                      static_cast<std::vector<std::string>*>(context)->push_back(name);
                      return 0;
                  },
                  &points),
              0u);
    EXPECT_NE(std::find(points.begin(), points.end(), "/"), points.end());
}

TEST_F(PlatFiles, SearchPathFindsAlongPath) {
    std::filesystem::create_directory(dir.path() / "one");
    std::filesystem::create_directory(dir.path() / "two");
    std::filesystem::create_directory(dir.path() / "one" / "tool");  // a directory is not a match
    make("two/tool", "#!");
    setenv("PATH", (dir.file("one") + "::" + dir.file("two")).c_str(), 1);
    char buffer[512];
    ASSERT_EQ(PlatSearchPath("tool", buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), dir.file("two") + "/tool");
    EXPECT_EQ(PlatSearchPath("nothing", buffer, sizeof buffer), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(PlatSearchPath("tool", buffer, 5), PLAT_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PlatFiles, EnvironmentAndCurrentDirectory) {
    setenv("TEZ_PLAT_TEST", "value", 1);
    char buffer[8];
    EXPECT_EQ(PlatGetEnv("TEZ_PLAT_TEST", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(PlatGetEnv("TEZ_PLAT_TEST", buffer, 3), 0u);
    EXPECT_STREQ(buffer, "va");
    unsetenv("TEZ_PLAT_TEST");
    EXPECT_EQ(PlatGetEnv("TEZ_PLAT_TEST", buffer, sizeof buffer), PLAT_ERROR_FILE_NOT_FOUND);
    char cwd[4096];
    ASSERT_EQ(PlatGetCurrentDirectory(cwd, sizeof cwd), 0u);
    EXPECT_EQ(std::string(cwd), std::filesystem::current_path().string());
}

}  // namespace
