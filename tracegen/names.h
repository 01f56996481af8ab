// Names the report prints for API and HLLAPI function numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "internal/trace_format.h"

namespace teztrc {

// The name of API function n (1..90), or nullptr when n has none.  The
// report prints it in a field of TRACE_API_NAME_WIDTH columns.
const char* ApiName(uint32_t n);

// The row of HLLAPI function n in the list of named HLLAPI functions (the
// first row with that number), or nothing when it has no name.
std::optional<std::size_t> HllapiRow(uint32_t n);
const char* HllapiRowName(std::size_t row);

}  // namespace teztrc
