// One client's dialogue with tezhost: Telnet negotiation (TN3270 or, when
// the client agrees, TN3270E), then the scenario's screens written as
// 3270 data and the terminal's attention keys answered by the scenario's
// rules.  Bytes in, bytes out: the socket loop lives in main.cpp.
#ifndef TEZHOST_DIALOGUE_H
#define TEZHOST_DIALOGUE_H

#include "scenario.h"
#include "scripted_session.h"
#include "tn3270.h"

#include <memory>
#include <string>

namespace tezhost {

// The 3278 model a terminal type names ("IBM-3278-2", "IBM-3279-5-E", ...),
// or 0 for a type no model of which is served.
int TerminalModel(const std::string& type);

class Dialogue {
public:
    // `scenario` must outlive the dialogue.  `session` is the letter served
    // when the client names no LU (0: the first 3270 host session); `page`
    // the host's EBCDIC code page.
    Dialogue(const tezsim::Scenario& scenario, char session, bool offerTn3270e,
             const tezsim::EbcdicPage& page = tezsim::Cp037());

    // What the host sends first.
    std::string Start();
    // The client's bytes; returns what the host answers now.
    std::string Receive(const std::string& bytes, tezsim::Clock::time_point now);
    // Lets time pass; returns what the host writes (an answer whose lock
    // time is over).
    std::string Tick(tezsim::Clock::time_point now);
    // True when the host waits for its answer time to come.
    bool Answering() const { return waiting_; }
    // True once the connection should end (bad stream, refused terminal);
    // `reason` says why.
    bool Finished() const { return finished_; }
    const std::string& Reason() const { return reason_; }
    // The session served (after negotiation), for tests and the log.
    const tezsim::ScriptedSession* Session() const { return session_.get(); }

private:
    std::string Negotiate(const TelnetEvent& e);
    std::string Subnegotiate(const std::string& data);
    std::string DeviceType(const std::string& data);
    const tezsim::SessionDef* Chosen(const std::string& lu) const;
    bool Choose(const std::string& terminal, const std::string& lu);
    std::string Begin();
    // A record of the terminal, or (`command` a mnemonic) a Telnet command
    // that stands for a key.
    std::string Record(const std::string& data, const std::string& command,
                       tezsim::Clock::time_point now);
    std::string Bind() const;
    std::string Answer();
    std::string Out(const std::string& record) const;
    std::string Fail(const std::string& why);

    const tezsim::Scenario& scenario_;
    char letter_;
    bool offerTn3270e_;
    const tezsim::EbcdicPage& page_;
    TelnetDecoder decoder_;
    std::unique_ptr<tezsim::ScriptedSession> session_;
    bool tn3270e_ = false;  // TN3270E agreed
    bool bound_ = false;    // the BIND-IMAGE function agreed: the session is bound
    bool ready_ = false;    // screens are being written
    bool himBinary_ = false, himEor_ = false, usBinary_ = false, usEor_ = false;
    bool sentDo_[256] = {}, sentWill_[256] = {};
    int model_ = 2;
    bool waiting_ = false;  // an attention key is being answered
    bool rewrite_ = false;  // the terminal erased its screen (Clear)
    uint64_t shownVersion_ = 0;
    bool finished_ = false;
    std::string reason_;
};

}  // namespace tezhost

#endif
