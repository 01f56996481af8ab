// Fuzz target: the readers of match-list, form and procedure files.  The
// input is loaded as a match list with every table and procedure block and
// run through every lookup, and read as a form file.  Seeds: lists of each
// version, one with its table tail made by the updater from two form
// files, and one with a procedure index.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "list_exercise.h"

namespace {

std::string Word16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Word32(uint32_t v) {
    return Word16(static_cast<uint16_t>(v)) + Word16(static_cast<uint16_t>(v >> 16));
}

// Header and two entry lines; version 2 by index, else by row and column.
std::string TextPart(const std::string& version, const std::string& formA,
                     const std::string& formB) {
    const bool byIndex = version == "V02";
    const std::string slotA = byIndex ? "0000105LOGON" : "0100105LOGON";
    const std::string slotB = byIndex ? "0008106USERID" : "0200106USERID";
    const std::string rest = std::string(6 * 7, '0');
    auto line = [&](const std::string& form, const char* name) {
        const std::string n = std::to_string(form.size());
        return std::string(n.size() < 2 ? "0" : "") + n + form + name + slotA + slotB + rest +
               "\r\n";
    };
    return "002 " + (version.empty() ? std::string("   ") : version) + "    \r\n" +
           line(formA, "LOGON   ") + line(formB, "MENU    ");
}

// A trailer of versions 1 and above.
std::string Trailer(uint32_t procIndex, uint16_t indexSize, uint32_t procData, uint16_t dataSize,
                    uint32_t table2, uint32_t table2Size, uint32_t table1, uint32_t table1Size,
                    uint32_t text) {
    return Word32(procIndex) + Word16(indexSize) + Word32(procData) + Word16(dataSize) +
           Word32(table2) + Word32(table2Size) + Word32(table1) + Word32(table1Size) + Word32(text);
}

// A form file with a map of three entries and form parameters, written
// through the library's form calls.
void WriteForm(const std::string& path) {
    teztest::WriteFile(path, "MOD2" + std::string(1972, ' '));
    const uint32_t file = PlatFileOpen(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, 0,
                                       PLAT_OPEN_EXISTING, 0);
    TEZVB_AddMapEntry(file, 'C', 3, 80, 0, 0);
    TEZVB_AddMapEntry(file, 'F', 2, 8, 8, TEZ_MAP_IN | TEZ_MAP_OUT);
    TEZVB_AddMapEntry(file, 'D', 3, 1, 20, TEZ_MAP_IN);
    TEZVB_AddMapEntry(file, 'F', 4, 1, 5, 0);
    FormParms parms;
    std::memset(&parms, ' ', sizeof parms);
    std::memcpy(parms.Text1, "ABC", 3);
    TEZQF_AddFormParms(file, &parms);
    PlatFileClose(file);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

teztest::Seeds Seeds() {
    const std::string a = teztest::ScratchPath("a.frm"), b = teztest::ScratchPath("b.frm");
    WriteForm(a);
    WriteForm(b);
    const std::string updated = teztest::ScratchPath("seed.lst");
    teztest::WriteFile(updated, TextPart("V02", a, b));
    TEZVB_UpdateList(updated.c_str());

    const std::string text = TextPart("V02", "a.frm", "b.frm");
    const auto textSize = static_cast<uint32_t>(text.size());
    // Procedures PAY01 (12) and PAY08 (18) share bucket 3 of 7.
    const std::string index = Word16(7) + Word16(2) + std::string(8, '\0') + Word16(1) + Word16(8) +
                              std::string(16, '\0') + Word16(9) + Word16(0);
    const std::string data =
        std::string(1, '\0') + Word16(12) + "\x05PAY01" + Word16(18) + "\x05PAY08";
    const auto indexAt = textSize, dataAt = textSize + static_cast<uint32_t>(index.size());
    const std::string procedures =
        text + index + data +
        Trailer(indexAt, static_cast<uint16_t>(index.size()), dataAt,
                static_cast<uint16_t>(data.size()), 0, 0, 0, 0, textSize);
    const std::string v0 = TextPart("", "a.frm", "b.frm");
    return {"",
            text + Trailer(0, 0, 0, 0, 0, 0, 0, 0, textSize),
            v0 + Word32(0) + Word32(static_cast<uint32_t>(v0.size())),
            ReadAll(updated),
            procedures,
            ReadAll(a)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    teztest::WriteSeedsIfAsked(Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = teztest::ScratchPath("input.lst");
    teztest::WriteFile(path, teztest::Input(data, size));
    uint32_t list = 0;
    const int16_t entries = TEZ_LoadMatchList(path.c_str(), &list, TEZ_LIST_PROCEDURES);
    if (list != 0) {
        teztest::ExerciseList(list, static_cast<uint16_t>(entries > 0 ? entries : 0));
        TEZ_FindUserProc("PAY01");
        TEZ_UnLoadMatchList(&list);
    }
    const uint32_t form =
        PlatFileOpen(path.c_str(), PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (form != PLAT_INVALID_FILE) {
        FormParms parms;
        TEZQF_GetFormParms(form, &parms);
        PlatFileClose(form);
    }
    return 0;
}
