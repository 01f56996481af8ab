// The registry store: reading, writing and the file format.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace {

constexpr const char* kDriverKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm";

class PlatRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = dir_.File("registry.reg");
        setenv("TEZ_REGISTRY", store_.c_str(), 1);
    }

    // Reads a value; returns the code and the text.
    std::pair<uint32_t, std::string> Read(const char* key, const char* name, uint32_t size = 128) {
        std::vector<char> buffer(size + 1, '#');
        uint32_t n = size;
        const uint32_t code = PlatRegRead(key, name, buffer.data(), &n);
        return {code, code == 0 ? std::string(buffer.data()) : std::string()};
    }

    teztest::TempDir dir_;
    std::string store_;
};

const char* const kSample =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\n"
    "\"Dir\"=\"C:\\\\Program Files\\\\TEZ\"\n"
    "\"Product\"=\"TEZ \\\"Plus\\\"\"\n"
    "@=\"default data\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm]\n"
    "\"CommV\"=\"1\"\n"
    "\"CommVDll\"=\"libtezsim-pcm.so\"\n"
    "\"Width\"=dword:00000010\n"
    "\"Empty\"=\"\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm]\n"
    "\"Trace\"=\"ON\"\n";

struct ReadCase {
    const char* key;
    const char* name;
    uint32_t code;
    const char* data;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.key << " : " << c.name; }

class PlatRegistryRead : public PlatRegistry, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PlatRegistryRead, FindsValuesAsTheOriginalDoes) {
    teztest::WriteText(store_, kSample);
    const auto [code, data] = Read(GetParam().key, GetParam().name);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(data, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatRegistryRead,
    ::testing::Values(
        ReadCase{"SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "Dir", 0, "C:\\Program Files\\TEZ"},
        ReadCase{"SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "Product", 0, "TEZ \"Plus\""},
        ReadCase{"SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "", 0, "default data"},
        ReadCase{"software\\NORVANE\\tez\\currentversion\\", "dir", 0, "C:\\Program Files\\TEZ"},
        ReadCase{"SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\TEZ Comm", "commvdll", 0,
                 "libtezsim-pcm.so"},
        ReadCase{kDriverKey, "Empty", 0, ""},
        ReadCase{kDriverKey, "Width", PLAT_ERROR_FILE_NOT_FOUND, ""},
        ReadCase{kDriverKey, "Trace", PLAT_ERROR_FILE_NOT_FOUND, ""},
        ReadCase{kDriverKey, "Missing", PLAT_ERROR_FILE_NOT_FOUND, ""},
        ReadCase{"SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo", "CommV",
                 PLAT_ERROR_FILE_NOT_FOUND, ""},
        ReadCase{"SOFTWARE\\Other", "Dir", PLAT_ERROR_FILE_NOT_FOUND, ""}));

TEST_F(PlatRegistry, SizeCountsTheTerminatingZero) {
    teztest::WriteText(store_, kSample);
    char buffer[2] = {'#', '#'};
    uint32_t size = 2;
    EXPECT_EQ(PlatRegRead(kDriverKey, "CommV", buffer, &size), 0u);
    EXPECT_EQ(size, 2u);
    EXPECT_STREQ(buffer, "1");

    std::vector<char> exact(17, '#');
    size = 17;
    EXPECT_EQ(PlatRegRead(kDriverKey, "CommVDll", exact.data(), &size), 0u);
    EXPECT_STREQ(exact.data(), "libtezsim-pcm.so");
}

TEST_F(PlatRegistry, RefusesDataThatDoesNotFitAndLeavesTheBuffer) {
    teztest::WriteText(store_, kSample);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t size = 16;  // "libtezsim-pcm.so" needs 17 with its zero
    EXPECT_EQ(PlatRegRead(kDriverKey, "CommVDll", buffer, &size), PLAT_ERROR_MORE_DATA);
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(std::string(buffer, 16), std::string(16, '#'));
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_MORE_DATA);

    size = 0;
    EXPECT_EQ(PlatRegRead(kDriverKey, "CommVDll", nullptr, &size), 0u);
    EXPECT_EQ(size, 17u);
}

TEST_F(PlatRegistry, MissingFileIsAnEmptyRegistry) {
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_FILE_NOT_FOUND);
    setenv("TEZ_REGISTRY", dir_.File("no/such/dir/registry.reg").c_str(), 1);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatRegistry, StoreThatMayNotBeReadIsAccessDenied) {
    ASSERT_EQ(mkdir(store_.c_str(), 0755), 0);  // a directory cannot be read as a file
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_ACCESS_DENIED);
}

// A FIFO at the store's path (nobody writing to it) is refused at once, not
// waited on.
TEST_F(PlatRegistry, FifoAsTheStoreIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(store_.c_str(), 0600), 0);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_ACCESS_DENIED);
}

TEST_F(PlatRegistry, UnreadableFileIsAccessDeniedForOrdinaryUsers) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
    teztest::WriteText(store_, kSample);
    ASSERT_EQ(chmod(store_.c_str(), 0), 0);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_ACCESS_DENIED);
}

// Readers parse the store once while it does not change, and still see
// every change: a writer's replacement, an edit in place of the same size,
// another store path, a store that disappears.
TEST_F(PlatRegistry, ReadersParseAnUnchangedStoreOnce) {
    teztest::WriteText(store_, kSample);
    const uint32_t before = PlatTestRegistryParseCount();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Read(kDriverKey, "CommV").second, "1");
    EXPECT_EQ(PlatTestRegistryParseCount() - before, 1u);

    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "2"), 0u);
    EXPECT_EQ(Read(kDriverKey, "CommV").second, "2");

    std::string text = teztest::ReadText(store_);
    text.replace(text.find("\"CommV\"=\"2\""), 11, "\"CommV\"=\"3\"");
    {
        std::FILE* f = std::fopen(store_.c_str(), "r+");  // same file, same size
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(Read(kDriverKey, "CommV").second, "3");

    const std::string other = dir_.File("other.reg");
    teztest::WriteText(
        other, std::string(kSample).replace(std::string(kSample).find("\"1\""), 3, "\"9\""));
    setenv("TEZ_REGISTRY", other.c_str(), 1);
    EXPECT_EQ(Read(kDriverKey, "CommV").second, "9");
    ASSERT_EQ(unlink(other.c_str()), 0);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatRegistry, StorePathComesFromTheEnvironment) {
    char buffer[512];
    PlatRegStorePath(buffer, sizeof buffer);
    EXPECT_EQ(buffer, store_);
    unsetenv("TEZ_REGISTRY");
    PlatRegStorePath(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/etc/tez/registry.reg");
    PlatRegStorePath(buffer, 5);
    EXPECT_STREQ(buffer, "/etc");
}

TEST_F(PlatRegistry, WriterCreatesTheExportFormat) {
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommVDll", "libtezsim-pcm.so"), 0u);
    ASSERT_EQ(PlatRegWrite("SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "Dir", "C:\\tez \"x\""), 0u);
    EXPECT_EQ(teztest::ReadText(store_),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm]\n"
              "\"CommV\"=\"1\"\n"
              "\"CommVDll\"=\"libtezsim-pcm.so\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\n"
              "\"Dir\"=\"C:\\\\tez \\\"x\\\"\"\n"
              "\n");
    EXPECT_EQ(Read("SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "DIR").second, "C:\\tez \"x\"");
}

TEST_F(PlatRegistry, WriterKeepsLinesItDoesNotUnderstand) {
    const std::string original =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; a comment the installation left\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\TEZ Comm]\n"
        "\"COMMV\"=\"3\"\n"
        "\"Width\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"Odd\" = \"spaced\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Whatever]\n"
        "\"CommV\"=\"9\"\n";
    teztest::WriteText(store_, original);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "commv", "1"), 0u);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "New", "n"), 0u);
    std::string expected = original;
    expected.replace(expected.find("\"COMMV\"=\"3\""), 11, "\"COMMV\"=\"1\"");
    expected.insert(expected.find("\n\n[HKEY_CURRENT_USER") + 1, "\"New\"=\"n\"\n");
    EXPECT_EQ(teztest::ReadText(store_), expected);
    EXPECT_EQ(Read(kDriverKey, "odd").second, "spaced");
}

TEST_F(PlatRegistry, WriterKeepsCrLfLineEnds) {
    teztest::WriteText(store_,
                       "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"x\"=\"1\"\r\n\r\n");
    EXPECT_EQ(Read("SOFTWARE\\A", "x").second, "1");
    ASSERT_EQ(PlatRegWrite("SOFTWARE\\A", "y", "2"), 0u);
    EXPECT_EQ(teztest::ReadText(store_),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"x\"=\"1\"\r\n\"y\"=\"2\"\r\n\r\n");
}

TEST_F(PlatRegistry, WriterRefusesLineBreaks) {
    EXPECT_EQ(PlatRegWrite(kDriverKey, "CommV", "1\n[HKEY_LOCAL_MACHINE\\X]"),
              PLAT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(PlatRegWrite(kDriverKey, "Comm\rV", "1"), PLAT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatRegistry, WriterReplacesTheFileByRename) {
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);
    struct stat before {};
    ASSERT_EQ(stat(store_.c_str(), &before), 0);
    ASSERT_EQ(chmod(store_.c_str(), 0640), 0);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "2"), 0u);
    struct stat after {};
    ASSERT_EQ(stat(store_.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(store_ + ".new"));
}

TEST_F(PlatRegistry, WriterFailsWhenTheStoreDirectoryIsMissing) {
    setenv("TEZ_REGISTRY", dir_.File("missing/registry.reg").c_str(), 1);
    EXPECT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), PLAT_ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatRegistry, DeleteKeyTakesValuesAndSubkeys) {
    const std::string fonts = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\Fonts";
    ASSERT_EQ(PlatRegWrite(fonts.c_str(), "TFONTWIN1", "IBM3270,5.25-150"), 0u);
    ASSERT_EQ(PlatRegWrite((fonts + "\\Sub").c_str(), "x", "y"), 0u);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);

    EXPECT_EQ(PlatRegDeleteKey("software\\norvane\\tez\\currentversion\\comminfo\\FONTS"), 0u);
    EXPECT_EQ(Read(fonts.c_str(), "TFONTWIN1").first, PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read((fonts + "\\Sub").c_str(), "x").first, PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(kDriverKey, "CommV").second, "1");
    EXPECT_EQ(PlatRegDeleteKey(fonts.c_str()), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatRegDeleteKey(""), PLAT_ERROR_INVALID_PARAMETER);
}

TEST_F(PlatRegistry, ParentOfAWrittenKeyExists) {
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);
    EXPECT_EQ(PlatRegDeleteKey("SOFTWARE\\Norvane"), 0u);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatRegistry, DeleteValue) {
    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "EmType", "3270"), 0u);
    EXPECT_EQ(PlatRegDeleteValue(kDriverKey, "COMMV"), 0u);
    EXPECT_EQ(Read(kDriverKey, "CommV").first, PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(kDriverKey, "EmType").second, "3270");
    EXPECT_EQ(PlatRegDeleteValue(kDriverKey, "CommV"), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatRegDeleteValue("SOFTWARE\\Nothing", "CommV"), PLAT_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatRegistry, DuplicateEntriesCollapseOnWrite) {
    teztest::WriteText(store_,
                       "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"x\"=\"1\"\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"x\"=\"2\"\n\n");
    EXPECT_EQ(Read("SOFTWARE\\A", "x").second, "2");  // the later line wins, as on import
    ASSERT_EQ(PlatRegWrite("SOFTWARE\\A", "X", "3"), 0u);
    EXPECT_EQ(Read("SOFTWARE\\A", "x").second, "3");
    EXPECT_EQ(teztest::ReadText(store_),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"x\"=\"3\"\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\n");
}

TEST_F(PlatRegistry, ConcurrentWritersLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kThreads = 3;
    constexpr int kWrites = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<std::thread> workers;
            int failures = 0;
            for (int t = 0; t < kThreads; ++t) {
                workers.emplace_back([&, t] {
                    for (int i = 0; i < kWrites; ++i) {
                        const std::string name = "v" + std::to_string(p) + "_" + std::to_string(t) +
                                                 "_" + std::to_string(i);
                        if (PlatRegWrite(kDriverKey, name.c_str(), name.c_str()) != 0) ++failures;
                    }
                });
            }
            for (auto& w : workers) w.join();
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Readers meanwhile never see a broken file.
    for (int i = 0; i < 50; ++i) {
        const uint32_t code = Read(kDriverKey, "v0_0_0").first;
        EXPECT_TRUE(code == 0 || code == PLAT_ERROR_FILE_NOT_FOUND) << code;
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kWrites; ++i) {
                const std::string name =
                    "v" + std::to_string(p) + "_" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_EQ(Read(kDriverKey, name.c_str()).second, name);
            }
        }
    }
}

// ---------------------------------------------------------------- encodings

std::string Utf16Le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// A store as a registry editor exports it: UTF-16LE with its byte-order mark,
// CR LF line ends, a value outside Latin-1 and one outside the first plane.
const std::u16string kEditorStore =
    u"Windows Registry Editor Version 5.00\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\r\n"
    u"\"Dir\"=\"/opt/tez/Laufzeit \u00c4\"\r\n"
    u"\"Product\"=\"TEZ \u20ac \U0001F600\"\r\n"
    u"\"Bits\"=hex:01,02\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm]\r\n"
    u"\"CommV\"=\"1\"\r\n\r\n";

TEST_F(PlatRegistry, EditorsUtf16StoreIsReadAndWrittenBackInUtf16) {
    teztest::WriteText(store_, Utf16Le(kEditorStore));
    EXPECT_EQ(Read("SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "Dir").second,
              "/opt/tez/Laufzeit \xC3\x84");
    EXPECT_EQ(Read("SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "Product").second,
              "TEZ \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(Read(kDriverKey, "CommV").second, "1");

    ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "5"), 0u);
    ASSERT_EQ(PlatRegWrite(kDriverKey, "Trace", "ON"), 0u);
    std::u16string expected = kEditorStore;
    const std::u16string old = u"\"CommV\"=\"1\"\r\n";
    expected.replace(expected.find(old), old.size(), u"\"CommV\"=\"5\"\r\n\"Trace\"=\"ON\"\r\n");
    EXPECT_EQ(teztest::ReadText(store_), Utf16Le(expected));
    EXPECT_EQ(Read("SOFTWARE\\Norvane\\TEZ\\CurrentVersion", "Product").second,
              "TEZ \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST_F(PlatRegistry, DamagedUtf16AndUtf8MarkSurviveARewrite) {
    struct Case {
        std::string file;
        std::string value;  // of "x" as read
    };
    const Case cases[] = {
        // A lone surrogate in another value, and an odd last byte.
        {Utf16Le(u"[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n\"y\"=\"") + "\x00\xD8" +
             Utf16Le(u"\"\r\n").substr(2) + "Z",
         "1"},
        {"\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"\xC3\xA9\"\n", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        teztest::WriteText(store_, c.file);
        EXPECT_EQ(Read("A", "x").second, c.value);
        ASSERT_EQ(PlatRegWrite("A", "x", c.value.c_str()), 0u);
        EXPECT_EQ(teztest::ReadText(store_), c.file) << "the rewrite changed the file";
    }
}

// ----------------------------------------------------------- writers' locks

TEST_F(PlatRegistry, WritersOfManyStoresLeaveABoundedSetOfLocks) {
    const std::string locks = dir_.File("locks");
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    const char* before = getenv("TEZ_LOCK_DIR");
    const std::string saved = before != nullptr ? before : "";
    setenv("TEZ_LOCK_DIR", locks.c_str(), 1);
    for (int i = 0; i < 60; ++i) {
        setenv("TEZ_REGISTRY", dir_.File("store" + std::to_string(i) + ".reg").c_str(), 1);
        ASSERT_EQ(PlatRegWrite(kDriverKey, "CommV", "1"), 0u);
    }
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(locks)) {
        EXPECT_EQ(entry.path().filename().string().rfind("registry-", 0), 0u) << entry.path();
        ++count;
    }
    if (saved.empty()) unsetenv("TEZ_LOCK_DIR");
    else setenv("TEZ_LOCK_DIR", saved.c_str(), 1);
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 8);
}

// ---------------------------------------------------------- untrusted stores

struct Boxes {
    std::vector<std::string> texts;
    static void Take(void* context, const char* text, const char*, uint32_t) {
        static_cast<Boxes*>(context)->texts.emplace_back(text);
    }
};

struct DistrustCase {
    const char* what;
    mode_t storeMode;
    mode_t folderMode;
    bool otherOwner;     // the store belongs to another user (root only)
    const char* reason;  // in the box; null when the store is trusted
};

void PrintTo(const DistrustCase& c, std::ostream* os) { *os << c.what; }

class PlatRegistryTrust : public PlatRegistry,
                          public ::testing::WithParamInterface<DistrustCase> {};

TEST_P(PlatRegistryTrust, LibraryNameComesOnlyFromAStoreOthersCannotChange) {
    const DistrustCase& c = GetParam();
    if (c.otherOwner && geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const std::string folder = dir_.File("etc");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string store = folder + "/registry.reg";
    setenv("TEZ_REGISTRY", store.c_str(), 1);
    teztest::WriteText(store, kSample);
    ASSERT_EQ(chmod(store.c_str(), c.storeMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    if (c.otherOwner) {
        ASSERT_EQ(chown(store.c_str(), 65534, 65534), 0);
    }

    Boxes boxes;
    PlatSetMsgBoxCapture(&Boxes::Take, &boxes);
    const auto [code, dll] = Read(kDriverKey, "CommVDll");
    const auto [otherCode, commV] = Read(kDriverKey, "CommV");
    PlatSetMsgBoxCapture(nullptr, nullptr);
    chmod(folder.c_str(), 0700);

    EXPECT_EQ(otherCode, 0u);  // other values are read as before
    EXPECT_EQ(commV, "1");
    if (c.reason == nullptr) {
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(dll, "libtezsim-pcm.so");
        EXPECT_TRUE(boxes.texts.empty());
        return;
    }
    EXPECT_EQ(code, PLAT_ERROR_ACCESS_DENIED);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(store), std::string::npos) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("CommVDll"), std::string::npos) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find(c.reason), std::string::npos) << boxes.texts[0];
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PlatRegistryTrust,
    ::testing::Values(DistrustCase{"OwnStore", 0644, 0700, false, nullptr},
                      DistrustCase{"WritableByAll", 0666, 0700, false,
                                   "may be written by other users (mode 0666)"},
                      DistrustCase{"WritableByGroup", 0664, 0700, false, "(mode 0664)"},
                      DistrustCase{"FolderWritableByAll", 0644, 0777, false,
                                   "etc may be written by other users"},
                      DistrustCase{"StickyFolderWritableByAll", 0644, 01777, false, nullptr},
                      DistrustCase{"AnotherUsersStore", 0644, 0755, true, "belongs to user 65534"}),
    [](const auto& param) { return std::string(param.param.what); });

}  // namespace
