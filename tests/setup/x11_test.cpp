// The setup utility as a user meets it: the real program on an X server of
// its own (Xvfb) under a real window manager (openbox).  Checks what the
// window manager offers on the dialog's frame and keeps a picture of each
// page (and of a message box) in the test's output folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a start or a change on the display may take on a loaded machine
// (sanitizer builds, parallel tests).
constexpr auto kStartBound = 60s;

std::optional<std::string> FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// A child process, ended (TERM, then KILL after a bounded wait) and reaped
// when the object goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Starts argv with extra environment entries; its output goes to `log`.
    // Inherited descriptors stay open in the child, but `closeInChild`.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& log, int closeInChild = -1) {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    bool Running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The atoms of a window property as xprop lists them.
std::string Atoms(const std::string& xpropLine) {
    const size_t eq = xpropLine.find('=');
    return eq == std::string::npos ? std::string() : xpropLine.substr(eq + 1);
}

class X11Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xdotool", "xwininfo", "import"}) {
            if (!FindTool(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        out_ = fs::path(TEZ_X11_OUTPUT) / info->name();
        fs::remove_all(out_);
        fs::create_directories(out_);
        // Servers started at once (other test runs on this machine too) may
        // race for a display number; where openbox cannot open the display
        // it was given, both start again.
        bool managed = false;
        for (int attempt = 0; attempt < 4 && !managed; ++attempt) {
            if (attempt > 0) {
                openbox_.Stop();
                server_.Stop();
            }
            StartServer();
            if (HasFatalFailure()) return;
            ASSERT_TRUE(openbox_.Start({*FindTool("openbox")}, {Display()}, out_ / "openbox.log"));
            // The window manager is there once it names itself on the root
            // window; an openbox that could not open the display has ended.
            managed = Until([&] {
                          return Query("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                                     std::string::npos ||
                                 !openbox_.Running();
                      }) &&
                      openbox_.Running();
        }
        ASSERT_TRUE(managed) << "openbox did not start";

        runtime_ = out_ / "runtime";
        fs::create_directories(runtime_ / "sub");
        registry_ = out_ / "registry.reg";
    }

    void TearDown() override {
        program_.Stop();
        openbox_.Stop();
        server_.Stop();
    }

    // Xvfb picks a display number that is free and tells it through a pipe,
    // so parallel tests never meet.
    void StartServer() {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const bool started = server_.Start({*FindTool("Xvfb"), "-displayfd", std::to_string(fds[1]),
                                            "-screen", "0", screen_, "-nolisten", "tcp"},
                                           {}, out_ / "xvfb.log", fds[0]);
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (started && ::poll(&wait, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
    }

    std::string Display() const { return "DISPLAY=" + display_; }

    // A runtime folder of the test's own for Qt, which otherwise makes
    // /tmp/runtime-<user> where the variable is unset.
    std::string RuntimeDir() const {
        const fs::path dir = out_ / "xdg";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        return "XDG_RUNTIME_DIR=" + dir.string();
    }

    void WriteStore(bool withDir) {
        std::ofstream store(registry_);
        store << "Windows Registry Editor Version 5.00\n\n"
              << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\n"
              << "\"Product\"=\"TEZ\"\n";
        if (withDir) store << "\"Dir\"=\"" << runtime_.string() << "\"\n";
        store << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\TEZ "
                 "Comm]\n"
              << "\"Trace\"=\"ON\"\n\"Tracedir\"=\"/var/tmp/teztrce.out\"\n\"CommV\"=\"1\"\n"
              << "\"EmType\"=\"3270\"\n\"BuildAttrTable\"=\"USA\"\n";
    }

    // Starts tezutil and waits for a window with this name; returns its id.
    std::string StartProgram(const std::string& windowName) {
        EXPECT_TRUE(program_.Start({TEZ_UTIL_PROGRAM},
                                   {Display(), RuntimeDir(), "TEZ_REGISTRY=" + registry_.string()},
                                   out_ / "tezutil.log"));
        std::string window;
        Until([&] {
            window = FirstLine(Query("xdotool search --onlyvisible --name '^" + windowName + "$'"));
            return !window.empty();
        });
        return window;
    }

    // Runs a command on this display; its standard output.
    std::string Query(const std::string& command) {
        const std::string full = "env " + Display() + " " + command + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(full.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            ::pclose(pipe);
        }
        return output;
    }

    static std::string FirstLine(const std::string& text) {
        return text.substr(0, text.find('\n'));
    }

    template <typename Condition>
    static bool Until(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + kStartBound;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The window with the window manager's frame around it, as the user
    // sees it, saved as a PNG in the output folder.
    void Picture(const std::string& window, const std::string& name) {
        // Let the last input be drawn.
        std::this_thread::sleep_for(400ms);
        int x = 0, y = 0, w = 0, h = 0;
        Geometry(window, x, y, w, h);
        // Left, right, top and bottom of the frame.
        int l = 0, r = 0, t = 0, b = 0;
        const std::string extents = Query("xprop -id " + window + " _NET_FRAME_EXTENTS");
        const size_t eq = extents.find('=');
        if (eq != std::string::npos)
            std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &l, &r, &t, &b);
        const fs::path file = out_ / (name + ".png");
        char crop[96];
        std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", w + l + r, h + t + b, x - l, y - t);
        Query(std::string("import -window root -crop ") + crop + " " + file.string());
        EXPECT_TRUE(fs::exists(file)) << file;
    }

    // The window's place on the screen and its size, without the frame.
    void Geometry(const std::string& window, int& x, int& y, int& w, int& h) {
        std::istringstream info(Query("xwininfo -id " + window));
        for (std::string line; std::getline(info, line);) {
            std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
            std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
            std::sscanf(line.c_str(), " Width: %d", &w);
            std::sscanf(line.c_str(), " Height: %d", &h);
        }
    }

    // What the window manager offers on a window's frame, and what the window
    // asks of it (the Motif hints: flags, functions, decorations): close, but
    // neither minimise nor maximise.
    void ExpectNeitherMinimiseNorMaximise(const std::string& window) {
        // The window manager lists what it offers once it manages the window.
        Until([&] {
            return Atoms(Query("xprop -id " + window + " _NET_WM_ALLOWED_ACTIONS"))
                       .find("_NET_WM_ACTION_CLOSE") != std::string::npos;
        });
        const std::string actions =
            Atoms(Query("xprop -id " + window + " _NET_WM_ALLOWED_ACTIONS"));
        EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
        for (const char* action :
             {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
              "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"})
            EXPECT_EQ(actions.find(action), std::string::npos) << action << " in" << actions;

        unsigned flags = 0, functions = 0, decorations = 0;
        const std::string motif = Atoms(Query("xprop -id " + window + " _MOTIF_WM_HINTS"));
        ASSERT_EQ(std::sscanf(motif.c_str(), " 0x%x, 0x%x, 0x%x", &flags, &functions, &decorations),
                  3)
            << motif;
        constexpr unsigned kFunctionAll = 0x1, kFunctionMinimise = 0x8, kFunctionMaximise = 0x10;
        constexpr unsigned kDecorAll = 0x1, kDecorMinimise = 0x20, kDecorMaximise = 0x40;
        EXPECT_EQ(flags & 0x3u, 0x3u) << motif;
        EXPECT_EQ(functions & (kFunctionAll | kFunctionMinimise | kFunctionMaximise), 0u) << motif;
        EXPECT_EQ(decorations & (kDecorAll | kDecorMinimise | kDecorMaximise), 0u) << motif;
    }

    void ClickAt(const std::string& window, int x, int y) {
        Query("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
              std::to_string(y) + " click 1");
    }

    std::string screen_ = "800x600x24";
    Child server_;
    Child openbox_;
    Child program_;
    std::string display_;
    fs::path out_;
    fs::path runtime_;
    fs::path registry_;
};

TEST_F(X11Dialog, FrameOffersNeitherMinimiseNorMaximiseAndIconifyingIsUndone) {
    WriteStore(true);
    const std::string window = StartProgram("TEZ Utilities");
    ASSERT_FALSE(window.empty()) << "no dialog window";
    ExpectNeitherMinimiseNorMaximise(window);
    Picture(window, "frame");

    // Asked to iconify anyway, the modal dialog comes straight back.
    Query("xdotool windowminimize " + window);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(Until(
        [&] { return Query("xwininfo -id " + window).find("IsViewable") != std::string::npos; }));
    EXPECT_TRUE(program_.Running());
}

TEST_F(X11Dialog, EachPageAsTheUserSeesIt) {
    WriteStore(true);
    const std::string window = StartProgram("TEZ Utilities");
    ASSERT_FALSE(window.empty()) << "no dialog window";
    Picture(window, "1-communications-selection");
    // The dialog opens with the focus on the tab row (its mark on the tab);
    // Tab takes it to the emulator list.
    Query("xdotool key --window " + window + " Tab");
    Picture(window, "1-list-focus");
    // The tabs share the row above the pages, in their order.
    const int tabY = 12;
    ClickAt(window, 40, tabY);
    Picture(window, "0-trace-setting");
    ClickAt(window, 280, tabY);
    Picture(window, "2-runtime-directory");
    // Keyboard: the focus walks the page's controls with its mark showing.
    Query("xdotool key --window " + window + " Tab Tab");
    Picture(window, "2-runtime-directory-focus");
    EXPECT_TRUE(program_.Running());
}

TEST_F(X11Dialog, MessageBoxUsesTheDialogFontAndShowsItsTitle) {
    WriteStore(false);
    const std::string box = StartProgram("tezutil");
    ASSERT_FALSE(box.empty()) << "no message box";
    ExpectNeitherMinimiseNorMaximise(box);
    Picture(box, "message-box");
    // The box is wide enough for its title beside the frame's buttons.
    int x = 0, y = 0, width = 0, height = 0;
    Geometry(box, x, y, width, height);
    EXPECT_GE(width, 140);
    // OK closes it and the dialog follows.
    Query("xdotool key --window " + box + " Return");
    EXPECT_TRUE(Until(
        [&] { return !Query("xdotool search --onlyvisible --name '^TEZ Utilities$'").empty(); }));
}

// OK on a preset whose emulator library is not installed: the real box
// names the library and asks; No (the default, so Enter) leaves the store
// as it was.
TEST_F(X11Dialog, PresetWithoutItsLibraryAsksAndNoWritesNothing) {
    WriteStore(true);
    const std::string window = StartProgram("TEZ Utilities");
    ASSERT_FALSE(window.empty()) << "no dialog window";
    std::ifstream before(registry_);
    const std::string stored((std::istreambuf_iterator<char>(before)),
                             std::istreambuf_iterator<char>());
    // Tab to the emulator list, Down to row 1 ("AS400"), Enter for OK.
    Query("xdotool key --window " + window + " Tab Down Return");
    std::string box;
    ASSERT_TRUE(Until([&] {
        box = FirstLine(Query("xdotool search --onlyvisible --name '^tezutil$'"));
        return !box.empty();
    })) << "no question box";
    Picture(box, "question");
    Query("xdotool key --window " + box + " Return");
    EXPECT_TRUE(Until([&] {
        return FirstLine(Query("xdotool search --onlyvisible --name '^tezutil$'")).empty();
    }));
    std::ifstream after(registry_);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
        stored);
    EXPECT_TRUE(program_.Running());
}

// ------------------------------------------------ styles and scales

struct LayoutRun {
    const char* style;
    const char* scale;  // QT_SCALE_FACTOR
    const char* font;   // the desktop font's family, nullptr for the default
};

void PrintTo(const LayoutRun& r, std::ostream* out) { *out << r.style << " at " << r.scale; }

class X11Layout : public X11Dialog, public ::testing::WithParamInterface<LayoutRun> {
protected:
    // Room for the dialog at twice the size, as on a screen that needs it.
    X11Layout() { screen_ = "1600x1200x24"; }
};

// The program's dialog on a real X server under openbox, in each style and
// at each scale: the layout probe shows every page, checks it from the
// controls' real geometry and keeps a picture of it (look at them:
// build/tests/setup/x11/<test>/page-N.png).
TEST_P(X11Layout, EveryPageWholeUnderTheStyleAndScale) {
    const LayoutRun& run = GetParam();
    WriteStore(true);
    std::vector<std::string> argv{TEZ_LAYOUT_PROBE, "-style", run.style, "--out", out_.string()};
    if (run.font != nullptr) {
        argv.emplace_back("--font");
        argv.emplace_back(run.font);
    }
    const fs::path log = out_ / "probe.log";
    ASSERT_TRUE(program_.Start(argv,
                               {Display(), RuntimeDir(), "TEZ_REGISTRY=" + registry_.string(),
                                std::string("QT_SCALE_FACTOR=") + run.scale},
                               log));
    ASSERT_TRUE(Until([&] { return !program_.Running(); })) << "the probe did not end";
    std::ifstream in(log);
    const std::string report((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (report.find("style") != std::string::npos && report.find("not found") != std::string::npos)
        GTEST_SKIP() << run.style << " is not installed (scripts/install-deps.sh)";
    EXPECT_EQ(report.find("fault "), std::string::npos) << report;
    EXPECT_NE(report.find("font "), std::string::npos) << report;
    for (int page = 0; page < 3; ++page)
        EXPECT_TRUE(fs::exists(out_ / ("page-" + std::to_string(page) + ".png"))) << page;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, X11Layout,
    ::testing::Values(LayoutRun{"Fusion", "1", nullptr}, LayoutRun{"Fusion", "1.5", nullptr},
                      LayoutRun{"Fusion", "2", nullptr}, LayoutRun{"Windows", "1", nullptr},
                      LayoutRun{"Windows", "1.5", nullptr}, LayoutRun{"Windows", "2", nullptr},
                      LayoutRun{"Adwaita", "1", nullptr}, LayoutRun{"Adwaita", "1.5", nullptr},
                      LayoutRun{"Adwaita", "2", nullptr}, LayoutRun{"Adwaita-Dark", "1", nullptr},
                      LayoutRun{"Adwaita-Dark", "1.5", nullptr},
                      LayoutRun{"Adwaita-Dark", "2", nullptr},
                      LayoutRun{"Fusion", "1", "DejaVu Sans Mono"},
                      LayoutRun{"Adwaita", "1.5", "DejaVu Sans Mono"}),
    [](const auto& info) {
        std::string name = std::string(info.param.style) + "_x" + info.param.scale +
                           (info.param.font != nullptr ? "_Monospace" : "");
        for (char& c : name)
            if (c == '-' || c == '.') c = '_';
        return name;
    });

}  // namespace
