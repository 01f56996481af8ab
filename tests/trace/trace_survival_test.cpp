// Traces that survive what happens to a traced program and its file: every
// record written once and flushed under EVERY (seen with strace), programs
// killed in a loop, the file cut by log rotation while it is written, a
// full disk, a forked child, and a trace file planted in a shared folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "tez/teztrc.h"
#include "trace_fixture.h"

namespace teztest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildTraceVar = "TEZ_TEST_TRACE_OUT";

// One request through the driver's pass-through, which is traced.
void Request() {
    char data[16] = "Dummy String";
    uint16_t length = 12, rc = 0;
    COMM_xhllapi(nullptr, 21, data, &length, &rc);
}

// The whole of a file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exit status of a child, or 128 + signal.
int Wait(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class Body>
pid_t Spawn(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    return child;
}

// The records' API comments, in order.
std::vector<std::string> Comments(const TraceFile& f) {
    std::vector<std::string> out;
    for (const auto& r : f.Api())
        if (r.h.FuncNo == TEZFN_TEZ_TraceComment) out.push_back(r.data);
    return out;
}

class TraceSurvival : public TraceFixture {
protected:
    // The report generator reads the whole trace.
    int16_t Translate() const {
        return TEZ_Xlate_Trace(TracePath().c_str(), env_.Path("report.txt").c_str(), 0);
    }
    std::string Report() const { return ReadAll(env_.Path("report.txt")); }
    void StartEmulator(const char* flush) {
        env_.SetCommValue("TraceFlush", flush);
        WriteFilter("Buffer\r\n");
        sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
        env_.SetCommValue("Trace", "ON");
    }
};

// ---------------------------------------------------------------- strace

// The traced run that the strace test watches (run only from there).
TEST_F(TraceSurvival, DISABLED_TracedRunForStrace) {
    const char* out = std::getenv(kChildTraceVar);
    ASSERT_NE(out, nullptr);
    env_.SetCommValue("TraceDir", out);
    WriteFilter("Function 21 CD RD\r\n");
    OpenTraced();
    for (int i = 0; i < 5; ++i) Request();
    TEZ_TraceComment("a comment");
    TEZ_TraceComment("");
    EXPECT_EQ(TEZ_Trace(2), TEZ_OK);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// Under EVERY each record, the library's and the driver's alike, is one
// write of the whole record followed by a flush of the file.
TEST_F(TraceSurvival, EveryRecordIsOneWriteAndOneFlush) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace missing";
    const std::string trace = fs::weakly_canonical(env_.Path("straced.out")).string();
    const std::string log = env_.Path("strace.txt");
    // The leak check of a sanitizer build cannot run under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string command =
        std::string(kChildTraceVar) + "='" + trace + "' ASAN_OPTIONS='" +
        (asan != nullptr ? std::string(asan) + ":" : std::string()) + "detect_leaks=0'" +
        " strace -f -qq -y -e trace=write,fdatasync -e signal=none -o '" + log + "' /proc/" +
        std::to_string(::getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=TraceSurvival.DISABLED_* >'" +
        env_.Path("child.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n"
                                               << ReadAll(env_.Path("child.txt"));

    const TraceFile f = TraceFile::Read(trace);
    ASSERT_TRUE(f.wellFormed);
    ASSERT_GT(f.Hllapi().size(), 10u);
    ASSERT_EQ(Comments(f), (std::vector<std::string>{"a comment", ""}));
    // The calls on the trace file, in order: "w <bytes>" and "f".
    std::ifstream in(log);
    const std::regex write(R"(write\(\d+<([^>]*)>, .*\) = (-?\d+))");
    const std::regex flush(R"(fdatasync\(\d+<([^>]*)>\) = 0)");
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, write) && m[1] == trace) calls.push_back("w " + m[2].str());
        else if (std::regex_search(line, m, flush) && m[1] == trace) calls.push_back("f");
    }
    std::vector<std::string> expected{"w 160", "f"};
    for (const auto& r : f.records) {
        expected.push_back("w " + std::to_string(sizeof r.h + r.data.size()));
        expected.push_back("f");
    }
    // The period's end and the close flush once more each.
    ASSERT_GE(calls.size(), expected.size());
    calls.resize(expected.size());
    EXPECT_EQ(calls, expected);
}

// ------------------------------------------------------------- kill loops

// Programs killed at random moments while they trace, then one that ends
// normally: its records and those of every killed run are readable, and
// the dead runs' room does not pile up.
class KilledWriters : public TraceSurvival, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledWriters, LeaveATraceTheNextProgramContinuesReadably) {
    StartEmulator(GetParam());
    std::mt19937 random(7);
    constexpr int kRuns = 25;
    for (int run = 0; run < kRuns; ++run) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = Spawn([&] {
            if (TEZ_Open() != TEZ_OK) return 1;
            TEZ_TraceComment(("run " + std::to_string(run)).c_str());
            (void)!write(ready[1], "y", 1);
            for (;;) {
                Request();
                TEZ_TraceComment("busy");
            }
        });
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        EXPECT_EQ(Wait(child), 128 + SIGKILL);
        close(ready[0]);
    }
    EXPECT_EQ(Wait(Spawn([] {
                  if (TEZ_Open() != TEZ_OK) return 1;
                  TEZ_TraceComment("the last program");
                  return TEZ_Close(0) == TEZ_OK ? 0 : 2;
              })),
              0);
    const TraceFile f = TraceFile::Read(TracePath());
    EXPECT_TRUE(f.wellFormed);
    EXPECT_EQ(f.room, 0u);
    std::vector<std::string> runs;
    for (const auto& c : Comments(f))
        if (c != "busy") runs.push_back(c);
    ASSERT_EQ(runs.size(), kRuns + 1u);
    for (int run = 0; run < kRuns; ++run) EXPECT_EQ(runs[run], "run " + std::to_string(run));
    EXPECT_EQ(runs.back(), "the last program");
    // Each dead run's room was taken back: no megabyte per kill.
    EXPECT_LT(f.bytes.size(), size_t{4} << 20);
    EXPECT_EQ(Translate(), TEZTRC_OK);
    EXPECT_NE(Report().find("the last program"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Flush, KilledWriters, ::testing::Values("EVERY", "PERIODIC"));

// ---------------------------------------------------------- log rotation

// Log rotation's copy and truncate, again and again while a program
// traces: the program lives on, and after the last rotation the file is a
// readable trace of its own (a header block, then the records).
class RotatedTrace : public TraceSurvival, public ::testing::WithParamInterface<const char*> {};

TEST_P(RotatedTrace, SurvivesCopyAndTruncateWhileWritten) {
    StartEmulator(GetParam());
    int control[2], answer[2];
    ASSERT_EQ(pipe(control), 0);
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = Spawn([&] {
        if (TEZ_Open() != TEZ_OK) return 1;
        (void)!write(answer[1], "y", 1);
        // Busy until told to pause, then one comment after the last cut.
        for (;;) {
            Request();
            pollfd p{control[0], POLLIN, 0};
            if (poll(&p, 1, 0) == 1) break;
        }
        char byte = 0;
        (void)!read(control[0], &byte, 1);
        (void)!write(answer[1], "p", 1);
        (void)!read(control[0], &byte, 1);
        TEZ_TraceComment("after the last rotation");
        return TEZ_Close(0) == TEZ_OK ? 0 : 2;
    });
    // A child that dies ends the reads below and fails the writes.
    ::signal(SIGPIPE, SIG_IGN);
    close(control[0]);
    close(answer[1]);
    char byte = 0;
    ASSERT_EQ(read(answer[0], &byte, 1), 1);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fs::copy_file(TracePath(), env_.Path("rotated"), fs::copy_options::overwrite_existing);
        ASSERT_EQ(::truncate(TracePath().c_str(), 0), 0);
    }
    (void)!write(control[1], "s", 1);
    const bool paused = read(answer[0], &byte, 1) == 1;
    ASSERT_EQ(::truncate(TracePath().c_str(), 0), 0);
    (void)!write(control[1], "g", 1);
    close(control[1]);
    close(answer[0]);
    EXPECT_EQ(Wait(child), 0) << "the traced program died";
    ASSERT_TRUE(paused);

    const TraceFile f = Trace();
    EXPECT_TRUE(f.wellFormed) << f.bytes.size() << " bytes";
    EXPECT_EQ(f.bytes.substr(0, 160), DefaultHeaderBytes());
    EXPECT_EQ(Comments(f), std::vector<std::string>{"after the last rotation"});
    EXPECT_EQ(Translate(), TEZTRC_OK);
}

INSTANTIATE_TEST_SUITE_P(Flush, RotatedTrace, ::testing::Values("EVERY", "PERIODIC"));

// ---------------------------------------------------------- a forked child

// A child made by fork while its parent traces cannot write through the
// parent's file: it writes nothing there, and its own start of tracing
// answers that the file cannot be opened while the parent holds it; once
// the parent has stopped, the child traces into the file itself.
class ForkedTracer : public TraceSurvival, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForkedTracer, WritesNothingThroughItsParentsFileAndSaysSo) {
    StartEmulator(GetParam());
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    TEZ_TraceComment("parent before");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = Spawn([&] {
        Request();
        TEZ_TraceComment("child while the parent traces");
        Request();
        if (TEZ_Trace(1) != TEZ_ERR_FILE_OPEN) return 1;
        char byte = 0;
        (void)!read(go[0], &byte, 1);
        if (TEZ_Trace(1) != TEZ_OK) return 2;
        TEZ_TraceComment("child on its own");
        return TEZ_Trace(2) == TEZ_OK ? 0 : 3;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TEZ_TraceComment("parent after");
    ASSERT_EQ(TEZ_Trace(2), TEZ_OK);
    (void)!write(go[1], "g", 1);
    EXPECT_EQ(Wait(child), 0);
    close(go[0]);
    close(go[1]);
    const TraceFile f = Trace();
    EXPECT_TRUE(f.wellFormed);
    EXPECT_EQ(Comments(f),
              (std::vector<std::string>{"parent before", "parent after", "child on its own"}));
    // Nothing of the child's requests between the parent's two comments.
    const auto at = [&](const std::string& text) {
        return std::find_if(f.records.begin(), f.records.end(),
                            [&](const TraceRecord& r) { return r.IsApi(85) && r.data == text; });
    };
    EXPECT_EQ(at("parent after") - at("parent before"), 1);
}

INSTANTIATE_TEST_SUITE_P(Flush, ForkedTracer, ::testing::Values("EVERY", "PERIODIC"));

// ------------------------------------------------------------- full disk

// A small file system of its own (root only), unmounted afterwards.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& where) : path_(where) {
        fs::create_directories(path_);
        mounted_ = ::mount("tezsp", path_.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    bool Mounted() const { return mounted_; }
    // Fills the disk up; the filler goes with Free().
    void Fill() {
        std::ofstream out(path_ + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size())) {}
    }
    void Free() { fs::remove(path_ + "/filler"); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool mounted_ = false;
};

class FullDisk : public TraceSurvival, public ::testing::WithParamInterface<const char*> {};

// Records that do not fit leave no part behind, the user is told once, and
// what is written after the space came back is readable.
TEST_P(FullDisk, LosesWholeRecordsOnlyAndWritesAgainOnceThereIsSpace) {
    SmallDisk disk(env_.Path("disk"));
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (not root?)";
    env_.SetCommValue("TraceDir", disk.File("trace.out"));
    StartEmulator(GetParam());
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    TEZ_TraceComment("before");
    disk.Fill();
    const std::string big(3000, 'b');
    // More than the room a PERIODIC writer has taken ahead.
    for (int i = 0; i < 400; ++i) {
        TEZ_TraceComment(big.c_str());
        Request();
    }
    const auto failed = std::count_if(boxes_.begin(), boxes_.end(), [](const Box& b) {
        return b.text.find("not written") != std::string::npos;
    });
    EXPECT_GE(failed, 1);
    EXPECT_LT(failed, 20) << "a box for each run of failed writes, not for each record";
    disk.Free();
    TEZ_TraceComment("after");
    ASSERT_EQ(TEZ_Trace(2), TEZ_OK);
    const TraceFile f = TraceFile::Read(disk.File("trace.out"));
    EXPECT_TRUE(f.wellFormed);
    const auto comments = Comments(f);
    ASSERT_GE(comments.size(), 2u);
    EXPECT_EQ(comments.front(), "before");
    EXPECT_EQ(comments.back(), "after");
    EXPECT_EQ(TEZ_Xlate_Trace(disk.File("trace.out").c_str(), env_.Path("report.txt").c_str(), 0),
              TEZTRC_OK);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

INSTANTIATE_TEST_SUITE_P(Flush, FullDisk, ::testing::Values("EVERY", "PERIODIC"));

// PERIODIC on a file system that cannot hold the room ahead says so and
// writes each record with a write call.
TEST_F(TraceSurvival, PeriodicThatCannotMapAheadSaysSo) {
    SmallDisk disk(env_.Path("disk"));
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (not root?)";
    env_.SetCommValue("TraceDir", disk.File("trace.out"));
    disk.Fill();
    disk.Free();
    {
        // Leaves less than the megabyte of room ahead.
        std::ofstream out(disk.File("filler"), std::ios::binary);
        out << std::string(1500 * 1024, 'x');
    }
    StartEmulator("PERIODIC");
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    TEZ_TraceComment("plain");
    EXPECT_EQ(std::count_if(boxes_.begin(), boxes_.end(),
                            [](const Box& b) {
                                return b.text.find("TraceFlush PERIODIC") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(Comments(TraceFile::Read(disk.File("trace.out"))), std::vector<std::string>{"plain"});
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// --------------------------------------------- a planted default trace file

// The uid of a user made for these tests (created when missing), or -1.
int TestUser(const char* name) {
    const std::string command = std::string("id -u ") + name +
                                " >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin " + name +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    FILE* id = ::popen((std::string("id -u ") + name).c_str(), "r");
    int uid = -1;
    if (id != nullptr && std::fscanf(id, "%d", &uid) != 1) uid = -1;
    if (id != nullptr) ::pclose(id);
    return uid;
}

// A folder everybody may write (like /tmp) where another user has put
// "teztrce.out" before the program starts: a file of theirs that anyone
// may write, a link to one of the program's own files, a FIFO.  The
// program's tracing does not start and nothing of theirs or its own is
// written; nothing waits.
TEST_F(TraceSurvival, PlantedDefaultTraceFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const int other = TestUser("tzsp1");
    if (other < 0) GTEST_SKIP() << "cannot make the user tzsp1";
    const std::string shared = env_.Path("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string own = env_.WriteFile("own.txt", "mine\n");
    env_.RemoveRegistryValue(kCommKey, "TraceDir");
    sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
    const std::string planted = shared + "/teztrce.out";
    struct Plant {
        const char* label;
        std::function<void()> make;
    } const plants[] = {
        {"file of another user",
         [&] {
             std::ofstream(planted) << "theirs";
             ::chmod(planted.c_str(), 0666);
         }},
        {"link to the program's own file", [&] { fs::create_symlink(own, planted); }},
        {"fifo", [&] { ::mkfifo(planted.c_str(), 0666); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.label);
        plant.make();
        ASSERT_EQ(::lchown(planted.c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Wait(Spawn([&] {
                      if (::chdir(shared.c_str()) != 0) return 1;
                      return TEZ_Trace(1) == TEZ_ERR_FILE_OPEN ? 0 : 2;
                  })),
                  0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        struct stat st {};
        ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_size, 6);
        }
        EXPECT_EQ(fs::file_size(own), 5u);
        fs::remove(planted);
    }
}

}  // namespace
}  // namespace teztest
