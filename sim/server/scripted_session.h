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

    char shortName() const override { return def_.letter; }
    std::string longName() const override { return def_.longName; }
    char connectionType() const override { return def_.connectionType; }
    char sessionType() const override;
    bool is5250() const override { return def_.is5250; }
    int rows() const override { return def_.rows; }
    int columns() const override { return def_.columns; }

    void advance(Clock::time_point now) override;
    const std::vector<Cell>& cells() const override { return cells_; }
    int cursor() const override { return cursor_ + 1; }
    void setCursor(int position) override { cursor_ = position - 1; }
    Keyboard keyboard() const override;
    OiaImage oia() const override;
    uint64_t psVersion() const override { return psVersion_; }
    uint64_t oiaVersion() const override { return oiaVersion_; }

    int sendKeys(const std::vector<Key>& keys, Clock::time_point now) override;
    int putString(int position, const std::string& text) override;
    bool showScreen(const std::string& name) override;
    std::string screenName() const override { return screen_; }

    const SessionDef& definition() const { return def_; }

private:
    const ScreenDef* currentScreen() const;
    bool screenInhibits() const;
    bool holds(const Condition& c) const;
    void answerAid(const std::string& key, Clock::time_point now);
    void inhibit(int byte, int mask);
    bool typeChar(uint8_t ch);
    bool editKey(const std::string& m);
    void markModified(int index);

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
