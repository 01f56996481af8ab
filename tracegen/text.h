// The text pieces of the trace report that do not depend on translation
// state: the dated heading, data blocks and hex dumps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tez/platform.h"

namespace teztrc {

// printf into a string; the result holds every byte formatted, zero bytes
// from %c included.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends v in decimal, right-aligned in at least `width` characters filled
// with `fill`, as printf's %*d (fill ' ') and %0*d (fill '0') do.  The
// report's per-record lines use it instead of Format: it is their cost.
void AppendDecimal(std::string& out, long long v, int width = 0, char fill = ' ');

// Appends text left-aligned in at least `width` characters (printf's %-*s).
void AppendLeft(std::string& out, std::string_view text, std::size_t width);

// "Trace Output dated: ..." for the trace file's creation time.
std::string DatedHeading(const PlatTime& time);

// A record's data as text lines of 80 characters, zero bytes shown as 0xFA.
std::string DataBlock(std::span<const uint8_t> data);

// 16 bytes a line in hex and as characters, 73 bytes a line.
std::string HexDump(std::span<const uint8_t> data);

// The two dumps of the status line returned by Copy OIA.
std::string StatusLineDump(std::span<const uint8_t> data);

}  // namespace teztrc
