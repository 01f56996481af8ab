// A host session of a real TN3270 host, reached through one b3270 child
// process (the x3270 family's back end, driven by its XML action and
// indication interface on standard input and output).  The screen model
// is kept current from the indications: every host write or local change
// brings one ReadBuffer(Ascii) for the characters and field attributes,
// except typing by Copy String to PS, which the model applies itself once
// b3270 confirms it; calls on an unchanged screen cost no request to b3270.
// The read goes through b3270's script socket when it has one: b3270
// writes a result on its XML output a byte at a time (a whole buffer
// takes it several milliseconds), on the socket a row at a time.  An
// attention key goes there too, with the read behind it on the same line.
#ifndef TEZSIM_B3270_SESSION_H
#define TEZSIM_B3270_SESSION_H

#include "scenario.h"
#include "session.h"
#include "sysio.h"
#include "xml_reader.h"

#include <functional>
#include <map>
#include <set>
#include <memory>

namespace tezsim {

// Where b3270 listens for scripts when started with -socket (its process
// id follows), once it has written the end of its initialize indication.
inline constexpr const char* kB3270ScriptSocketPrefix = "/tmp/x3sck.";

class B3270Session final : public HostSession {
public:
    // Starts b3270 ($TEZSIM_B3270, else "b3270" along PATH) and asks it to
    // connect to the definition's host.
    explicit B3270Session(SessionDef def);
    ~B3270Session() override;
    B3270Session(const B3270Session&) = delete;
    B3270Session& operator=(const B3270Session&) = delete;

    char ShortName() const override { return def_.letter; }
    std::string LongName() const override { return def_.longName; }
    char ConnectionType() const override { return 'H'; }
    char SessionType() const override { return def_.sessionType != 0 ? def_.sessionType : 'D'; }
    bool Is5250() const override { return false; }
    int Rows() const override { return def_.rows; }
    int Columns() const override { return def_.columns; }

    void Advance(Clock::time_point now) override;
    void WakeFds(std::vector<int>& fds) const override;
    const std::vector<Cell>& Cells() const override { return cells_; }
    int Cursor() const override { return cursor_ + 1; }
    void SetCursor(int position) override;
    Keyboard KeyboardState() const override;
    OiaImage Oia() const override;
    uint64_t PsVersion() const override { return psVersion_; }
    uint64_t OiaVersion() const override { return oiaVersion_; }

    int SendKeys(const std::vector<Key>& keys, Clock::time_point now) override;
    int PutString(int position, const std::string& text) override;
    bool ShowScreen(const std::string&) override { return false; }
    std::string ScreenName() const override { return connection_; }

    // The b3270 action for a keystroke mnemonic ("@E" -> "Enter()"); empty
    // for one with no action (Send Key then answers 5 and sends nothing).
    static std::string ActionFor(const std::string& mnemonic);
    // String(...) of presentation-space text, in UTF-8 and quoted for
    // b3270; false when a character is a control or one the host's code
    // page cannot carry (Send Key and Copy String to PS then answer 2).
    static bool StringAction(const std::string& text, const std::string& hostCodePage,
                             std::string& action);

private:
    struct Result {
        bool success = false;
        std::string text;
    };
    void Start();
    void Gone(const std::string& why);
    int Send(const std::string& actions);
    bool RunLocal(const std::string& actions, Result& result,
                  const std::function<void()>& apply = {});
    // Reads indications until `done` holds; false when the time is up or
    // the child is gone.
    bool Pump(const std::function<bool()>& done, int timeoutMs);
    bool WaitFor(int tag, Result* result, int timeoutMs);
    // Reads and applies what b3270 wrote, waiting up to timeoutMs for the
    // first byte; true when something came.
    bool Drain(int timeoutMs);
    // The script socket: opened once b3270 has started; closed for good
    // when it fails (the XML channel reads the buffer then).
    void OpenScript();
    void CloseScript();
    void ScriptFailed();
    bool TakeScriptAnswer(Result& answer);
    enum class ScriptRead { Answer, NotYet, Failed };
    ScriptRead ReadScriptAnswer(Result& answer, int timeoutMs);
    bool ReadByScript(std::string& text);
    void StartAid(const std::string& action);
    void PollScript();
    void Apply(const XmlElement& e);
    void HostMayHaveWritten();
    void Refresh();
    void ReadBuffer(const std::string& text);
    bool Connected() const;
    bool Busy() const;
    int Check(const std::vector<Key>& keys) const;
    void AbandonAid();

    SessionDef def_;
    sysio::Child child_;
    std::unique_ptr<XmlReader> reader_;
    int script_ = -1;         // b3270's script socket, -1 without one
    std::string scriptPath_;  // where it listens, until we connect (or give up)
    std::string scriptIn_;    // what it wrote that is not read yet
    std::vector<Cell> cells_;
    int cursor_ = 0;
    std::string lock_ = "not-connected";
    std::string connection_ = "not-connected";
    bool dead_ = false;  // the child ended or stopped answering
    int nextTag_ = 1;
    std::map<int, Result> results_;
    int aidTag_ = 0;  // an attention key b3270 still works on
    // An attention key sent on the script socket, its answer not yet taken.
    struct ScriptAid {
        int mark = 0;            // its mark's number; 0: none under way
        bool markSeen = false;   // the XML channel has shown the mark
        bool abandoned = false;  // Reset freed the keyboard meanwhile
    };
    ScriptAid scriptAid_;
    std::set<int> abandoned_;  // attention keys given up by Reset; their results are dropped
    int refreshTag_ = 0;       // the ReadBuffer under way
    bool local_ = false;       // indications now come from our own keys
    bool refreshNeeded_ = false;
    bool hostRefresh_ = false;  // the next buffer read follows a host answer
    bool counted_ = false;      // a host write was counted since the last read
    bool screenRows_ = false;
    bool insert_ = false;  // b3270's insert mode, as its OIA shows it
    uint64_t psVersion_ = 0;
    uint64_t oiaVersion_ = 0;
};

// Whether a session that names a host starts its b3270 child (on unless a
// program that must start nothing, such as a fuzz target, turns it off);
// off, such a session is at once one whose emulator is lost.
void SetRealHosts(bool on);

// The session a definition describes: scripted, or backed by b3270 when it
// names a host.
std::unique_ptr<HostSession> MakeSession(const SessionDef& def, const Scenario& scenario);

}  // namespace tezsim

#endif
