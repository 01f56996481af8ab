// The library's per-process state and its view of the machine-wide
// session table.
#pragma once
#include <cstdint>

#include "tez/tez.h"
#include "tez/tez_driver.h"

namespace tez {

inline constexpr const char* kProductKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion";
inline constexpr const char* kDriverKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo";
inline constexpr const char* kDriverSubkey = "TEZ Comm";
inline constexpr const char* kSharedTableName = "tezsessiontable";

struct LibraryState {
    SharedSessionTable* shared = nullptr;  // mapped at load; null if that failed
    uint32_t sharedHandle = 0;
    uint32_t tableLock = 0;                // machine-wide lock over the table
    SessionTable sessions{};               // this process's records
    int16_t libraryOpen = 0;
    uint8_t attrTableMode = 0;             // 0 = "USA" attribute bytes, 1 = ask the driver
};

extern LibraryState g_lib;

// Holds the machine-wide lock over the shared table for a scope.
class TableLock {
public:
    TableLock();
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// Number of listed sessions, never more than the table holds.
int SessionCountBounded();

}  // namespace tez
