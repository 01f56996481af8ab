// A host session played from a scenario: screens drawn as text, the host's
// answer to each attention key, the keyboard lock while the host works.
#ifndef TEZSIM_SCRIPTED_SESSION_H
#define TEZSIM_SCRIPTED_SESSION_H

#include "scenario.h"
#include "session.h"

#include <optional>

namespace tezsim {

class ScriptedSession final : public HostSession {
public:
    // `scenario` must outlive the session; its screens are looked up by name
    // whenever one is shown, so screens loaded later are found.
    ScriptedSession(SessionDef def, const Scenario& scenario);

    char ShortName() const override { return def_.letter; }
    std::string LongName() const override { return def_.longName; }
    char ConnectionType() const override { return def_.connectionType; }
    char SessionType() const override;
    bool Is5250() const override { return def_.is5250; }
    int Rows() const override { return def_.rows; }
    int Columns() const override { return def_.columns; }

    void Advance(Clock::time_point now) override;
    const std::vector<Cell>& Cells() const override { return cells_; }
    int Cursor() const override { return cursor_ + 1; }
    void SetCursor(int position) override { cursor_ = position - 1; }
    Keyboard KeyboardState() const override;
    OiaImage Oia() const override;
    uint64_t PsVersion() const override { return psVersion_; }
    uint64_t OiaVersion() const override { return oiaVersion_; }

    int SendKeys(const std::vector<Key>& keys, Clock::time_point now) override;
    int PutString(int position, const std::string& text) override;
    bool ShowScreen(const std::string& name) override;
    std::string ScreenName() const override { return screen_; }

    const SessionDef& Definition() const { return def_; }

private:
    const ScreenDef* CurrentScreen() const;
    bool ScreenInhibits() const;
    bool Holds(const Condition& c) const;
    void AnswerAid(const std::string& key, Clock::time_point now);
    void Inhibit(int byte, int mask);
    bool TypeChar(uint8_t ch);
    void StepPastAttributes();
    bool EditKey(const std::string& m);
    void MarkModified(int index);

    SessionDef def_;
    const Scenario& scenario_;
    std::vector<Cell> cells_;
    int cursor_ = 0;  // 0-based
    std::string screen_;
    bool busy_ = false;
    Clock::time_point busyUntil_{};
    Clock::time_point shownAt_{};  // when the current screen was shown
    std::optional<std::string> pending_;
    std::vector<std::pair<int, int>> inhibitBits_;
    bool insert_ = false;
    uint64_t psVersion_ = 0;
    uint64_t oiaVersion_ = 0;
};

}  // namespace tezsim

#endif
