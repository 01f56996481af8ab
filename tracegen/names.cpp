// Names the report prints for API and HLLAPI function numbers.
#include "names.h"

#include <array>

namespace teztrc {
namespace {

// Turns function numbers into names through two tables built from the macro lists. API names are
// indexed directly by number, and gaps stay nullptr; HLLAPI names are searched row by row, so the
// first of several equal numbers wins.
constexpr std::array<const char*, TRACE_API_FUNC_MAX + 1> kApiNames = [] {
    std::array<const char*, TRACE_API_FUNC_MAX + 1> names{};
#define TEZ_API_NAME(number, name) names[number] = #name;
    TRACE_API_FUNCTIONS(TEZ_API_NAME)
#undef TEZ_API_NAME
    return names;
}();

struct HllapiName {
    uint32_t number;
    const char* name;
};

constexpr HllapiName kHllapiNames[] = {
#define TEZ_HLLAPI_NAME(number, name) {number, name},
    TRACE_HLLAPI_FUNCTIONS(TEZ_HLLAPI_NAME)
#undef TEZ_HLLAPI_NAME
};
static_assert(std::size(kHllapiNames) == TRACE_HLLAPI_NAME_COUNT);

}  // namespace

const char* ApiName(uint32_t n) { return n < kApiNames.size() ? kApiNames[n] : nullptr; }

std::optional<std::size_t> HllapiRow(uint32_t n) {
    for (std::size_t row = 0; row < std::size(kHllapiNames); ++row) {
        if (kHllapiNames[row].number == n) return row;
    }
    return std::nullopt;
}

// The row is not checked here; it must come from HllapiRow or lie below TRACE_HLLAPI_NAME_COUNT.
const char* HllapiRowName(std::size_t row) { return kHllapiNames[row].name; }

}  // namespace teztrc
