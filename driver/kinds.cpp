// The emulator kinds ("CommV" 0 to 12) as data: what the driver does
// differently for each kind, in one table indexed by the kind.
#include <iterator>

#include "driver.h"

namespace tezcom {
namespace {

// Window searches, default main-window classes.
constexpr WindowSearch kByTitle = WindowSearch::ByTitle;
constexpr WindowSearch kServices = WindowSearch::WindowServices;
constexpr const char kClassKind6[] =
    "NL\xA9"
    "ANCHORWINDOW";

// Indexed by the kind.  "as string": the screen is copied with Copy
// Presentation Space to String; "by Wait": the keyboard state comes from
// Wait, not from Copy OIA.  Laid out by hand.
// clang-format off
constexpr EmulatorKind kKinds[] = {
    // session words               OIA          OIA (5250)   as string by Wait  window search                    class
    {"",                           kOiaDefault, kOiaDefault, false,    false,   kByTitle,                        nullptr},      // 0
    {"",                           kOiaA,       kOiaA5250,   false,    false,   kServices,                       nullptr},      // 1
    {"NOCFGSIZE ",                 kOiaB,       kOiaB,       false,    false,   WindowSearch::Renamed,           nullptr},      // 2
    {"NEWRET ",                    kOiaC,       kOiaC,       true,     true,    WindowSearch::Kind3Functions,    nullptr},      // 3
    {"TROFF NOCFGSIZE OLD OIA ",   kOiaD,       kOiaD,       true,     false,   WindowSearch::HandleQuery,       nullptr},      // 4
    {"",                           kOiaDefault, kOiaDefault, false,    false,   WindowSearch::WindowServicesShort, nullptr},    // 5
    {"",                           kOiaDefault, kOiaDefault, false,    false,   kByTitle,                        kClassKind6},  // 6
    {"",                           kOiaDefault, kOiaDefault, false,    false,   kByTitle,                        "FRAME"},      // 7
    {"",                           kOiaDefault, kOiaDefault, false,    false,   kByTitle,                        "ICOT_Frame"}, // 8
    {"",                           kOiaDefault, kOiaDefault, false,    false,   kByTitle,                        "RLinkW"},     // 9
    {"",                           kOiaDefault, kOiaDefault, false,    false,   kByTitle,                        nullptr},      // 10
    {"",                           kOiaA,       kOiaA5250,   false,    false,   WindowSearch::None,              nullptr},      // 11
    {"",                           kOiaA,       kOiaA5250,   false,    false,   WindowSearch::None,              nullptr},      // 12
};
// clang-format on
static_assert(std::size(kKinds) == kKindCount);

}  // namespace

const EmulatorKind& Kind() { return kKinds[g_driver.kind < kKindCount ? g_driver.kind : 0]; }

}  // namespace tezcom
