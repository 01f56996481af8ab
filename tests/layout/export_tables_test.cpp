// The export tables of TEZ32 and TEZcom32 against the trace report's list of
// API function numbers: an API function's ordinal is its trace number, decorated names reduce to
// their C names, and no ordinal or name is used twice.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tez/tez.h"
#include "internal/tez_driver.h"

namespace {

// Expands the trace report's own list, so the numbers are not repeated by hand. The map is keyed
// by name: if a name were listed twice, its first row would win.
const std::map<std::string, int>& FunctionNumbers() {
    static const std::map<std::string, int> kNumbers = {
#define TEZ_NUMBER_ROW(number, name) {#name, number},
        TRACE_API_FUNCTIONS(TEZ_NUMBER_ROW)
#undef TEZ_NUMBER_ROW
    };
    return kNumbers;
}

// "_TEZ_CloseTask@8" -> "TEZ_CloseTask"; undecorated names stay as they are.
std::string Undecorated(const std::string& exportName) {
    // The count leaves out the underscore and stops before the '@': in "_TEZ_CloseTask@8" it is at
    // index 14, so 13 characters are taken from index 1. With an underscore but no '@', the rest
    // of the name is returned.
    if (exportName.empty() || exportName[0] != '_') return exportName;
    return exportName.substr(1, exportName.find('@') - 1);
}

// Numbers that name no function of TEZ32.
bool IsProvided(int number) {
    // Among these, 31 to 37 are taken as ordinals by other exports, as
    // FixedOrdinalsOfTheOtherExports checks. A number outside the list counts as provided, even
    // one above 90.
    static const std::set<int> kMissing = {1,  31, 32, 33, 34, 35, 36, 37, 38, 39, 41, 52,
                                           60, 61, 62, 63, 64, 65, 68, 69, 70, 71, 72, 74};
    return kMissing.count(number) == 0;
}

TEST(ExportTables, FunctionNumbersRunFromOneToNinety) {
    std::set<int> seen;
    for (const auto& [name, number] : FunctionNumbers()) seen.insert(number);
    // Must be an ASSERT: on an empty set the begin() and rbegin() below could not be dereferenced.
    // Ninety distinct numbers starting at 1 leave no gap when the last is 90.
    ASSERT_EQ(seen.size(), 90u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), TEZFN_LAST);
}

TEST(ExportTables, Tez32OrdinalsAndNamesAreUnique) {
    std::set<int> ordinals;
    std::set<std::string> names;
    for (const TezExport& e : tez32FunctionExports) {
        EXPECT_NE(e.ordinal, 0) << e.name;
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "ordinal " << e.ordinal;
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
    }
    // Data names go into the same set as the functions, so a name shared between the two tables
    // fails as well. Their ordinals are not compared.
    for (const TezExport& e : tez32DataExports) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

TEST(ExportTables, DecoratedNamesReduceToTheirCNames) {
    for (const TezExport& e : tez32FunctionExports)
        EXPECT_EQ(Undecorated(e.exportName), e.name) << e.exportName;
}

TEST(ExportTables, ApiFunctionOrdinalIsItsTraceNumber) {
    for (const TezExport& e : tez32FunctionExports) {
        const auto it = FunctionNumbers().find(e.name);
        // Exports outside the trace list are skipped here; several of them have their ordinals
        // pinned in FixedOrdinalsOfTheOtherExports.
        if (it != FunctionNumbers().end()) {
            EXPECT_EQ(e.ordinal, it->second) << e.name;
        }
    }
}

// Works in both directions: a provided function has to be exported, and one listed in kMissing
// must not be. Exporting such a function means taking its number out of kMissing.
TEST(ExportTables, EveryProvidedNumberedFunctionIsExported) {
    std::set<std::string> exported;
    for (const TezExport& e : tez32FunctionExports) exported.insert(e.name);
    for (const auto& [name, number] : FunctionNumbers())
        EXPECT_EQ(exported.count(name), IsProvided(number) ? 1u : 0u) << name << " " << number;
}

TEST(ExportTables, FixedOrdinalsOfTheOtherExports) {
    // Keyed by the exported name, decoration included. Looking up an absent name yields 0, which
    // matches no expected ordinal and so fails.
    std::map<std::string, int> byName;
    for (const TezExport& e : tez32FunctionExports) byName[e.exportName] = e.ordinal;
    EXPECT_EQ(byName["_Init_Low_Level_DLL@0"], 31);
    EXPECT_EQ(byName["_Internal_SessionDeallocate@8"], 32);
    EXPECT_EQ(byName["_StreamCopy@28"], 33);
    EXPECT_EQ(byName["_TEZ_CloseTask@8"], 34);
    EXPECT_EQ(byName["_TEZ_FindCS2Lit@24"], 35);
    EXPECT_EQ(byName["_TEZ_PsGetindex@12"], 36);
    EXPECT_EQ(byName["_TEZ_PsGetrowcol@16"], 37);
    EXPECT_EQ(byName["MsgBox"], 91);
}

TEST(ExportTables, DriverImportsOnlyTwoByOrdinal) {
    std::set<std::string> names;
    std::map<int, std::string> byOrdinal;
    for (const TezExport& e : tezcom32FunctionExports) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        // Ordinal 0 marks an entry without a fixed ordinal. Comparing the whole map afterwards
        // catches an extra ordinal as well as a lost or changed one.
        if (e.ordinal != 0) byOrdinal[e.ordinal] = e.name;
    }
    const std::map<int, std::string> expected = {{1, "COMM_GetVerType"}, {3, "COMM_TraceInit"}};
    EXPECT_EQ(byOrdinal, expected);
}

}  // namespace
