// A host session of a real TN3270 host, reached through one b3270 child
// process (the x3270 family's back end, driven by its XML action and
// indication interface on standard input and output).  The screen model
// is kept current from the indications: every host write or local change
// brings one ReadBuffer(Ascii) for the characters and field attributes;
// calls on an unchanged screen cost no request to b3270.
#ifndef TEZSIM_B3270_SESSION_H
#define TEZSIM_B3270_SESSION_H

#include "scenario.h"
#include "session.h"
#include "sysio.h"
#include "xml_reader.h"

#include <functional>
#include <map>
#include <memory>

namespace tezsim {

class B3270Session final : public HostSession {
public:
    // Starts b3270 ($TEZSIM_B3270, else "b3270" along PATH) and asks it to
    // connect to the definition's host.
    explicit B3270Session(SessionDef def);
    ~B3270Session() override;
    B3270Session(const B3270Session&) = delete;
    B3270Session& operator=(const B3270Session&) = delete;

    char shortName() const override { return def_.letter; }
    std::string longName() const override { return def_.longName; }
    char connectionType() const override { return 'H'; }
    char sessionType() const override { return def_.sessionType != 0 ? def_.sessionType : 'D'; }
    bool is5250() const override { return false; }
    int rows() const override { return def_.rows; }
    int columns() const override { return def_.columns; }

    void advance(Clock::time_point now) override;
    const std::vector<Cell>& cells() const override { return cells_; }
    int cursor() const override { return cursor_ + 1; }
    void setCursor(int position) override;
    Keyboard keyboard() const override;
    OiaImage oia() const override;
    uint64_t psVersion() const override { return psVersion_; }
    uint64_t oiaVersion() const override { return oiaVersion_; }

    int sendKeys(const std::vector<Key>& keys, Clock::time_point now) override;
    int putString(int position, const std::string& text) override;
    bool showScreen(const std::string&) override { return false; }
    std::string screenName() const override { return connection_; }

    // The b3270 action for a keystroke mnemonic ("@E" -> "Enter()"); empty
    // for one with no action (it then changes nothing).
    static std::string actionFor(const std::string& mnemonic);
    // String(...) with the text quoted for b3270.
    static std::string stringAction(const std::string& text);

private:
    struct Result {
        bool success = false;
        std::string text;
    };
    void start();
    void gone(const std::string& why);
    int send(const std::string& actions);
    bool runLocal(const std::string& actions, Result& result);
    // Reads indications until `done` holds; false when the time is up or
    // the child is gone.
    bool pump(const std::function<bool()>& done, int timeoutMs);
    bool waitFor(int tag, Result* result, int timeoutMs);
    void drain(int timeoutMs);
    void apply(const XmlElement& e);
    void refresh();
    void readBuffer(const std::string& text);
    bool connected() const;
    bool busy() const;

    SessionDef def_;
    sysio::Child child_;
    std::unique_ptr<XmlReader> reader_;
    std::vector<Cell> cells_;
    int cursor_ = 0;
    std::string lock_ = "not-connected";
    std::string connection_ = "not-connected";
    bool dead_ = false;  // the child ended or stopped answering
    int nextTag_ = 1;
    std::map<int, Result> results_;
    int aidTag_ = 0;      // an attention key b3270 still works on
    int refreshTag_ = 0;  // the ReadBuffer under way
    bool local_ = false;  // indications now come from our own keys
    bool refreshNeeded_ = false;
    bool screenRows_ = false;
    uint64_t psVersion_ = 0;
    uint64_t oiaVersion_ = 0;
};

// The session a definition describes: scripted, or backed by b3270 when it
// names a host.
std::unique_ptr<HostSession> makeSession(const SessionDef& def, const Scenario& scenario);

}  // namespace tezsim

#endif
