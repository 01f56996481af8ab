// The report's name lists, and the library's one export.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/trace_format.h"

namespace {

// The first two tests expand the name list macros into containers and check numbers, spelling and
// order; the last runs nm on the built library and compares its exported symbols.
TEST(FunctionNames, ApiListNamesEveryNumberOnceInItsField) {
    std::map<int, std::string> names;
// emplace refuses a number already present, so a duplicate fails here with its number.
#define TEZ_REPORT_NAME(number, name) EXPECT_TRUE(names.emplace(number, #name).second) << number;
    TRACE_API_FUNCTIONS(TEZ_REPORT_NAME)
#undef TEZ_REPORT_NAME
    ASSERT_EQ(names.size(), TRACE_API_FUNC_MAX);
    EXPECT_EQ(names.begin()->first, 1);
    EXPECT_EQ(names.rbegin()->first, 90);
    for (const auto& [number, name] : names) EXPECT_LE(name.size(), TRACE_API_NAME_WIDTH);
    EXPECT_EQ(names[62], "TEZ_SoftwareDistributio");
    EXPECT_EQ(names[73], "GetandVerify_Session");
}

TEST(FunctionNames, HllapiListHasItsRowsInOrder) {
    std::vector<std::pair<int, std::string>> rows;
// A vector keeps the order of the list, which is not numeric: 7 stands before 6.
#define TEZ_HLLAPI_ROW(number, name) rows.emplace_back(number, name);
    TRACE_HLLAPI_FUNCTIONS(TEZ_HLLAPI_ROW)
#undef TEZ_HLLAPI_ROW
    ASSERT_EQ(rows.size(), TRACE_HLLAPI_NAME_COUNT);
    EXPECT_EQ(rows[5], std::make_pair(7, std::string("Query Cursor")));
    EXPECT_EQ(rows[6], std::make_pair(6, std::string("Search Presentation Space")));
    // The trailing space is part of the name.
    EXPECT_EQ(rows[15], std::make_pair(16, std::string("WS Mgmt (Rab) ")));
    EXPECT_EQ(rows.back(), std::make_pair(1002, std::string("Get Session HWND")));
}

TEST(Exports, LibraryExportsTezXlateTraceOnly) {
    const std::string library = std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libteztrc32.so";
    // Errors of nm join the output, so they show up in the comparison.
    FILE* nm = popen(("nm -D --defined-only " + library + " 2>&1").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::string symbols;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string symbol(line);
        // Keeps what follows the last space, the symbol name with the newline that fgets leaves.
        symbol = symbol.substr(symbol.find_last_of(' ') + 1);
        symbols += symbol;
    }
    EXPECT_EQ(pclose(nm), 0);
    EXPECT_EQ(symbols, "TEZ_Xlate_Trace\n");
}

}  // namespace
