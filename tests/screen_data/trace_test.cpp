// The API trace records of the data, field, map and CS2 calls: each call's
// own number with the session letter, and the records of the calls it
// makes (the cursor for row 0, the field calls of a map).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../trace/trace_reader.h"
#include "fixture.h"

namespace {

using Records = std::vector<std::string>;

// The input fields have their attribute bytes at 86 and 102; the label text NAME stands at 82 to
// 85, which the data area of the map below reads.
constexpr const char* kForm = R"(
screen form
|]TITLE
|]NAME[SMITH     ]CODE[     ]
end
)";

// Runs a single call between starting and stopping the API trace and reduces the file to short
// strings, so that a case can state exactly which records a call leaves, nested ones included.
class CallTrace : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return kForm; }
    std::string FirstScreen() const override { return "form"; }

    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the environment is used.
        if (HasFatalFailure()) return;
        Env().SetProductValue("Dir", Env().Dir());
        // Must be set before Traced starts the trace, and must name the same file that Traced
        // reads back.
        Env().SetCommValue("TraceDir", Env().Path("trace.out"));
    }
    void TearDown() override {
        // Stops the trace before the base class takes the session and environment down, even if a
        // test ended with tracing still on.
        TEZ_Trace(2);
        ScreenTest::TearDown();
    }

    // "number:letter" of each API record the call wrote.
    Records Traced(const std::function<void(int16_t)>& call) {
        const int16_t r = TEZ_Trace(1);
        // A partial start is accepted as well, since the records compared here are those of the
        // API calls.
        EXPECT_TRUE(r == TEZ_OK || r == TEZ_TRACE_PARTIAL) << r;
        // Counted after the start, so that records already in the file, including any written by
        // starting the trace itself, are left out of the result.
        const size_t skip = teztest::TraceFile::Read(Env().Path("trace.out")).Api().size();
        call(handle_);
        TEZ_Trace(2);
        const auto api = teztest::TraceFile::Read(Env().Path("trace.out")).Api();
        // The loop below compares k + 1 with the size instead of subtracting 1 from it, because an
        // unsigned size of 0 would wrap round to a huge number.
        Records out;
        // The last record is the one of stopping the trace.
        for (size_t k = skip; k + 1 < api.size(); ++k)
            out.push_back(std::to_string(api[k].h.FuncNo) + ":" + api[k].h.Tag);
        return out;
    }
};

struct TraceCase {
    const char* name;
    std::function<void(int16_t)> call;
    // Expected records in file order, with the outer call ahead of the calls it makes, as in 20
    // followed by 8 for a put at the cursor.
    Records records;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class CallTraceCases : public CallTrace, public ::testing::WithParamInterface<TraceCase> {};

// The whole list is compared, so one record too many fails just like a missing one. The results of
// the calls themselves are not looked at.
TEST_P(CallTraceCases, WritesTheRecords) { EXPECT_EQ(Traced(GetParam().call), GetParam().records); }

char g_buffer[64];
// Shared by the cases and passed by address, so each case that uses it sets it right before its
// call and does not depend on what an earlier one left.
uint16_t g_length = 0;

// A map of the input field at 86 (map in and out) and a data area at 82.
std::vector<uint8_t> MapBytes() {
    const uint16_t count = 2;
    // The first entry names the attribute byte at 86 and covers ten characters, the second starts
    // on the text at 82 and covers four. Together they make the 14 bytes that the map calls pass
    // as length.
    const MapEntry entries[2] = {{86, 0, TEZ_MAP_IN | TEZ_MAP_OUT, 10},
                                 {82, 0, TEZ_MAP_IN | TEZ_MAP_DATA_AREA, 4}};
    // The entries follow the two-byte count directly. They are copied bytewise because offset 2
    // need not be suitably aligned for a MapEntry.
    std::vector<uint8_t> bytes(2 + sizeof entries);
    std::memcpy(bytes.data(), &count, 2);
    std::memcpy(bytes.data() + 2, entries, sizeof entries);
    return bytes;
}

ScreenMap* TheMap() {
    // Static so that the returned pointer outlives the function. Each call fills it anew, so a
    // case gets an unchanged map, but a pointer from an earlier call must no longer be used.
    static std::vector<uint8_t> bytes;
    bytes = MapBytes();
    return reinterpret_cast<ScreenMap*>(bytes.data());
}

// Mapin writes its own 42, then 23 for the field entry and 21 for the data area. Mapout writes 43
// and a single 22, because the entry at 82 has no TEZ_MAP_OUT flag. A plain map check with option
// 0 is recorded under 42, the number of Mapin.
INSTANTIATE_TEST_SUITE_P(
    Calls, CallTraceCases,
    ::testing::Values(TraceCase{"PutData",
                                [](int16_t h) {
                                    g_length = 2;
                                    TEZ_PsPutData(h, 2, 7, "AB", &g_length, 0);
                                },
                                {"20:A"}},
                      TraceCase{"PutDataAtTheCursor",
                                [](int16_t h) {
                                    g_length = 2;
                                    // Row 0 makes the put ask for the cursor, and that inner call
                                    // adds record 8 after the 20.
                                    TEZ_PsPutData(h, 0, 0, "AB", &g_length, 0);
                                },
                                {"20:A", "8:A"}},
                      TraceCase{"GetData",
                                [](int16_t h) {
                                    g_length = 4;
                                    TEZ_PsGetData(h, 2, 7, g_buffer, &g_length, 0, ' ');
                                },
                                {"21:A"}},
                      TraceCase{"PutStream",
                                [](int16_t h) {
                                    g_length = 3;
                                    TEZ_PsPutStream(h, 2, 7, "A;B", &g_length, 0, ';');
                                },
                                {"19:A"}},
                      TraceCase{"StreamCopyIsNotTraced",
                                [](int16_t) {
                                    uint16_t p = 0;
                                    // Works on buffers alone and takes no session handle; it must
                                    // leave no record.
                                    StreamCopy(g_buffer, 4, "AB", 2, &p, ';', -1);
                                },
                                {}},
                      TraceCase{"PutField",
                                [](int16_t h) {
                                    g_length = 2;
                                    TEZ_PsPutField(h, 2, 7, "AB", &g_length, 0);
                                },
                                {"22:A"}},
                      TraceCase{"GetField",
                                [](int16_t h) {
                                    g_length = 10;
                                    TEZ_PsGetField(h, 2, 7, g_buffer, &g_length, 0);
                                },
                                {"23:A"}},
                      TraceCase{"FieldCount",
                                [](int16_t h) {
                                    uint16_t n = 0;
                                    TEZ_PsGetFieldCount(h, &n);
                                },
                                {"24:A"}},
                      TraceCase{"FieldInfo",
                                [](int16_t h) {
                                    FieldEntry e{};
                                    TEZ_PsGetFieldInfo(h, 2, 7, &e);
                                },
                                {"27:A"}},
                      TraceCase{"Verify", [](int16_t h) { TEZ_PsVerify(h); }, {"50:A"}},
                      TraceCase{"CheckMapAsMapIn",
                                [](int16_t h) {
                                    uint16_t n = 0;
                                    TEZ_PsCheckMap(h, TheMap(), &n, 0);
                                },
                                {"42:A"}},
                      TraceCase{"MapinWithItsFieldCalls",
                                [](int16_t h) {
                                    g_length = 14;
                                    TEZ_PsMapin(h, TheMap(), g_buffer, &g_length, 0);
                                },
                                {"42:A", "23:A", "21:A"}},
                      TraceCase{"MapoutWithItsFieldCall",
                                [](int16_t h) {
                                    g_length = 14;
                                    TEZ_PsMapout(h, TheMap(), "ABCDEFGHIJKLMN", &g_length, 0);
                                },
                                {"43:A", "22:A"}},
                      TraceCase{"GetMap",
                                [](int16_t h) {
                                    uint16_t n = 0;
                                    uint32_t b = 0;
                                    TEZ_PsGetMap(h, &n, &b);
                                    // The block that GetMap handed out through b belongs to the
                                    // caller. It is freed while the trace still runs and must add
                                    // no record.
                                    PlatMemFree(b);
                                },
                                {"25:A"}},
                      TraceCase{"BuildPsMapStructureIsNotTraced",
                                [](int16_t) { TEZ_BuildPsMapStructure(0, 0, 0, 0, 0); },
                                {}},
                      TraceCase{
                          "SetCS2Prefix", [](int16_t h) { TEZ_SetCS2Prefix(h, "ABC"); }, {"66:A"}},
                      TraceCase{"ReSetCS2", [](int16_t h) { TEZ_ReSetCS2(h); }, {"67:A"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
