// Fixtures of the setup utility's tests: a private registry store and
// runtime directory per test process, the dialog driven offscreen, message
// boxes captured.
#pragma once

#include "messages.h"
#include "registry.h"
#include "tezutilf.h"

#include <tez/platform.h>

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace teztest {

namespace fs = std::filesystem;

inline constexpr const char* kDriverKey =
    "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\TEZ Comm";
inline constexpr const char* kFontsKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\Fonts";
inline constexpr const char* kProduct = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion";
inline constexpr const char* kAbsent = "<absent>";

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The value as stored, or kAbsent.
inline std::string Stored(const char* key, const char* name) {
    char buffer[1024] = {};
    uint32_t size = sizeof buffer;
    return PlatRegRead(key, name, buffer, &size) == 0 ? std::string(buffer) : kAbsent;
}

inline void Store(const char* key, const char* name, const std::string& data) {
    ASSERT_EQ(PlatRegWrite(key, name, data.c_str()), 0u) << name;
}

class SetupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's runtime folder inside the test's own lock folder (removed
        // after the test), not /tmp/runtime-<user>.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
            !qEnvironmentVariableIsEmpty("TEZ_LOCK_DIR")) {
            const fs::path xdg = fs::path(qgetenv("TEZ_LOCK_DIR").toStdString()) / "xdg";
            std::error_code ignored;
            fs::create_directories(xdg, ignored);
            fs::permissions(xdg, fs::perms::owner_all, ignored);
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(xdg.string()));
        }
        static int argc = 1;
        static char name[] = "setup_tests";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tezutil-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        registry_ = root_ / "registry.reg";
        setenv("TEZ_REGISTRY", registry_.c_str(), 1);
        runtime_ = root_ / "runtime";
        fs::create_directory(runtime_);
        // Stand-ins for the two driver builds; the settings files as shipped.
        WriteFile(runtime_ / "tezcom32.pcm", "PCM build of the driver\n");
        WriteFile(runtime_ / "tezcom32.non", "NON build of the driver\n");
        for (const char* ini :
             {"tezpcs.ini", "tezpc52.ini", "tezextra.ini", "tezrumba.ini", "teznsa.ini"})
            fs::copy_file(fs::path(TEZ_SETTINGS_SOURCE) / ini, runtime_ / ini);
        SetMessageCapture([this](const QString& text) { messages_.push_back(text.toStdString()); });
        // The emulator libraries of the presets are not installed here: their
        // question is answered Yes unless a test says otherwise.
        SetQuestionCapture([this](const QString& text) {
            questions_.push_back(text.toStdString());
            return answer_;
        });
    }

    void TearDown() override {
        form_.reset();
        SetMessageCapture({});
        SetQuestionCapture({});
        std::error_code ignored;
        fs::permissions(runtime_, fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }

    // The values an installation leaves behind.
    void Install() {
        Store(kProduct, "Product", "TEZ");
        Store(kProduct, "Dir", runtime_.string());
        Store(kDriverKey, "Trace", "OFF");
        Store(kDriverKey, "TraceDir", "/var/tmp/teztrce.out");
    }

    TezutilForm& Open() {
        form_ = std::make_unique<TezutilForm>();
        form_->show();
        return *form_;
    }

    template <typename Control>
    Control* Find(const char* name) {
        auto* control = form_->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    QTabWidget* Tabs() { return Find<QTabWidget>("tabctl"); }

    // Opens a page as the user does, by clicking its tab.
    void ClickTab(int page) {
        QTabBar* bar = Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        ASSERT_EQ(Tabs()->currentIndex(), page);
    }

    fs::path root_;
    fs::path registry_;
    fs::path runtime_;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    bool answer_ = true;
    std::unique_ptr<TezutilForm> form_;
};

}  // namespace teztest
