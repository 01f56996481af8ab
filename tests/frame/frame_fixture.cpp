// Fixture of the task and start-up tests: environment, emulator, captured
// boxes and the view of the session table.
#include "frame_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace fs = std::filesystem;

namespace teztest {

// Printer B sits between host sessions so that a listing has one to skip: open_test.cpp expects A,
// C and D in the first three entries, with sizes 24 * 80 = 1920 and 27 * 132 = 3564. A change here
// must be matched there.
const char* const kScenario = R"(
session A
  name HOSTA
  model 3270
  size 24x80
  screen main
end
session B
  name PRINT1
  type P
  status E
end
session C
  name HOSTC
  model 3270
  size 24x80
  screen main
end
session D
  name AS400
  model 5250
  size 27x132
  screen main
end
screen main
|READY
end
)";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

SharedTableView::SharedTableView() {
    void* view = nullptr;
    // The size is that of the whole block, table and owners, because Owner() reads past the table.
    handle_ = PlatShmAttach("tezsessiontable", sizeof(SharedSessionBlock), &view);
    block_ = static_cast<SharedSessionBlock*>(view);
    // ASSERT macros return from the function, which a constructor does not allow, so the failure
    // is only recorded.
    if (handle_ == 0) ADD_FAILURE() << "the session table does not attach";
}

SharedTableView::~SharedTableView() {
    if (handle_ != 0) PlatShmDetach(handle_);
}

namespace {

void CaptureBox(void* context, const char* text, const char* caption, uint32_t style) {
    // Box holds strings, so the texts are copied and outlast this call.
    static_cast<std::vector<Box>*>(context)->push_back({text, caption, style});
}

// A runtime directory whose active driver is the given build, with the
// extra files beside the libraries.
std::string CopyRuntime(const TestEnv& env, Variant variant,
                        const std::vector<RuntimeFile>& extra) {
    const fs::path from = std::getenv("TEZ_RUNTIME_DIR");
    const fs::path to = env.Path("runtime");
    fs::create_directories(to);
    for (const char* name :
         {"libtez32.so", "libtezplatform.so", "libtezsim-pcm.so", "libtezsim-non.so"})
        fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
    // Both builds take the one name tezcom32.dll, so the file copied here decides the variant.
    const char* driver = variant == Variant::Non ? "tezcom32.non" : "tezcom32.pcm";
    fs::copy_file(from / driver, to / "tezcom32.dll", fs::copy_options::overwrite_existing);
    // Copied last, so an extra file can replace a library or the driver chosen above.
    for (const auto& file : extra)
        fs::copy_file(file.source, to / file.name, fs::copy_options::overwrite_existing);
    return to.string();
}

}  // namespace

FrameTest::FrameTest() { PlatSetMsgBoxCapture(CaptureBox, &boxes_); }

// The hook holds a pointer to boxes_, so it is cleared before the members are destroyed.
FrameTest::~FrameTest() { PlatSetMsgBoxCapture(nullptr, nullptr); }

void FrameTest::StartSim(const std::string& scenario) {
    env_.SetCommValue("CommVDll", "libtezsim-pcm.so");
    sim_ = std::make_unique<SimEmulator>(env_, scenario);
}

// Needs StartSim first, since sim_ is empty until then.
std::vector<uint32_t> FrameTest::Functions() const {
    std::vector<uint32_t> out;
    for (const auto& r : sim_->Requests()) out.push_back(r.function);
    return out;
}

ChildRun FrameTest::RunChild(const std::string& calls, Variant variant,
                             const std::vector<RuntimeFile>& extra) {
    std::string prefix = "TEZ_MSGBOX=stderr ";
    if (variant == Variant::Non || !extra.empty())
        prefix += "LD_LIBRARY_PATH='" + CopyRuntime(env_, variant, extra) + "' ";
    const std::string out = env_.Path("child.out"), err = env_.Path("child.err");
    // In the test's own directory, where a default trace file would appear.
    const std::string command = "cd '" + env_.Dir() + "' && " + prefix + "'" TEZ_TASK_CHILD "' " +
                                calls + " >'" + out + "' 2>'" + err + "'";
    ChildRun run;
    // This is the raw wait status, not the exit code: a child that exits with 2 gives 512.
    run.status = std::system(command.c_str());
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

}  // namespace teztest
