// The text description of a match list that `tezlist build` reads: screens
// with their texts, map fields and form parameters, and user procedures.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "tez/tez.h"

namespace tezlist {

struct ScreenText {
    uint32_t index;  // screen index
    std::string text;
};

struct MapField {
    uint16_t row, col, length;
    uint8_t flags;  // TEZ_MAP_IN, TEZ_MAP_OUT
    bool dataArea;  // written as type "D"
};

struct Screen {
    int line = 0;      // where it is described
    std::string name;  // 1 to 8 characters
    std::string form;  // form-file name, relative to the list's folder
    std::string model = "MOD2";
    uint16_t columns = 80;
    std::vector<ScreenText> texts;
    std::vector<MapField> fields;
    FormParms parms{};  // texts blank, values 0 until set
};

struct Procedure {
    std::string name;
    uint16_t number;
};

struct Description {
    std::vector<Screen> screens;
    std::vector<Procedure> procedures;
};

// Reads a description; returns "" or the first error as "line N: ...".
std::string ParseDescription(std::istream& in, Description& out);

}  // namespace tezlist
