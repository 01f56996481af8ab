// libtezplatform.so exports exactly the functions its headers declare (the
// public one and the test hooks).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "helpers.h"

namespace {

// Collects the names by scanning the header text, so a name followed by a parenthesis counts even
// inside a comment. The set drops repeats. TEZ_SOURCE_DIR must be set.
std::set<std::string> DeclaredFunctions() {
    const std::string include = std::string(std::getenv("TEZ_SOURCE_DIR")) + "/include/";
    const std::string header = teztest::ReadText(include + "tez/platform.h") +
                               teztest::ReadText(include + "internal/platform_hooks.h");
    std::set<std::string> names;
    // Group 1 holds the bare name: "PlatFileOpen (" gives "PlatFileOpen".
    const std::regex declaration(R"(\b(Plat[A-Za-z0-9]+)\s*\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

std::string Library() { return std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libtezplatform.so"; }

TEST(PlatExports, EveryDeclaredFunctionIsExported) {
    const auto names = DeclaredFunctions();
    // Guards against a scan that matched little or nothing, which would let the loop below pass
    // without checking much.
    ASSERT_GT(names.size(), 70u);
    // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency
    // fails here and not at a later call.
    void* lib = dlopen(Library().c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const auto& name : names) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    dlclose(lib);
}

TEST(PlatExports, NothingElseIsExported) {
    const auto names = DeclaredFunctions();
    FILE* nm = popen(("nm -D --defined-only " + Library() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    int count = 0;
    while (fgets(line, sizeof line, nm) != nullptr) {
        std::string symbol = line;
        // The name is the last field of an nm line, as in "address T PlatFileOpen\n"; the next
        // line cuts the line end that fgets keeps.
        symbol = symbol.substr(symbol.find_last_of(' ') + 1);
        symbol.erase(symbol.find_last_not_of("\r\n") + 1);
        EXPECT_TRUE(names.contains(symbol)) << "unexpected export " << symbol;
        ++count;
    }
    // popen succeeds once the shell starts, so a missing nm shows only in the exit status or in
    // the lack of output.
    if (pclose(nm) != 0 || count == 0) GTEST_SKIP() << "nm is not available";
}

}  // namespace
