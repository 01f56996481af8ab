// Recording of host sessions as scenario files: every distinct screen the
// host showed once as a screen block, every attention key the application
// sent as a rule on the screen it was sent from (with the input fields'
// values that tell the answers apart, the screen that followed and the time
// the host took), and screens the host showed on its own as "after" rules.
// The recorder is fed from a session of tezsim (RecordingSession) or from
// tezhost's recording proxy; the file is rewritten after every change, so it
// is a valid scenario at any moment.  Values of fields that are not
// displayed (passwords) are never written.
#ifndef TEZSIM_RECORDER_H
#define TEZSIM_RECORDER_H

#include "session.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tezsim {

// What to record and where.
struct RecordOptions {
    std::string path;
    bool byLayout = false;  // screens of one field layout are one screen block
    char letter = 'A';
    std::string longName;
    int rows = 24, columns = 80;
};

class ScenarioRecorder {
public:
    explicit ScenarioRecorder(RecordOptions options);

    // The host shows a settled screen (its keyboard is free): the answer to a
    // pending key, or a screen it showed on its own.  `cursor` is 0-based.
    void HostScreen(const std::vector<Cell>& cells, int cursor, Clock::time_point now);
    // A new connection to the host: its first screen follows no earlier one
    // (no "after" rule), and a key still unanswered is forgotten.
    void Restart() {
        current_ = kNone;
        pending_ = Pending{};
    }
    // The application sends an attention key on the screen now shown;
    // `cells` holds what it typed into the input fields.
    void Key(const std::string& mnemonic, const std::vector<Cell>& cells, Clock::time_point now);

    // Writes the scenario (mode 0600, replaced atomically); false with a
    // message when it cannot.  Every change writes it; this tells why the
    // last write failed.
    bool Write(std::string& error) const;
    const std::string& LastError() const { return lastError_; }

    // The scenario text as it would be written.
    std::string Text() const;

private:
    struct Observation {
        std::vector<std::pair<int, std::string>> values;  // input field number, value
        std::string next;
        int lockMs = 0;
    };
    struct Recorded {
        std::string name;
        std::vector<Cell> cells;
        int cursor = 0;
        Clock::time_point shown{};
        std::map<std::string, std::vector<Observation>> keys;  // in order of first use
        std::vector<std::string> keyOrder;
        int afterMs = -1;
        std::string afterScreen;
    };
    struct Pending {
        bool active = false;
        size_t from = 0;  // the screen it was sent from
        std::string mnemonic;
        std::vector<std::pair<int, std::string>> values;
        Clock::time_point sent{};
    };

    // The rules of one key: without conditions when every answer was the
    // same screen; else one rule per answer seen, on the fields whose
    // values differed.
    static void WriteRules(std::string& out, const std::string& key,
                           const std::vector<Observation>& seen);
    // The index of the screen block of these cells (a new one when none
    // matches).
    size_t Identify(const std::vector<Cell>& cells, int cursor);
    std::string NameFor(const std::vector<Cell>& cells) const;
    void Changed();

    RecordOptions options_;
    std::vector<Recorded> screens_;
    std::map<std::string, size_t> byKey_;  // screen key -> index
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t current_ = kNone, first_ = kNone;  // screen indexes
    Pending pending_;
    std::string lastError_;
};

// A host session that records itself: every call goes to the session it
// wraps; what the host shows and the keys sent reach a ScenarioRecorder.
class RecordingSession final : public HostSession {
public:
    RecordingSession(std::unique_ptr<HostSession> inner, RecordOptions options);

    // Gives the wrapped session back (recording stops).
    std::unique_ptr<HostSession> Release() { return std::move(inner_); }
    const ScenarioRecorder& Recorder() const { return recorder_; }

    char ShortName() const override { return inner_->ShortName(); }
    std::string LongName() const override { return inner_->LongName(); }
    char ConnectionType() const override { return inner_->ConnectionType(); }
    char SessionType() const override { return inner_->SessionType(); }
    bool Is5250() const override { return inner_->Is5250(); }
    int Rows() const override { return inner_->Rows(); }
    int Columns() const override { return inner_->Columns(); }
    void Advance(Clock::time_point now) override;
    void WakeFds(std::vector<int>& fds) const override { inner_->WakeFds(fds); }
    const std::vector<Cell>& Cells() const override { return inner_->Cells(); }
    int Cursor() const override { return inner_->Cursor(); }
    void SetCursor(int position) override { inner_->SetCursor(position); }
    Keyboard KeyboardState() const override { return inner_->KeyboardState(); }
    OiaImage Oia() const override { return inner_->Oia(); }
    uint64_t PsVersion() const override { return inner_->PsVersion(); }
    uint64_t OiaVersion() const override { return inner_->OiaVersion(); }
    int SendKeys(const std::vector<Key>& keys, Clock::time_point now) override;
    int PutString(int position, const std::string& text) override;
    bool ShowScreen(const std::string& name) override { return inner_->ShowScreen(name); }
    std::string ScreenName() const override { return inner_->ScreenName(); }

private:
    // Takes the host's screen once it has settled after a change the
    // application did not make.
    void Observe(Clock::time_point now);

    std::unique_ptr<HostSession> inner_;
    ScenarioRecorder recorder_;
    uint64_t seenVersion_ = 0;
    bool hostChanged_ = true;  // the first screen is recorded too
};

// The session recording itself into `path` (unchanged when `path` is
// empty).
std::unique_ptr<HostSession> StartRecording(std::unique_ptr<HostSession> session,
                                            const std::string& path, bool byLayout);

}  // namespace tezsim

#endif
