// The buffer searches (TEZ_BuffScan, TEZ_ScanExtended) against a plain,
// byte-by-byte reading of their algorithm, on random buffers and texts
// drawn from a small alphabet (so that matches, case and blank/NUL pairs
// are frequent) under every combination of the option bits.  The first
// difference is printed with its case.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scan_reference.h"
#include "tez/tez.h"

namespace {

using namespace teztest;

struct RefItem {
    std::string text;
    uint16_t startIndex, foundIndex;
};

// Walks the items in order and writes each foundIndex, counting the hits in found. An early return
// leaves the later items' foundIndex as it was, and the test holds the library to that too.
int16_t RefScanExtended(const std::string& buffer, std::vector<RefItem>& items, uint16_t& found,
                        uint16_t options) {
    found = 0;
    const int length = static_cast<int>(buffer.size());
    for (RefItem& item : items) {
        const int n = static_cast<int>(item.text.size());
        // At length 10 an item of 3 bytes starting at 9 has only 2 left. That is a miss for this
        // item, not an error for the whole call.
        if (item.startIndex < 1 || length - item.startIndex + 1 < n) {
            item.foundIndex = 0;
            // Bit 0x40 ends the call at the first miss, even after hits: a hit followed by a miss
            // returns not found with found at 1.
            if ((options & 0x40) != 0) return TEZ_NOT_FOUND;
            continue;
        }
        // With 0x04 the text may only stand at its start: start 5 and 3 bytes give end 7. An empty
        // text at 5 then gets end 4, which leaves no room and makes it a miss, while without the
        // bit it matches wherever a byte remains.
        const int end = (options & 0x04) != 0 ? item.startIndex + n - 1 : length;
        uint16_t start = item.startIndex;
        if (RefBuffScan(buffer, static_cast<uint16_t>(end), item.text, &start, options) ==
            TEZ_FOUND) {
            // start now counts from the item's own start: startIndex 5 and offset 3 give 7 in the
            // buffer.
            item.foundIndex = static_cast<uint16_t>(item.startIndex + start - 1);
            ++found;
            if ((options & 0x20) != 0) return TEZ_FOUND;
        } else {
            item.foundIndex = 0;
            if ((options & 0x40) != 0) return TEZ_NOT_FOUND;
        }
    }
    return found > 0 ? TEZ_FOUND : TEZ_NOT_FOUND;
}

// Every option bit the searches read, and two they ignore.
std::vector<uint16_t> AllOptions() {
    std::vector<uint16_t> all;
    const uint16_t bits[] = {0x01, 0x02, 0x04, 0x20, 0x40};
    // Each bit of m switches on one entry of bits, so 32 rounds cover every combination; m 18
    // picks 0x02 and 0x40, giving 0x42.
    for (unsigned m = 0; m < 32; ++m) {
        uint16_t o = 0;
        for (unsigned b = 0; b < 5; ++b)
            if ((m >> b) & 1U) o = static_cast<uint16_t>(o | bits[b]);
        all.push_back(o);
    }
    // The reference tests none of the bits in 0x0888, so this value has to give the same results
    // as 0x03.
    all.push_back(0x0888 | 0x03);
    return all;
}

TEST(ScanPropertyTest, BuffScanGivesTheAlgorithmsResults) {
    Cases cases(20261220);
    const std::vector<uint16_t> options = AllOptions();
    for (int i = 0; i < 40000; ++i) {
        const std::string buffer = cases.Buffer();
        const std::string text = cases.Text(buffer);
        // Runs from 0 to two past the end, so the refused position 0 and starts with no room are
        // covered.
        const uint16_t start = cases.Start(buffer.size());
        // Sometimes a length shorter than the buffer: the bytes after it are
        // outside the search.
        const auto length = static_cast<uint16_t>(
            buffer.size() - cases.Below(2) * cases.Below(static_cast<uint32_t>(buffer.size()) + 1));
        for (const uint16_t o : options) {
            // Both copies start afresh for each option, since a hit overwrites the start; on a
            // miss or an error it must come back unchanged.
            uint16_t want = start, got = start;
            const int16_t expected = RefBuffScan(buffer, length, text, &want, o);
            const int16_t result = TEZ_BuffScan(buffer.data(), length, text.data(),
                                                static_cast<uint16_t>(text.size()), &got, o);
            if (result != expected || got != want) {
                FAIL() << "buffer \"" << Shown(buffer) << "\" length " << length << " text \""
                       << Shown(text) << "\" start " << start << " options 0x" << std::hex << o
                       << std::dec << ": " << result << " start " << got << ", expected "
                       << expected << " start " << want;
            }
        }
    }
}

TEST(ScanPropertyTest, ScanExtendedGivesTheAlgorithmsResults) {
    Cases cases(7);
    const std::vector<uint16_t> options = AllOptions();
    for (int i = 0; i < 8000; ++i) {
        const std::string buffer = cases.Buffer();
        std::vector<RefItem> items(cases.Below(5));
        // Buffers hold at most 47 bytes, so a foundIndex of 900 to 949 is no real result and shows
        // whether an entry was written or left alone.
        for (RefItem& item : items)
            item = {cases.Text(buffer), cases.Start(buffer.size()),
                    static_cast<uint16_t>(900 + cases.Below(50))};
        for (const uint16_t o : options) {
            std::vector<RefItem> want = items;
            std::vector<ScanItem> scan(items.size());
            for (size_t k = 0; k < items.size(); ++k)
                scan[k] = {items[k].text.data(), static_cast<uint16_t>(items[k].text.size()),
                           items[k].startIndex, items[k].foundIndex};
            ScanList list{};
            list.ItemCount = static_cast<uint16_t>(items.size());
            // At most 4 items can be found, so 77 surviving the call means the count was not set.
            list.FoundCount = 77;
            list.Items = scan.data();
            uint16_t wantFound = 0;
            const int16_t expected = RefScanExtended(buffer, want, wantFound, o);
            const int16_t result =
                TEZ_ScanExtended(buffer.data(), static_cast<uint16_t>(buffer.size()), &list, o);
            std::ostringstream why;
            if (result != expected || list.FoundCount != wantFound) {
                why << result << " found " << list.FoundCount << ", expected " << expected
                    << " found " << wantFound;
            }
            for (size_t k = 0; k < items.size() && why.str().empty(); ++k)
                if (scan[k].FoundIndex != want[k].foundIndex)
                    why << "item " << k + 1 << " found at " << scan[k].FoundIndex << ", expected "
                        << want[k].foundIndex;
            if (!why.str().empty()) {
                std::ostringstream listed;
                for (const RefItem& item : items)
                    listed << " [\"" << Shown(item.text) << "\" from " << item.startIndex << "]";
                FAIL() << "buffer \"" << Shown(buffer) << "\" items" << listed.str()
                       << " options 0x" << std::hex << o << std::dec << ": " << why.str();
            }
        }
    }
}

}  // namespace
