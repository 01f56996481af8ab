// The text pieces of the trace report that need no translation state: the
// dated heading, data blocks and hex dumps.
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace teztrc {
namespace {

constexpr std::size_t kDataLine = 80;      // characters of a data block line
constexpr std::size_t kDataSameLine = 72;  // longest block that follows "Data"
constexpr char kDataMark = '\x11';         // ends a data block's short last line
constexpr char kNullShown = '\xFA';        // how a zero byte is printed

constexpr std::size_t kDumpBytes = 16;  // bytes of a hex dump line
constexpr std::size_t kDumpWidth = 72;  // characters before the line break
constexpr std::size_t kDumpHexColumn = 6;
constexpr std::size_t kDumpMarkColumn = 29;  // the blank after the 8th byte
constexpr std::size_t kDumpCharColumn = 56;
// The offset is compared after each 16-byte line, so this has to be a multiple of kDumpBytes for
// the equality to be met. The printed offsets run from 00 to e0 and then start at 00 again, which
// keeps them at two hex digits.
constexpr unsigned kDumpOffsetWrap = 240;

// Status-line image and group indicators in Copy OIA data.
constexpr std::size_t kOiaImageBytes = 80;
// The image takes bytes 0 to 79, so byte 80 lies between the two areas and appears in neither
// dump.
constexpr std::size_t kOiaGroupOffset = 81;
constexpr std::size_t kOiaGroupBytes = 23;

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::span<const uint8_t> Part(std::span<const uint8_t> data, std::size_t offset,
                              std::size_t count) {
    // An offset at or past the end gives an empty span; this also keeps the subtraction below from
    // wrapping around.
    if (offset >= data.size()) return {};
    return data.subspan(offset, std::min(count, data.size() - offset));
}

}  // namespace

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up args, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The extra byte takes the terminator that vsnprintf writes, and pop_back drops it again. A
    // negative length, the sign of a formatting error, counts as 0 and leads to an empty string.
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

void AppendDecimal(std::string& out, long long v, int width, char fill) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    const auto n = static_cast<int>(end - digits);
    if (n < width) {
        // Zero fill goes after the sign, as printf puts it.
        if (fill == '0' && v < 0) {
            out += '-';
            out.append(static_cast<std::size_t>(width - n), '0');
            out.append(digits + 1, end);
            return;
        }
        out.append(static_cast<std::size_t>(width - n), fill);
    }
    out.append(digits, end);
}

void AppendLeft(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    // Text longer than width is kept whole, never cut.
    if (text.size() < width) out.append(width - text.size(), ' ');
}

std::string DatedHeading(const PlatTime& time) {
    const char* day = time.dayOfWeek < 7 ? kDayNames[time.dayOfWeek] : "???";
    const char* month = time.month >= 1 && time.month <= 12 ? kMonthNames[time.month - 1] : "???";
    // Hours 13 to 23 become 1 to 11, while 0 and 12 stay as they are.
    const int hour = time.hour > 12 ? time.hour - 12 : time.hour;
    return Format("Trace Output dated: %3s %3s %02d, %4d at %2d:%2d:%2d\n", day, month, time.day,
                  time.year, hour, time.minute, time.second);
}

std::string DataBlock(std::span<const uint8_t> data) {
    // Up to 72 bytes start right behind the heading and fit on that one line; longer data starts
    // on a line of its own.
    std::string text = data.size() > kDataSameLine ? "\n   Data\x19\n" : "\n   Data\x10";
    for (std::size_t start = 0; start < data.size(); start += kDataLine) {
        const auto line = Part(data, start, kDataLine);
        for (const uint8_t byte : line) text += byte ? static_cast<char>(byte) : kNullShown;
        // Only a line under 80 bytes gets the mark: 100 bytes give a full line without it and a
        // line of 20 with it, while 160 bytes give no mark at all.
        if (line.size() < kDataLine) text += kDataMark;
        text += '\n';
    }
    return text;
}

std::string HexDump(std::span<const uint8_t> data) {
    std::string text;
    unsigned offset = 0;
    for (std::size_t start = 0; start < data.size(); start += kDumpBytes) {
        const auto bytes = Part(data, start, kDumpBytes);
        // Starting from blanks keeps the columns of a short last line in place. Each replacement
        // below puts in as many characters as it takes out, so the line stays 72 long.
        std::string line(kDumpWidth, ' ');
        line.replace(0, 4, Format(":%.2x:", offset));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            line.replace(kDumpHexColumn + 3 * i, 2, Format("%.2x", bytes[i]));
            line[kDumpCharColumn + i] = bytes[i] >= 0x20 ? static_cast<char>(bytes[i]) : '.';
        }
        // Byte 7 ends in column 28 and byte 8 starts in column 30, so the dash falls between them,
        // and only when there is a ninth byte.
        if (bytes.size() > 8) line[kDumpMarkColumn] = '-';
        text += line;
        text += '\n';
        offset += kDumpBytes;
        if (offset == kDumpOffsetWrap) offset = 0;
    }
    return text;
}

std::string StatusLineDump(std::span<const uint8_t> data) {
    // Short data is dumped as far as it goes; with 81 bytes or fewer the second heading stands
    // without lines.
    return "\n   OIA Data area (Status line Image)\n" + HexDump(Part(data, 0, kOiaImageBytes)) +
           "\n   OIA Group Indicators HEX Dump\n" +
           HexDump(Part(data, kOiaGroupOffset, kOiaGroupBytes));
}

}  // namespace teztrc
