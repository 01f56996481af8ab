// A task with session A allocated on the simulated emulator, showing a
// screen of the test's choice, and what the library sent to the host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../sessions/fixture.h"

namespace teztest {

// A screen whose first attribute byte is at index 100 (a protected label)
// and whose last field, an input field at 1900, wraps: 20 positions at the
// end and 99 at the top.
inline const std::string kWrapScreen = [] {
    std::string text = "screen wrap\n  cursor 24 61\n|\n|                   ]LABEL\n";
    for (int row = 3; row < 24; ++row) text += "|\n";
    return text + "|" + std::string(59, ' ') + "[\nend\n";
}();

// One Copy String to Presentation Space as the emulator received it.
struct Sent {
    uint32_t position;
    std::string text;
    bool operator==(const Sent&) const = default;
};

inline void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.position << ":\"" << s.text << '"';
}

class ScreenTest : public TaskTest {
protected:
    // The scenario: session A (24x80) showing the screen named by
    // FirstScreen(), among the screens of Screens().
    virtual std::string Screens() const = 0;
    virtual std::string FirstScreen() const = 0;

    const char* Scenario() const override {
        scenario_ = "session A\n  size 24x80\n  screen " + FirstScreen() + "\nend\n" + Screens();
        return scenario_.c_str();
    }

    void SetUp() override {
        TaskTest::SetUp();
        if (HasFatalFailure()) return;
        handle_ = Allocate('A');
        record_ = Record(handle_);
        ASSERT_NE(record_, nullptr);
        Sim().ClearLog();
    }

    // The host shows another screen, and the library's cache has seen it.
    void Show(const std::string& screen) {
        Sim().SetScreen('A', screen);
        ASSERT_GE(TEZ_PsUpdate(handle_, 1), 0);
        ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
        Sim().ClearLog();
    }

    // Every Copy String to Presentation Space since the log was cleared.
    std::vector<Sent> Writes() const {
        std::vector<Sent> out;
        for (const auto& r : Sim().Requests(15))
            out.push_back(Sent{r.rcIn, r.dataIn.substr(0, r.lengthIn)});
        return out;
    }

    // Row `row` (1-based) of the emulator's screen as text.
    std::string HostRow(int row) const {
        const std::string text = Sim().ScreenText('A');
        size_t at = 0;
        for (int k = 1; k < row && at != std::string::npos; ++k) at = text.find('\n', at) + 1;
        return text.substr(at, text.find('\n', at) - at);
    }

    // The cached screen bytes from index `from` (1-based).
    std::string Cached(uint16_t from, uint16_t count) const {
        return std::string(reinterpret_cast<const char*>(record_->PsBuffer) + from - 1, count);
    }

    // The writes since the log was cleared are `sent`, and each is in the
    // cache as well.
    void ExpectSentAndCached(const std::vector<Sent>& sent) const {
        EXPECT_EQ(Writes(), sent);
        for (const Sent& s : sent)
            EXPECT_EQ(
                Cached(static_cast<uint16_t>(s.position), static_cast<uint16_t>(s.text.size())),
                s.text);
    }

    // The cached field table entry whose attribute byte is at attrPos.
    const FieldEntry* CachedField(uint16_t attrPos) const {
        for (uint16_t k = 0; k < record_->FieldCount; ++k)
            if (record_->FieldTable[k].AttrPos == attrPos) return &record_->FieldTable[k];
        return nullptr;
    }

    // The cached field table entry of the field whose data holds index (not
    // for the wrapped part of the last field).
    const FieldEntry& CachedFieldOf(uint16_t index) const {
        uint16_t k = 0;
        while (k + 1 < record_->FieldCount && record_->FieldTable[k + 1].AttrPos < index) ++k;
        return record_->FieldTable[k];
    }

    int16_t handle_ = 0;
    SessionRecord* record_ = nullptr;

private:
    mutable std::string scenario_;
};

}  // namespace teztest
