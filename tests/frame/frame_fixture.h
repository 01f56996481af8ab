// Fixture of the task and start-up tests: a private environment, the
// simulated emulator, the boxes the library shows, and a view of the
// machine-wide session table.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim_harness.h"
#include "internal/tez_records.h"
#include "tez/tez_compat.h"

namespace teztest {

// Three host sessions (A, C: 3270 24x80; D: 5250 27x132) and a printer B.
extern const char* const kScenario;

// The whole content of a file ("" when it cannot be read).
std::string ReadAll(const std::string& path);

struct Box {
    std::string text, caption;
    uint32_t style;
};

// The shared session table as every process sees it, with the owners of
// its entries.
class SharedTableView {
public:
    SharedTableView();
    ~SharedTableView();
    SharedSessionTable* operator->() const { return &block_->Table; }
    SharedSessionTable& operator*() const { return block_->Table; }
    SharedEntryOwner& Owner(int handle) const { return block_->Owners[handle - 1]; }

private:
    uint32_t handle_ = 0;
    SharedSessionBlock* block_ = nullptr;
};

// Output of a second application process.
struct ChildRun {
    int status = -1;
    std::string out, err;
};

// A file to place in a child's runtime directory: its name there and the
// file it is copied from.
struct RuntimeFile {
    std::string name, source;
};

class FrameTest : public ::testing::Test {
protected:
    FrameTest();
    ~FrameTest() override;

    // Starts the emulator; registry values for the simulator's PCM client.
    void StartSim(const std::string& scenario = kScenario);
    // The HLLAPI function numbers of the logged requests, in order.
    std::vector<uint32_t> Functions() const;
    // Runs the task child with the given calls; boxes go to its stderr.
    // With the NON variant, or with files to add, it runs in a runtime
    // directory of its own whose active driver is that variant's build.
    ChildRun RunChild(const std::string& calls, Variant variant = Variant::Pcm,
                      const std::vector<RuntimeFile>& extra = {});

    TestEnv env_;
    std::unique_ptr<SimEmulator> sim_;
    std::vector<Box> boxes_;
};

}  // namespace teztest
