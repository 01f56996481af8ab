// The task fixture of the emulation tests.
#include "fixture.h"

#include <cstdlib>
#include <stdexcept>

namespace teztest {
namespace {

// Builds a task with the library and driver loaded on a simulated emulator, and takes it down
// again. The constructor writes the settings, starts the simulator, loads the runtime and fills
// the Api table that the other methods call through. Actions posted to the application window come
// back through OwnProc, which has no object pointer and finds its task here. A second Task alive
// at the same time would take over this pointer, so use one at a time.
Task* g_task = nullptr;  // the task whose own window is in this process

// The signature is taken from the Api field being filled, so it is written down only once, in Api.
template <class F>
void Bind(const VariantRuntime& rt, const char* name, F& fn) {
    fn = rt.Fn<std::remove_pointer_t<F>>(name);
}

}  // namespace

Task::Task(const TaskSetup& setup) : setup_(setup) {
    env_.SetCommValue("CommV", std::to_string(setup.kind));
    env_.SetCommValue("EmType", "3270");
    for (const auto& [name, value] : setup.values) env_.SetCommValue(name, value);
    sim_ = std::make_unique<SimEmulator>(env_, setup.scenario);
    rt_ = std::make_unique<VariantRuntime>(env_.Path("rt"), setup.variant);
    // Has to wait for the runtime, which supplies the library path.
    env_.SetCommValue("CommVDll", rt_->HllapiLibrary());
    const VariantRuntime& rt = *rt_;
    Bind(rt, "TEZ_Open", api_.Open);
    Bind(rt, "TEZ_Close", api_.Close);
    Bind(rt, "TEZ_CloseTask", api_.CloseTask);
    Bind(rt, "TEZ_SessionAllocate", api_.Allocate);
    Bind(rt, "TEZ_SessionDeallocate", api_.Deallocate);
    Bind(rt, "Internal_SessionDeallocate", api_.InternalDeallocate);
    Bind(rt, "TEZ_SessionQuery", api_.Query);
    Bind(rt, "GetandVerify_Session", api_.Gate);
    Bind(rt, "TEZ_Emulation", api_.Emulation);
    Bind(rt, "TEZ_EndEmulation", api_.EndEmulation);
    Bind(rt, "TEZ_GetEmulatorHandle", api_.GetEmulatorHandle);
    Bind(rt, "TEZ_EmulatorState", api_.EmulatorState);
    Bind(rt, "TEZ_HLLAPI", api_.Hllapi);
    Bind(rt, "TEZ_ExtendedError", api_.ExtendedError);
    Bind(rt, "TEZ_Yield", api_.Yield);
    Bind(rt, "TEZ_Version", api_.Version);
    Bind(rt, "COMM_ActivateEmulator", api_.ActivateEmulator);
    Bind(rt, "COMM_EmulatorState", api_.DriverEmulatorState);
    Bind(rt, "COMM_FindEmulatorWindow", api_.FindEmulatorWindow);
    Bind(rt, "TezEmuProc", api_.EmuProc);
    Bind(rt, "TezFrameProc", api_.FrameProc);
    PlatSetMsgBoxCapture(&Task::Capture, this);
    g_task = this;
    // Without a window own_ stays 0, and the destructor has nothing to destroy.
    if (!setup.ownWindow) return;
    own_ = PlatCreateWindow("TESTAPP", "Application", 0, &Task::OwnProc);
    PlatShowWindow(own_, PLAT_SW_SHOW);
    PlatSetForegroundWindow(own_);
}

// Close runs first, while the window, the box capture and the simulator it may need still exist;
// the members are destroyed only after this body.
Task::~Task() {
    if (opened_) api_.Close(1);
    if (own_ != 0) PlatDestroyWindow(own_);
    g_task = nullptr;
    PlatSetMsgBoxCapture(nullptr, nullptr);
    if (view_ != 0) PlatShmDetach(view_);
}

int16_t Task::Open() {
    const int16_t r = api_.Open();
    opened_ = opened_ || r == TEZ_OK;
    return r;
}

// A failed allocation is recorded but does not stop the test.
int16_t Task::Allocate(char letter) {
    int16_t handle = 0;
    const char name[2] = {letter, '\0'};
    EXPECT_EQ(api_.Allocate(&handle, TEZ_ALLOCATE_SHORT_NAME, name), TEZ_OK);
    sim_->ClearLog();
    return handle;
}

// Returns null when the gate refuses the handle.
SessionRecord* Task::Record(int16_t handle) const {
    SessionRecord* record = nullptr;
    return api_.Gate(handle, &record, TEZ_GATE_ANY_OWNER, 0) == TEZ_OK ? record : nullptr;
}

// Attaches on first use and keeps the view until the destructor. A failed attach is not
// remembered, so a later call tries again.
const SharedSessionTable& Task::Table() {
    if (view_ == 0) {
        void* view = nullptr;
        view_ = PlatShmAttach("tezsessiontable", sizeof(SharedSessionTable), &view);
        if (view_ == 0) throw std::runtime_error("the session table is not there");
        table_ = static_cast<SharedSessionTable*>(view);
    }
    return *table_;
}

// Handles count from 1: handle 1 is Entries[0], and 0 would index before the table.
uint8_t Task::SharedStatus(int16_t handle) { return Table().Entries[handle - 1].Status; }

// The index travels in wParam. Actions are never removed, so it stays valid, and an action may
// post another while it runs because a deque does not move its elements when it grows.
void Task::PostToOwnWindow(std::function<void()> action) {
    actions_.push_back(std::move(action));
    PlatPostMessage(own_, PLAT_WM_USER, actions_.size() - 1, 0);
}

std::vector<uint32_t> Task::Functions() const {
    std::vector<uint32_t> out;
    for (const SimRequest& r : sim_->Requests()) out.push_back(r.function);
    return out;
}

intptr_t Task::OwnProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == PLAT_WM_USER && g_task != nullptr && wParam < g_task->actions_.size()) {
        g_task->actions_[wParam]();
        return 42;
    }
    return PlatDefWindowProc(window, message, wParam, lParam);
}

void Task::Capture(void* self, const char* text, const char* caption, uint32_t) {
    static_cast<Task*>(self)->boxes.push_back({text, caption});
}

std::string VariantName(const testing::TestParamInfo<Variant>& info) {
    return info.param == Variant::Pcm ? "Pcm" : "Non";
}

}  // namespace teztest
