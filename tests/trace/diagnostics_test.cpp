// The driver's diagnostics text: the path line, the blocks of the two
// libraries as loaded, and the exact size rule.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>

#include "trace_fixture.h"

namespace teztest {
namespace {

using TraceDiagnostics = TraceFixture;

std::string ModulePath(const void* address) {
    Dl_info info{};
    EXPECT_NE(dladdr(address, &info), 0);
    char resolved[PATH_MAX];
    EXPECT_NE(realpath(info.dli_fname, resolved), nullptr);
    return resolved;
}

// A text of the shape: 'U' upper-case letter, 'l' lower-case letter, '#'
// digit, '?' digit or blank, 'x' 'a' or 'p'; other characters stand for
// themselves.
bool HasShape(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = shape[i] == 'U'   ? std::isupper(static_cast<unsigned char>(c)) != 0
                        : shape[i] == 'l' ? std::islower(static_cast<unsigned char>(c)) != 0
                        : shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                        : shape[i] == '?' ? c == ' ' || std::isdigit(static_cast<unsigned char>(c))
                        : shape[i] == 'x' ? c == 'a' || c == 'p'
                                          : c == shape[i];
        if (!ok) return false;
    }
    return true;
}

// Checks the block of one library at `at` and moves past it:
// "NAME:\r\n   Last Modified on Www Mmm dd, yyyy at hh:mmam; Size n; path\r\n".
void ExpectBlock(const std::string& text, size_t& at, const char* name, const std::string& path) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const std::string head = std::string(name) + ":\r\n   Last Modified on ";
    ASSERT_EQ(text.compare(at, head.size(), head), 0) << text.substr(at);
    at += head.size();
    EXPECT_TRUE(HasShape(text.substr(at, 27), "Ull Ull ?#, #### at ##:##xm"))
        << text.substr(at, 27);
    at += 27;
    const std::string tail = "; Size " + std::to_string(st.st_size) + "; " + path + "\r\n";
    ASSERT_EQ(text.compare(at, tail.size(), tail), 0) << text.substr(at);
    at += tail.size();
}

TEST_F(TraceDiagnostics, NamesThePathAndBothLibraries) {
    setenv("PATH", "/usr/bin:/bin", 1);
    const std::string text = DiagnosticsText();
    const std::string tez32 = ModulePath(reinterpret_cast<const void*>(&TEZ_Trace));
    const std::string tezcom32 = ModulePath(reinterpret_cast<const void*>(&COMM_DetailedInfo));
    const std::string pathLine = "Current Path: \r\n    /usr/bin:/bin\r\n";
    ASSERT_EQ(text.rfind(pathLine, 0), 0u) << text;
    size_t at = pathLine.size();
    ExpectBlock(text, at, "TEZ32", tez32);
    ExpectBlock(text, at, "TEZCOM32", tezcom32);
    EXPECT_EQ(at, text.size());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TraceDiagnostics, UnsetPathIsUnavailable) {
    unsetenv("PATH");
    EXPECT_EQ(DiagnosticsText().rfind("Current Path: Unavailable\r\nTEZ32:\r\n", 0), 0u);
}

TEST_F(TraceDiagnostics, LongPathIsCut) {
    const std::string path(5000, 'p');
    setenv("PATH", path.c_str(), 1);
    char buffer[4000];
    const int16_t n = COMM_DetailedInfo(buffer, sizeof buffer);
    const std::string text(buffer, static_cast<size_t>(n));
    EXPECT_EQ(text.rfind("Current Path: \r\n    " + std::string(512, 'p') + "\r\nTEZ32:\r\n", 0),
              0u);
    EXPECT_NE(text.find("TEZCOM32:\r\n"), std::string::npos);
    EXPECT_LT(n, 1200);
}

TEST_F(TraceDiagnostics, ShortBufferGetsNoTerminatingZero) {
    const std::string full = DiagnosticsText();
    char buffer[60];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(COMM_DetailedInfo(buffer, 50), 50);
    EXPECT_EQ(std::string(buffer, 50), full.substr(0, 50));
    EXPECT_EQ(buffer[50], 'x');
}

TEST_F(TraceDiagnostics, LongBufferIsZeroFilled) {
    const std::string full = DiagnosticsText();
    std::vector<char> buffer(3000, 'x');
    const int16_t n = COMM_DetailedInfo(buffer.data(), 2999);
    EXPECT_EQ(static_cast<size_t>(n), full.size());
    EXPECT_EQ(std::string(buffer.data(), full.size()), full);
    for (size_t i = full.size(); i < 2999; ++i) ASSERT_EQ(buffer[i], '\0') << i;
    EXPECT_EQ(buffer[2999], 'x');
}

TEST_F(TraceDiagnostics, ZeroSizeWritesNothing) {
    char c = 'x';
    EXPECT_EQ(COMM_DetailedInfo(&c, 0), 0);
    EXPECT_EQ(c, 'x');
}

}  // namespace
}  // namespace teztest
