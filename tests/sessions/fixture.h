// A task with the library open against a simulated emulator, and a view
// of the machine-wide session table the library uses.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim_harness.h"
#include "tez/platform.h"
#include "internal/hllapi.h"
#include "internal/tez_records.h"
#include "tez/tez_compat.h"

namespace teztest {

// The table the library attached to when the process loaded it (the
// launcher's name); test environments made later name others.
inline const std::string& LibraryTableName() {
    static const std::string kName = [] {
        const char* set = std::getenv("TEZ_SESSION_TABLE");
        return std::string(set != nullptr ? set : "tezsessiontable");
    }();
    return kName;
}

// Host sessions A and B (24x80, the first with attribute bytes at 100 and
// 1900), C (27x132) and a printer session P that is no host session.
inline constexpr const char* kScenario = R"(
session A
  name PRODCICS
  size 24x80
  screen twofields
end
session B
  name TESTTSO
  size 24x80
  screen plain
end
session C
  name WIDE
  size 27x132
  screen plain
end
session P
  name PRINTER
  type P
  status E
end
screen twofields
  cursor 2 21
|
|                   ]HELLO
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|                                                           [WORLD
end
screen plain
|NO FIELDS HERE
end
)";

inline constexpr const char* kLongNameA = "PRODCICS                        ";

class TaskTest : public ::testing::Test {
protected:
    // The registry's "BuildAttrTable" value for the task.
    virtual const char* AttrTableSetting() const { return "USA"; }
    virtual const char* Scenario() const { return kScenario; }

    void SetUp() override {
        LibraryTableName();
        env_ = std::make_unique<TestEnv>();
        env_->SetCommValue("CommV", "1");
        env_->SetCommValue("CommVDll", "libtezsim-pcm.so");
        env_->SetCommValue("EmType", "3270");
        env_->SetCommValue("BuildAttrTable", AttrTableSetting());
        sim_ = std::make_unique<SimEmulator>(*env_, Scenario());
        void* view = nullptr;
        tableHandle_ = PlatShmAttach(LibraryTableName().c_str(), sizeof(SharedSessionTable), &view);
        ASSERT_NE(tableHandle_, 0u);
        shared_ = static_cast<SharedSessionTable*>(view);
        // Each case starts with a table the emulator has not listed yet,
        // also when the cases share one process.
        std::memset(shared_, 0, sizeof *shared_);
        ASSERT_EQ(TEZ_Open(), TEZ_OK);
    }

    void TearDown() override {
        TEZ_Close(1);
        if (tableHandle_ != 0) PlatShmDetach(tableHandle_);
        sim_.reset();
        env_.reset();
    }

    SharedSessionTable& Shared() { return *shared_; }
    SharedSessionEntry& Entry(int16_t handle) { return shared_->Entries[handle - 1]; }
    // Read by value: the field is not aligned in the packed table.
    uint32_t OwnerOf(int16_t handle) { return Entry(handle).OwnerProcess; }
    SimEmulator& Sim() const { return *sim_; }
    TestEnv& Env() const { return *env_; }

    // Allocates the session with this letter; fails the test otherwise.
    int16_t Allocate(char letter) {
        int16_t handle = 0;
        const char name[2] = {letter, '\0'};
        EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, name), TEZ_OK);
        return handle;
    }

    // This task's record of a handle, or null (no trace record written).
    SessionRecord* Record(int16_t handle) {
        SessionRecord* record = nullptr;
        return GetandVerify_Session(handle, &record, TEZ_GATE_ANY_OWNER, 0) == TEZ_OK ? record
                                                                                      : nullptr;
    }

    // Marks a session allocated by another task that runs (the process that
    // started this test).
    void AllocateElsewhere(int16_t handle) {
        Entry(handle).Status = TEZ_STATUS_READY;
        Entry(handle).OwnerProcess = static_cast<uint32_t>(getppid());
    }

    size_t Calls(uint32_t function) const { return sim_->Requests(function).size(); }

private:
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<SimEmulator> sim_;
    uint32_t tableHandle_ = 0;
    SharedSessionTable* shared_ = nullptr;
};

}  // namespace teztest
