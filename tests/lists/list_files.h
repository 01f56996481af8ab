// Test helpers: match-list, form and procedure files written byte by byte
// as the format describes them, and a view of a loaded list block through
// its documented layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tez/platform.h"
#include "tez/tez.h"

namespace teztest {

using Bytes = std::string;

inline void Put16(Bytes& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
}
inline uint16_t Get16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t Get32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
}

inline std::string Digits(uint32_t v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

// One item slot: version 2 and above by index, else by row and column.
struct Slot {
    uint32_t index = 0;  // version 2
    uint32_t row = 0, col = 0;
    std::string text;
};

struct Entry {
    std::string form;  // form-file name
    std::string name;  // 8 characters
    std::vector<Slot> slots;
};

// The text part of a list file: header and entry lines with CR LF.
inline Bytes TextPart(int version, const std::vector<Entry>& entries,
                      const char* lineEnd = "\r\n") {
    Bytes b = Digits(static_cast<uint32_t>(entries.size()), 3) + " ";
    b += version > 0 ? "V" + Digits(static_cast<uint32_t>(version), 2) : "   ";
    b += std::string("    ") + "\r\n";
    for (const Entry& e : entries) {
        b += Digits(static_cast<uint32_t>(e.form.size()), 2) + e.form +
             (e.name + "        ").substr(0, 8);
        for (size_t k = 0; k < 8; ++k) {
            const Slot s = k < e.slots.size() ? e.slots[k] : Slot{};
            b += version >= 2 ? Digits(s.index, 5) : Digits(s.row, 2) + Digits(s.col, 3);
            b += Digits(static_cast<uint32_t>(s.text.size()), 2) + s.text;
        }
        b += lineEnd;
    }
    return b;
}

// A trailer of versions 1 and above.
struct Trailer {
    uint32_t procIndex = 0;
    uint16_t procIndexSize = 0;
    uint32_t procData = 0;
    uint16_t procDataSize = 0;
    uint32_t table2 = 0, table2Size = 0, table1 = 0, table1Size = 0, textSize = 0;
};

inline Bytes TrailerBytes(const Trailer& t) {
    Bytes b;
    Put32(b, t.procIndex);
    Put16(b, t.procIndexSize);
    Put32(b, t.procData);
    Put16(b, t.procDataSize);
    Put32(b, t.table2);
    Put32(b, t.table2Size);
    Put32(b, t.table1);
    Put32(b, t.table1Size);
    Put32(b, t.textSize);
    return b;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A form file: marker, a blank picture up to the model's map offset, the
// map (count and entries) and, when given, a form-parameter record.
inline uint32_t MapOffset(const std::string& marker) {
    if (marker == "MOD3") return 2632;
    if (marker == "MOD4") return 3534;
    if (marker == "MOD5") return 3626;
    return 1976;
}

inline Bytes FormFile(const std::string& marker, const std::vector<MapEntry>& map,
                      const Bytes& record = {}) {
    Bytes b = marker + std::string(MapOffset(marker) - marker.size(), ' ');
    Put16(b, static_cast<uint16_t>(map.size()));
    for (const MapEntry& e : map) {
        Put16(b, e.MapPos);
        b += static_cast<char>(e.MapStatus);
        b += static_cast<char>(e.MapFlags);
        Put16(b, e.MapLength);
    }
    return b + record;
}

// A loaded list seen through its documented layout.
class ListView {
public:
    explicit ListView(uint32_t handle)
        : bytes_(static_cast<uint8_t*>(PlatMemLock(handle))), handle_(handle) {}
    ~ListView() {
        if (bytes_ != nullptr) PlatMemUnlock(handle_);
    }
    ListView(const ListView&) = delete;
    ListView& operator=(const ListView&) = delete;

    uint32_t Table1() const { return Get32(bytes_); }
    uint32_t Table2() const { return Get32(bytes_ + 4); }
    uint32_t ProcIndex() const { return Get32(bytes_ + 8); }
    uint32_t ProcData() const { return Get32(bytes_ + 12); }
    uint16_t Count() const { return Get16(bytes_ + 16); }
    const ScanList& Entry(int k) const {
        return *reinterpret_cast<const ScanList*>(bytes_ + 18 + (k - 1) * sizeof(ScanList));
    }
    std::string Name(int k) const { return Entry(k).ListName; }
    // Items as "index:text".
    std::vector<std::string> Items(int k) const {
        std::vector<std::string> items;
        const ScanList& e = Entry(k);
        for (uint16_t j = 0; j < e.ItemCount; ++j)
            items.push_back(std::to_string(e.Items[j].StartIndex) + ":" +
                            std::string(e.Items[j].Text, e.Items[j].TextLength));
        return items;
    }

private:
    uint8_t* bytes_;
    uint32_t handle_;
};

// A list loaded for one test, unloaded at its end.
class LoadedList {
public:
    LoadedList(const std::string& path, uint16_t options) {
        result = TEZ_LoadMatchList(path.c_str(), &handle, options);
    }
    ~LoadedList() {
        if (handle != 0) {
            EXPECT_EQ(TEZ_UnLoadMatchList(&handle), TEZ_OK);
        }
    }
    LoadedList(const LoadedList&) = delete;
    LoadedList& operator=(const LoadedList&) = delete;
    uint32_t handle = 0;
    int16_t result = 0;
};

}  // namespace teztest
