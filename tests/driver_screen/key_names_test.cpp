// The key table's other users held to it: the Python binding's Key enum
// names every code with the table's name, and no code the table lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tez/tez.h"

namespace {

struct KeyLine {
    const char* name;
    const char* mnemonic;
};

// code -> name and mnemonic, straight from the public table.
std::map<int, KeyLine> TableKeys() {
    std::map<int, KeyLine> keys;
#define TEZ_KEY_ROW(code, name, mnemonic, attention, whenLocked) keys[code] = {#name, mnemonic};
    TEZ_KEY_TABLE(TEZ_KEY_ROW)
#undef TEZ_KEY_ROW
    return keys;
}

// The members "NAME = value" of the Key class in the binding's source.
std::map<int, std::string> PythonKeys(const char* path) {
    std::ifstream in(path);
    std::map<int, std::string> keys;
    const std::regex member(R"(^\s+([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\b)");
    bool inKey = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("class ", 0) == 0) inKey = line.rfind("class Key(", 0) == 0;
        std::smatch m;
        if (inKey && std::regex_search(line, m, member)) {
            const int code = std::stoi(m[2]);
            EXPECT_EQ(keys.count(code), 0u) << "code " << code << " named twice";
            keys[code] = m[1];
        }
    }
    return keys;
}

TEST(KeyNames, PythonEnumNamesEveryCodeAsTheTableDoes) {
    const std::map<int, KeyLine> table = TableKeys();
    const std::map<int, std::string> python = PythonKeys(TEZ_PYTHON_KEYS);
    ASSERT_FALSE(python.empty()) << "no Key members read from " << TEZ_PYTHON_KEYS;
    EXPECT_EQ(python.size(), table.size());
    for (const auto& [code, line] : table) {
        auto it = python.find(code);
        if (it == python.end()) {
            ADD_FAILURE() << "Key lacks code " << code << " (" << line.name << ")";
            continue;
        }
        EXPECT_EQ(it->second, line.name) << "code " << code;
    }
    for (const auto& [code, name] : python)
        EXPECT_EQ(table.count(code), 1u) << "Key." << name << " = " << code << " is no table code";
}

TEST(KeyNames, PublicNamesAreTheCodesTheDocumentationGives) {
    EXPECT_EQ(TEZ_K_ENTER, 13);
    EXPECT_EQ(TEZ_K_CLEAR, 6);
    EXPECT_EQ(TEZ_K_PA1, 24);
    EXPECT_EQ(TEZ_K_PF1, 27);
    EXPECT_EQ(TEZ_K_PF3, 44);
    EXPECT_EQ(TEZ_K_PF24, 43);
    EXPECT_EQ(TEZ_K_RESET, 52);
    EXPECT_EQ(TEZ_K_COUNT, 62);
    EXPECT_STREQ(TableKeys().at(TEZ_K_RESET).mnemonic, "@R");
}

}  // namespace
