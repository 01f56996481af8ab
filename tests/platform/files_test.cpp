// Files: share modes across processes, dispositions, data, times, copy,
// delete, listings and look-ups.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

// Short names keep each row of the case tables below on one line.
constexpr uint32_t kR = PLAT_GENERIC_READ;
constexpr uint32_t kW = PLAT_GENERIC_WRITE;
constexpr uint32_t kSr = PLAT_FILE_SHARE_READ;
constexpr uint32_t kSw = PLAT_FILE_SHARE_WRITE;

// GoogleTest builds a new fixture for each test, so each test and each parameter case works in its
// own directory and can reuse plain file names.
class PlatFiles : public ::testing::Test {
protected:
    // Writes the file without going through the platform calls under test and returns its full
    // path.
    std::string Make(const std::string& name, const std::string& text) {
        const std::string path = dir_.File(name);
        teztest::WriteText(path, text);
        return path;
    }
    teztest::TempDir dir_;
};

// Two opens of one file, the second made while the first is held. The expected value is the second
// open's error code, or 0 if it must succeed.
struct ShareCase {
    uint32_t firstAccess, firstShare, secondAccess, secondShare, expected;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << "first " << std::hex << c.firstAccess << "/" << c.firstShare << " second "
        << c.secondAccess << "/" << c.secondShare;
}

class PlatFileShare : public PlatFiles, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(PlatFileShare, HoldsAcrossProcesses) {
    const ShareCase& c = GetParam();
    const std::string path = Make("shared.dat", "data");
    // Stays open through both second attempts below; the share rules only matter while it is held.
    const uint32_t first =
        PlatFileOpen(path.c_str(), c.firstAccess, c.firstShare, PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(first, PLAT_INVALID_FILE);
    const int code = teztest::InChild([&] {
        const uint32_t second =
            PlatFileOpen(path.c_str(), c.secondAccess, c.secondShare, PLAT_OPEN_EXISTING, 0);
        // The error is read inside the child because the last error belongs to the thread that
        // made the call; the parent would see only its own.
        return second == PLAT_INVALID_FILE ? static_cast<int>(PlatLastError()) : 0;
    });
    EXPECT_EQ(static_cast<uint32_t>(code), c.expected);
    // Within one process two opens meet the same rules.
    const uint32_t again =
        PlatFileOpen(path.c_str(), c.secondAccess, c.secondShare, PLAT_OPEN_EXISTING, 0);
    EXPECT_EQ(again == PLAT_INVALID_FILE ? PlatLastError() : 0u, c.expected);
    // A successful second open has to be closed too, or it would still hold the file during the
    // final check.
    if (again != PLAT_INVALID_FILE) PlatFileClose(again);
    ASSERT_EQ(PlatFileClose(first), 0u);
    // With the first open closed, the same second open must work in each case, which shows that
    // the earlier refusals came from the first handle alone.
    EXPECT_EQ(teztest::InChild([&] {
                  return PlatFileOpen(path.c_str(), c.secondAccess, c.secondShare,
                                      PLAT_OPEN_EXISTING, 0) == PLAT_INVALID_FILE
                             ? 1
                             : 0;
              }),
              0)
        << "closing the first open frees the file";
}

// The check runs both ways: each open's access must be allowed by the other's share mode. In the
// first row the second open asks only to read, which the first allows, but its own share mode does
// not allow the first one's writing, so it fails; adding write sharing in the second row lets it
// through. An open with no access still counts: sharing nothing, it blocks a reader, while sharing
// both, it lets in a second open that shares nothing itself.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PlatFileShare,
    ::testing::Values(
        // A trace being written cannot be opened by a reader that allows only reading.
        ShareCase{kR | kW, kSr, kR, kSr, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{kR | kW, kSr, kR, kSr | kSw, 0}, ShareCase{kR, kSr, kR, kSr, 0},
        ShareCase{kR, kSr, kW, kSr | kSw, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{kR, kSr | kSw, kR | kW, kSr | kSw, 0},
        ShareCase{kR, 0, kR, kSr | kSw, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{kR, kSw, kW, kSr | kSw, 0},
        ShareCase{kR, kSw, kR, kSr | kSw, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{kW, kSr | kSw, kW, kSr | kSw, 0},
        ShareCase{kW, kSr | kSw, kW, kSr, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{0, 0, kR, kSr | kSw, PLAT_ERROR_SHARING_VIOLATION},
        ShareCase{0, kSr | kSw, kR | kW, 0, 0}));

TEST_F(PlatFiles, KilledHolderFreesTheFile) {
    const std::string path = Make("held.dat", "x");
    // The child reports through this pipe once its open is done, so the parent does not test the
    // file before it is held.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const uint32_t f = PlatFileOpen(path.c_str(), kR | kW, 0, PLAT_OPEN_EXISTING, 0);
        const char byte = f == PLAT_INVALID_FILE ? 'n' : 'y';
        (void)!write(ready[1], &byte, 1);
        // Keeps the child alive, and with it the open file, until the parent kills it.
        pause();
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has tried its open; 'n' would mean there is no holder and the rest
    // would prove nothing.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(PlatFileOpen(path.c_str(), kR, kSr | kSw, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_SHARING_VIOLATION);
    // SIGKILL cannot be caught, so no cleanup code runs in the holder and its claim must end with
    // the process itself.
    kill(holder, SIGKILL);
    // Waiting makes sure the holder is really gone before the file is opened again; kill alone
    // only sends the signal.
    waitpid(holder, nullptr, 0);
    const uint32_t f = PlatFileOpen(path.c_str(), kR, kSr | kSw, PLAT_OPEN_EXISTING, 0);
    EXPECT_NE(f, PLAT_INVALID_FILE);
    PlatFileClose(f);
    close(ready[0]);
    close(ready[1]);
}

// One disposition applied to a file that is present or missing. A null content means the file must
// not exist afterwards, while "" means it must exist and be empty.
struct DispositionCase {
    uint32_t disposition;
    bool exists;
    uint32_t expected;
    const char* content;  // afterwards
};

void PrintTo(const DispositionCase& c, std::ostream* os) {
    *os << "disposition " << c.disposition << (c.exists ? " existing" : " missing");
}

class PlatFileDisposition : public PlatFiles,
                            public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(PlatFileDisposition, ActsAsTheOriginal) {
    const DispositionCase& c = GetParam();
    // An existing file starts as "old", so the content afterwards tells whether it was kept or
    // emptied.
    const std::string path = c.exists ? Make("f.txt", "old") : dir_.File("f.txt");
    const uint32_t f = PlatFileOpen(path.c_str(), kR | kW, kSr, c.disposition, 0);
    EXPECT_EQ(f == PLAT_INVALID_FILE ? PlatLastError() : 0u, c.expected);
    if (f != PLAT_INVALID_FILE) PlatFileClose(f);
    // A failed open must not leave a new file behind, so absence is checked apart from emptiness.
    if (c.content == nullptr) {
        EXPECT_FALSE(std::filesystem::exists(path));
    } else {
        EXPECT_EQ(teztest::ReadText(path), c.content);
    }
}

// The rows differ in what they do to an existing file: CREATE_ALWAYS and TRUNCATE_EXISTING empty
// it, OPEN_ALWAYS and OPEN_EXISTING keep it, and CREATE_NEW refuses it. A disposition of 0 is
// rejected before the file is touched, so "old" remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatFileDisposition,
    ::testing::Values(
        DispositionCase{PLAT_CREATE_NEW, false, 0, ""},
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
    // A missing parent directory gives PATH_NOT_FOUND, unlike a missing file in an existing
    // directory. OPEN_ALWAYS below gives the same error, so it creates the file but not its
    // directories.
    EXPECT_EQ(PlatFileOpen(dir_.File("no/such.txt").c_str(), kR, kSr, PLAT_OPEN_EXISTING, 0),
              PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatFileOpen(dir_.File("no/such.txt").c_str(), kR | kW, kSr, PLAT_OPEN_ALWAYS, 0),
              PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PATH_NOT_FOUND);
    // A directory exists but cannot be opened as a file, so the error is ACCESS_DENIED and not one
    // of the "not found" codes.
    EXPECT_EQ(PlatFileOpen(dir_.Path().c_str(), kR, kSr, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_ACCESS_DENIED);
    EXPECT_EQ(PlatFileOpen("", kR, kSr, PLAT_OPEN_EXISTING, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PATH_NOT_FOUND);
    // Truncating needs write access. The file exists and is free, so the refusal comes from the
    // combination of read access and TRUNCATE_EXISTING.
    EXPECT_EQ(PlatFileOpen(Make("r", "").c_str(), kR, kSr, PLAT_TRUNCATE_EXISTING, 0),
              PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_PARAMETER);
}

TEST_F(PlatFiles, CreateAlwaysLeavesAFileItMayNotShare) {
    const std::string path = Make("busy.txt", "keep me");
    const uint32_t holder = PlatFileOpen(path.c_str(), kR, kSr, PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(holder, PLAT_INVALID_FILE);
    // The holder shares only reading, so this writer must be refused before the file is emptied.
    // Truncating first and checking afterwards would lose "keep me" even though the call fails.
    EXPECT_EQ(PlatFileOpen(path.c_str(), kW, kSr, PLAT_CREATE_ALWAYS, 0), PLAT_INVALID_FILE);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(teztest::ReadText(path), "keep me");
    PlatFileClose(holder);
}

TEST_F(PlatFiles, OwnerOnlyFilesAreCreatedPrivate) {
    // With the mask at 0, the modes on disk are the ones asked for at creation. A usual mask of
    // 022 would turn 0666 into 0644 and hide the difference.
    const mode_t saved = umask(0);
    const uint32_t priv = PlatFileOpen(dir_.File("trace.out").c_str(), kR | kW, kSr,
                                       PLAT_OPEN_ALWAYS, PLAT_FILE_OWNER_ONLY);
    const uint32_t open =
        PlatFileOpen(dir_.File("report.txt").c_str(), kR | kW, kSr, PLAT_OPEN_ALWAYS, 0);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // mask belongs to the whole process.
    umask(saved);
    ASSERT_NE(priv, PLAT_INVALID_FILE);
    ASSERT_NE(open, PLAT_INVALID_FILE);
    struct stat st {};
    ASSERT_EQ(stat(dir_.File("trace.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir_.File("report.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    PlatFileClose(priv);
    PlatFileClose(open);
}

TEST_F(PlatFiles, ReadWriteSeekSizeAndEnd) {
    const uint32_t f = PlatFileOpen(dir_.File("data").c_str(), kR | kW, kSr, PLAT_CREATE_NEW, 0);
    ASSERT_NE(f, PLAT_INVALID_FILE);
    uint32_t done = 0;
    ASSERT_EQ(PlatFileWrite(f, "hello world", 11, &done), 0u);
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(PlatFileSize(f), 11u);
    // Five bytes back from the end of 11 is offset 6, where "world" starts.
    EXPECT_EQ(PlatFileSeek(f, -5, PLAT_FILE_END), 6u);
    char buffer[16] = {};
    // Asks for 16 bytes with only 5 left: a short read is a success, and the count tells how much
    // arrived.
    ASSERT_EQ(PlatFileRead(f, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(done, 5u);
    EXPECT_STREQ(buffer, "world");
    ASSERT_EQ(PlatFileRead(f, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(done, 0u) << "reading at the end gives nothing, without error";
    EXPECT_EQ(PlatFileSeek(f, 5, PLAT_FILE_BEGIN), 5u);
    // The file is cut at the current position, so the seek to 5 just before decides that "hello"
    // stays.
    ASSERT_EQ(PlatFileSetEnd(f), 0u);
    EXPECT_EQ(PlatFileSize(f), 5u);
    EXPECT_EQ(PlatFileSeek(f, -1, PLAT_FILE_CURRENT), 4u);
    // From offset 4 this would land at -6, so it is refused. UINT32_MAX marks the failure and the
    // reason is in the last error.
    EXPECT_EQ(PlatFileSeek(f, -10, PLAT_FILE_CURRENT), UINT32_MAX);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(PlatFileFlush(f), 0u);
    ASSERT_EQ(PlatFileClose(f), 0u);
    EXPECT_EQ(teztest::ReadText(dir_.File("data")), "hello");
}

TEST_F(PlatFiles, HandlesKeepTheirAccess) {
    const std::string path = Make("a", "abc");
    const uint32_t reader = PlatFileOpen(path.c_str(), kR, kSr | kSw, PLAT_OPEN_EXISTING, 0);
    const uint32_t writer = PlatFileOpen(path.c_str(), kW, kSr | kSw, PLAT_OPEN_EXISTING, 0);
    // Starts non-zero, so the 0 expected after the refused write must be stored by the failing
    // call.
    uint32_t done = 7;
    char c = 0;
    EXPECT_EQ(PlatFileWrite(reader, "x", 1, &done), PLAT_ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    // Access is checked per handle: the reader cannot write or cut and the writer cannot read,
    // although both are open on the same file.
    EXPECT_EQ(PlatFileRead(writer, &c, 1, &done), PLAT_ERROR_ACCESS_DENIED);
    EXPECT_EQ(PlatFileSetEnd(reader), PLAT_ERROR_ACCESS_DENIED);
    PlatFileClose(reader);
    PlatFileClose(writer);
    // Once closed, a handle is invalid for reading and for a second close alike; no new open comes
    // between that could reuse its number.
    EXPECT_EQ(PlatFileRead(reader, &c, 1, &done), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(PlatFileClose(reader), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(PlatFileSize(PLAT_INVALID_FILE), UINT32_MAX);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_HANDLE);
}

TEST_F(PlatFiles, BackslashesSeparateDirectories) {
    std::filesystem::create_directory(dir_.Path() / "sub");
    // The literal holds one backslash. If it were not taken as a separator, the result would be a
    // file named "sub\x.txt" in the outer directory, and the check inside "sub" would fail.
    const std::string path = dir_.File("sub") + "\\x.txt";
    const uint32_t f = PlatFileOpen(path.c_str(), kW, kSr, PLAT_CREATE_NEW, 0);
    ASSERT_NE(f, PLAT_INVALID_FILE);
    PlatFileClose(f);
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "sub" / "x.txt"));
}

TEST_F(PlatFiles, StatGivesSizeTimesAndKind) {
    const std::string path = Make("t", "12345");
    struct tm when {};
    // tm_year counts from 1900 and tm_mon from 0, so 3 here must come back as month 4 from
    // PlatFileStat.
    when.tm_year = 2021 - 1900;
    when.tm_mon = 3;  // April
    when.tm_mday = 16;
    when.tm_hour = 14;
    when.tm_min = 59;
    when.tm_sec = 7;
    // Lets mktime work out whether daylight saving applies, so the local hour stays 14 in whatever
    // zone the test runs.
    when.tm_isdst = -1;
    // The first entry is the access time and the second the write time. Only the second has a
    // fraction: 250000000 nanoseconds, expected back as 250 milliseconds.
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
    // utimensat does not set the creation time, so it is only compared with the current year.
    EXPECT_EQ(info.creation.year, now.year);
    ASSERT_EQ(PlatFileStat(dir_.Path().c_str(), &info), 0u);
    EXPECT_EQ(info.isDirectory, 1u);
    // As with opening, a missing file and a missing parent directory give different codes.
    EXPECT_EQ(PlatFileStat(dir_.File("none").c_str(), &info), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatFileStat(dir_.File("none/x").c_str(), &info), PLAT_ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatFiles, CopyReplacesOrRefuses) {
    const std::string src = Make("src", "new content");
    const std::string dst = Make("dst", "old");
    // An uncommon mode, so that finding it on the copy later shows it was carried over from the
    // source.
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    // A last argument of 1 refuses an existing target and leaves it as it was; 0 replaces it. With
    // 1 and a new name, as below, the copy goes ahead.
    EXPECT_EQ(PlatFileCopy(src.c_str(), dst.c_str(), 1), PLAT_ERROR_FILE_EXISTS);
    EXPECT_EQ(teztest::ReadText(dst), "old");
    ASSERT_EQ(PlatFileCopy(src.c_str(), dst.c_str(), 0), 0u);
    EXPECT_EQ(teztest::ReadText(dst), "new content");
    ASSERT_EQ(PlatFileCopy(src.c_str(), dir_.File("fresh").c_str(), 1), 0u);
    EXPECT_EQ(teztest::ReadText(dir_.File("fresh")), "new content");
    struct stat s {
    }, d{};
    ASSERT_EQ(stat(src.c_str(), &s), 0);
    ASSERT_EQ(stat(dst.c_str(), &d), 0);
    // Replacing takes over the source's permissions and write time too, not just its content. The
    // time is compared in whole seconds.
    EXPECT_EQ(d.st_mode & 0777, 0640u);
    EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
    EXPECT_EQ(PlatFileCopy(dir_.File("missing").c_str(), dst.c_str(), 0),
              PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatFileCopy(src.c_str(), dir_.File("no/dir").c_str(), 0), PLAT_ERROR_PATH_NOT_FOUND);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
        left.push_back(e.path().filename());
    // The three are src, dst and fresh. The refused and failed copies are counted as well, so they
    // must not leave partial files either.
    EXPECT_EQ(left.size(), 3u) << "no temporary files remain";
}

TEST_F(PlatFiles, CopyMeetsShareModes) {
    const std::string src = Make("src", "s");
    const std::string dst = Make("dst", "d");
    const uint32_t writing = PlatFileOpen(src.c_str(), kR | kW, kSr, PLAT_OPEN_EXISTING, 0);
    // A copy has to read its source under the usual share rules, and a source open for writing
    // refuses it.
    EXPECT_EQ(PlatFileCopy(src.c_str(), dir_.File("x").c_str(), 0), PLAT_ERROR_SHARING_VIOLATION);
    PlatFileClose(writing);
    const uint32_t reading = PlatFileOpen(dst.c_str(), kR, kSr, PLAT_OPEN_EXISTING, 0);
    // The reader shares only reading, so its file may not be replaced, and the old content must
    // survive the refusal.
    EXPECT_EQ(PlatFileCopy(src.c_str(), dst.c_str(), 0), PLAT_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(teztest::ReadText(dst), "d");
    PlatFileClose(reading);
    // Copying a file onto itself is refused as a sharing conflict, which keeps the content from
    // being emptied before it is read.
    EXPECT_EQ(PlatFileCopy(src.c_str(), src.c_str(), 0), PLAT_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(teztest::ReadText(src), "s");
}

TEST_F(PlatFiles, DeleteRefusesAnOpenFile) {
    const std::string path = Make("del", "x");
    const uint32_t f = PlatFileOpen(path.c_str(), kR, kSr | kSw, PLAT_OPEN_EXISTING, 0);
    // The holder shares both reading and writing, yet the delete is still refused: neither flag
    // gives permission to delete.
    EXPECT_EQ(teztest::InChild([&] { return static_cast<int>(PlatFileDelete(path.c_str())); }),
              static_cast<int>(PLAT_ERROR_SHARING_VIOLATION));
    PlatFileClose(f);
    EXPECT_EQ(PlatFileDelete(path.c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(PlatFileDelete(path.c_str()), PLAT_ERROR_FILE_NOT_FOUND);
    // Directories are not removed by this call, and the code differs from that for a missing file.
    EXPECT_EQ(PlatFileDelete(dir_.Path().c_str()), PLAT_ERROR_ACCESS_DENIED);
}

// The listing callback. The context is the caller's vector, directories get a trailing "/", and
// returning 1 ends the walk. It stops once the vector holds three names, so the vector must start
// empty to collect three.
int Collect(void* context, const char* name, int isDirectory) {
    auto* out = static_cast<std::vector<std::string>*>(context);
    out->push_back(std::string(name) + (isDirectory ? "/" : ""));
    return out->size() >= 3 ? 1 : 0;
}

TEST_F(PlatFiles, ListDirectorySortedWithKinds) {
    // Created out of order, so the sorted result cannot be the order of creation. "d.txt" comes
    // fourth and must not be reported, as the walk has stopped by then.
    Make("b.txt", "");
    Make("a.txt", "");
    std::filesystem::create_directory(dir_.Path() / "c");
    Make("d.txt", "");
    std::vector<std::string> names;
    ASSERT_EQ(PlatListDirectory(dir_.Path().c_str(), Collect, &names), 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c/"}))
        << "a non-zero result stops the walk";
    // A missing directory and a path that is a plain file give different codes.
    EXPECT_EQ(PlatListDirectory(dir_.File("none").c_str(), Collect, &names),
              PLAT_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PlatListDirectory(dir_.File("a.txt").c_str(), Collect, &names), PLAT_ERROR_DIRECTORY);
    EXPECT_EQ(PlatDirectoryReadable(dir_.Path().c_str()), 0u);
    EXPECT_EQ(PlatDirectoryReadable(dir_.File("none").c_str()), PLAT_ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatFiles, MountsIncludeTheRoot) {
    std::vector<std::string> points;
    // The lambda captures nothing so that it can convert to a plain function pointer; the vector
    // travels through the context pointer instead.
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
    std::filesystem::create_directory(dir_.Path() / "one");
    std::filesystem::create_directory(dir_.Path() / "two");
    std::filesystem::create_directory(dir_.Path() / "one" / "tool");  // a directory is not a match
    Make("two/tool", "#!");
    // The search must pass over a directory named "tool" in the first entry and an empty entry
    // between the two colons before it finds the file in the last one. The new PATH stays set for
    // the rest of the process.
    setenv("PATH", (dir_.File("one") + "::" + dir_.File("two")).c_str(), 1);
    char buffer[512];
    ASSERT_EQ(PlatSearchPath("tool", buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), dir_.File("two") + "/tool");
    EXPECT_EQ(PlatSearchPath("nothing", buffer, sizeof buffer), PLAT_ERROR_FILE_NOT_FOUND);
    // A failed search must clear the buffer, which still held the path found before.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(PlatSearchPath("tool", buffer, 5), PLAT_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PlatFiles, EnvironmentAndCurrentDirectory) {
    setenv("TEZ_PLAT_TEST", "value", 1);
    char buffer[8];
    EXPECT_EQ(PlatGetEnv("TEZ_PLAT_TEST", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "value");
    // Three bytes hold "va" and the terminator. A value cut to fit still returns 0, unlike
    // PlatSearchPath, which reports a buffer that is too small.
    EXPECT_EQ(PlatGetEnv("TEZ_PLAT_TEST", buffer, 3), 0u);
    EXPECT_STREQ(buffer, "va");
    unsetenv("TEZ_PLAT_TEST");
    // An unset variable is reported as an error, which keeps it apart from one that was merely
    // cut.
    EXPECT_EQ(PlatGetEnv("TEZ_PLAT_TEST", buffer, sizeof buffer), PLAT_ERROR_FILE_NOT_FOUND);
    char cwd[4096];
    ASSERT_EQ(PlatGetCurrentDirectory(cwd, sizeof cwd), 0u);
    EXPECT_EQ(std::string(cwd), std::filesystem::current_path().string());
}

}  // namespace

// ------------------------------------------------- appends through a mapping

class PlatMappedAppend : public PlatFiles {
protected:
    // A file holding "head", open for reading and writing with its end mapped.
    uint32_t OpenMapped() {
        path_ = Make("mapped.dat", "head");
        // Opened for both reading and writing because PlatFileAppendMapped refuses other handles.
        // The checks are EXPECT, since ASSERT cannot be used in a function that returns a value.
        const uint32_t f = PlatFileOpen(path_.c_str(), kR | kW, kSr, PLAT_OPEN_EXISTING, 0);
        EXPECT_NE(f, PLAT_INVALID_FILE);
        EXPECT_EQ(PlatFileAppendMapped(f), 0u);
        return f;
    }
    // Appends everything in one write and requires the full count, so a short write fails the test
    // as an error code would.
    static void Append(uint32_t f, const std::string& bytes) {
        uint32_t done = 0;
        ASSERT_EQ(PlatFileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &done), 0u);
        EXPECT_EQ(done, bytes.size());
    }
    // The file as another reader sees it: what was written, then zero room.
    void ExpectWrittenThenRoom(const std::string& written) const {
        // Reads through the path and not the handle, so it sees what any other program would see.
        const std::string now = teztest::ReadText(path_);
        // Must hold before the next checks, which take the written part and then look from its end
        // onward.
        ASSERT_GE(now.size(), written.size());
        EXPECT_EQ(now.substr(0, written.size()), written);
        // Finding no non-zero byte means what follows is only unused room; an empty remainder
        // passes too.
        EXPECT_EQ(now.find_first_not_of('\0', written.size()), std::string::npos);
    }
    // Set by OpenMapped or by the test itself; ExpectWrittenThenRoom reads this file.
    std::string path_;
};

// Each write is in the file the moment it returns, also across the window
// the mapping is taken in; close trims the room away.
TEST_F(PlatMappedAppend, WritesAreInTheFileAtOnceAndCloseTrimsIt) {
    const uint32_t f = OpenMapped();
    std::string written = "head";
    // With "head" the pieces add up to 1,400,014 bytes. The two long ones use different letters,
    // so data that lands at a wrong offset changes the content and is noticed.
    for (const std::string& piece : {std::string("record"), std::string(700000, 'a'),
                                     std::string(700000, 'b'), std::string("tail")}) {
        Append(f, piece);
        written += piece;
        ExpectWrittenThenRoom(written);
        // The handle reports the written length and leaves out the room, though the file on disk
        // may be longer.
        EXPECT_EQ(PlatFileSize(f), written.size());
    }
    EXPECT_EQ(PlatFileFlush(f), 0u);
    ASSERT_EQ(PlatFileClose(f), 0u);
    // An exact comparison this time: after the close not one zero of the room may be left.
    EXPECT_EQ(teztest::ReadText(path_), written);
}

// A seek (as a read or a cut) returns the handle to plain use at the
// written length.
TEST_F(PlatMappedAppend, SeekingReturnsToPlainUse) {
    const uint32_t f = OpenMapped();
    Append(f, "-mapped");
    EXPECT_EQ(PlatFileSeek(f, 0, PLAT_FILE_BEGIN), 0u);
    // Compared exactly while the handle is still open, so the seek itself must have trimmed the
    // room.
    EXPECT_EQ(teztest::ReadText(path_), "head-mapped");
    char buffer[16] = {};
    uint32_t done = 0;
    ASSERT_EQ(PlatFileRead(f, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(std::string(buffer, done), "head-mapped");
    // The read took all 11 bytes and left the position at the end, so this plain write follows
    // "head-mapped".
    Append(f, "+plain");
    ASSERT_EQ(PlatFileClose(f), 0u);
    EXPECT_EQ(teztest::ReadText(path_), "head-mapped+plain");
}

// What a process wrote survives its death; one that ends without closing
// leaves the file trimmed; a forked child cannot write over its parent's
// pages, and its end leaves the parent's file alone.
TEST_F(PlatMappedAppend, WritesOutliveTheirProcessAndChildrenCannotWrite) {
    const std::string path = Make("killed.dat", "");
    const int killed = teztest::InChild([&] {
        const uint32_t f = PlatFileOpen(path.c_str(), kR | kW, kSr, PLAT_OPEN_EXISTING, 0);
        if (PlatFileAppendMapped(f) != 0) return 1;
        uint32_t done = 0;
        // The child is killed right after this write with no flush or close, so the ten bytes must
        // already be in the file.
        PlatFileWrite(f, "last words", 10, &done);
        ::kill(::getpid(), SIGKILL);
        return 2;
    });
    // A child ended by a signal is reported as 128 plus the signal number, which tells it apart
    // from the return values 1 and 2.
    EXPECT_EQ(killed, 128 + SIGKILL);
    const std::string left = teztest::ReadText(path);
    EXPECT_EQ(left.substr(0, 10), "last words");
    // Nothing could trim the file after the kill, so zeros may follow the text, but nothing else.
    EXPECT_EQ(left.find_first_not_of('\0', 10), std::string::npos);

    const int ended = teztest::InChild([&]() -> int {
        // CREATE_ALWAYS empties what the killed child left, so the exact check below sees only
        // this child's bytes.
        const uint32_t f = PlatFileOpen(path.c_str(), kR | kW, kSr, PLAT_CREATE_ALWAYS, 0);
        if (PlatFileAppendMapped(f) != 0) return 1;
        uint32_t done = 0;
        PlatFileWrite(f, "exit", 4, &done);
        // std::exit runs the exit handlers and static destructors, unlike a kill or _exit. The
        // handle is left open on purpose, so the trimming has to happen on this way out.
        std::exit(0);
    });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(teztest::ReadText(path), "exit");

    const uint32_t f = OpenMapped();
    Append(f, "-parent");
    const int child = teztest::InChild([&]() -> int {
        uint32_t done = 0;
        // The handle number came along with the fork, but the write must be refused. The code
        // becomes the exit status for the parent to compare.
        const uint32_t code = PlatFileWrite(f, "child", 5, &done);
        // Closing in the child, and then leaving through std::exit, must not trim or end the
        // parent's mapping; the append after it checks that.
        PlatFileClose(f);
        std::exit(static_cast<int>(code));
    });
    EXPECT_EQ(child, static_cast<int>(PLAT_ERROR_ACCESS_DENIED));
    Append(f, "+more");
    // The parent's next write follows its own last one, with nothing of "child" between or after.
    ExpectWrittenThenRoom("head-parent+more");
    ASSERT_EQ(PlatFileClose(f), 0u);
    EXPECT_EQ(teztest::ReadText(path_), "head-parent+more");
}

TEST_F(PlatMappedAppend, NeedsAFileOpenForReadingAndWriting) {
    const std::string path = Make("plain.dat", "x");
    const uint32_t writer = PlatFileOpen(path.c_str(), kW, kSr, PLAT_OPEN_EXISTING, 0);
    // Write access alone is not enough. Standard output is refused with the same code, and an
    // invalid handle with its own.
    EXPECT_EQ(PlatFileAppendMapped(writer), PLAT_ERROR_ACCESS_DENIED);
    PlatFileClose(writer);
    const uint32_t out = PlatFileStandardOutput();
    EXPECT_EQ(PlatFileAppendMapped(out), PLAT_ERROR_ACCESS_DENIED);
    PlatFileClose(out);
    EXPECT_EQ(PlatFileAppendMapped(PLAT_INVALID_FILE), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(teztest::ReadText(path), "x");
}

// ------------------------------------------- what an open may reach

// Only regular files open, and nothing waits for a FIFO's other end; a
// writer never follows a link nor writes a file another user owns or may
// write.  Readers may follow links to regular files.
struct ReachCase {
    // Also steers the test: Plant chooses the object by the label's first word, and the test's
    // name is made from it.
    const char* label;
    uint32_t access;
    uint32_t expected;  // 0: the open works
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.label; }

class PlatFileReach : public PlatFiles, public ::testing::WithParamInterface<ReachCase> {
protected:
    // Makes the object of a case at path.
    void Plant(const std::string& label, const std::string& path) {
        // Made in every case, because it is the target of the planted links and the test later
        // checks that it was not changed.
        const std::string own = Make("own.dat", "own");
        if (label.starts_with("fifo")) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (label.starts_with("device")) {
            // A link to a device, so the case shows that the kind of the target decides; a link to
            // a regular file may be read.
            ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
        } else if (label.starts_with("link")) {
            ASSERT_EQ(::symlink(own.c_str(), path.c_str()), 0);
        } else {
            // A label such as "own write" matches none of the prefixes below and keeps the file as
            // created.
            teztest::WriteText(path, "data");
            // A group's write access counts where the group is not the caller's.
            const struct {
                // Matched against the start of the label: "group's write" takes the second row and
                // so gets mode 0660 and another group.
                const char* prefix;
                mode_t mode;
                uid_t owner;
                gid_t group;
            } changes[] = {{"others'", 0666, uid_t(-1), gid_t(-1)},
                           {"group's", 0660, uid_t(-1), 54321},
                           {"foreign", 0644, 54321, 54321}};
            for (const auto& change : changes) {
                if (!label.starts_with(change.prefix)) continue;
                ASSERT_EQ(::chmod(path.c_str(), change.mode), 0);
                // An id of -1 tells chown to leave that id alone, so the "others'" row changes
                // only the mode and needs no special rights.
                ASSERT_EQ(::chown(path.c_str(), change.owner, change.group), 0);
            }
        }
    }
};

TEST_P(PlatFileReach, OpensOnlyWhatItShould) {
    const ReachCase& c = GetParam();
    const std::string label = c.label;
    // Only these two kinds change an owner or group to a foreign one; the other cases run for an
    // ordinary user as well.
    if ((label.starts_with("foreign") || label.starts_with("group's")) && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    const std::string path = dir_.File("target");
    Plant(label, path);
    // In a child with an alarm, so that an open that blocks fails the case.
    const int code = teztest::InChild([&] {
        ::alarm(10);
        // If this blocks, for instance on a FIFO with no other end, the alarm signal ends the
        // child and the case fails instead of hanging the run.
        const uint32_t f = PlatFileOpen(path.c_str(), c.access, kSr, PLAT_OPEN_EXISTING, 0);
        if (f == PLAT_INVALID_FILE) return static_cast<int>(PlatLastError());
        PlatFileClose(f);
        return 0;
    });
    EXPECT_EQ(static_cast<uint32_t>(code), c.expected);
    // For "link write" this shows that the refused open did not reach through the link; in the
    // other cases it must hold as well.
    EXPECT_EQ(teztest::ReadText(dir_.File("own.dat")), "own");
}

// Writing is judged more strictly than reading: a file that others may write, or that another user
// owns, can still be read, and so can a link to a regular file. FIFOs and devices are refused for
// either access.
INSTANTIATE_TEST_SUITE_P(
    Objects, PlatFileReach,
    ::testing::Values(ReachCase{"fifo read", kR, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"fifo write", kW, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"fifo read write", kR | kW, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"device read", kR, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"link read", kR, 0},
                      ReachCase{"link write", kR | kW, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"own write", kR | kW, 0},
                      ReachCase{"group's write", kR | kW, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"others' write", kR | kW, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"others' read", kR, 0},
                      ReachCase{"foreign write", kW, PLAT_ERROR_ACCESS_DENIED},
                      ReachCase{"foreign read", kR, 0}),
    [](const auto& test) {
        // Test names may hold only letters, digits and underscores, so "others' write" becomes
        // "others__write". The labels must still differ after this change, as each test name has
        // to be unique.
        std::string name = test.param.label;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A file with PLAT_FILE_APPEND that another program empties (log rotation)
// is written at its new end, and never grows back to its old length.  A
// mapped write that finds the cut writes nothing and says so (38), so that
// the writer can put what a new file needs first; the next one writes.
TEST_F(PlatMappedAppend, EmptiedFileIsWrittenAtItsNewEnd) {
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "plain");
        path_ = Make("cut.dat", "");
        // No mapping yet: PLAT_FILE_APPEND alone covers the plain round, and the mapped round adds
        // PlatFileAppendMapped to the same kind of handle.
        const uint32_t f =
            PlatFileOpen(path_.c_str(), kR | kW, kSr, PLAT_OPEN_EXISTING, PLAT_FILE_APPEND);
        ASSERT_NE(f, PLAT_INVALID_FILE);
        if (mapped) {
            ASSERT_EQ(PlatFileAppendMapped(f), 0u);
        }
        // Repeated on one handle, so recovering from a cut must leave it ready for the next one.
        // The lengths 5000, 5001 and 5002 make the old end differ each time.
        for (int cut = 0; cut < 3; ++cut) {
            Append(f, std::string(5000 + cut, 'a'));
            // Cuts through the path, as another program would, so the handle is not told.
            ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
            if (mapped) {
                // Starts non-zero, so the call has to store the 0 that says nothing was written.
                uint32_t done = 7;
                EXPECT_EQ(PlatFileWrite(f, "x", 1, &done), PLAT_ERROR_HANDLE_EOF);
                EXPECT_EQ(done, 0u);
            }
            // In the mapped round this is the second write after the cut, the first one that may
            // succeed. In the plain round it is the first.
            Append(f, "after");
            // Had the old position been kept, "after" would land at offset 5000 or later and the
            // size would be at least 5005.
            EXPECT_EQ(PlatFileSize(f), 5u);
            EXPECT_EQ(PlatFileFlush(f), 0u);
        }
        EXPECT_EQ(PlatFileClose(f), 0u);
        // Only the text from the last round is left, with no zeros before it from an old offset
        // and none after it from the mapping's room.
        EXPECT_EQ(teztest::ReadText(path_), "after");
    }
}
