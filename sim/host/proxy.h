// tezhost's recording proxy: it sits between a 3270 client and a real
// TN3270 host, passes the dialogue through unchanged in both directions,
// and follows it: the host's writes (the 3270 data stream's commands and
// orders) kept as a screen, the client's attention keys with the fields it
// sends, both fed to a scenario recorder.
#ifndef TEZHOST_PROXY_H
#define TEZHOST_PROXY_H

#include "recorder.h"
#include "tn3270.h"

#include <memory>
#include <mutex>
#include <string>

namespace tezhost {

// Follows one TN3270 connection's bytes and records what they show.
class ProxyRecorder {
public:
    // `page` is the host's EBCDIC code page.
    explicit ProxyRecorder(tezsim::RecordOptions options,
                           const tezsim::EbcdicPage& page = tezsim::Cp037());

    // A new connection starts: its first screen follows no earlier one.
    void NewConnection();
    // Bytes the client sent to the host / the host sent to the client.
    void FromClient(const std::string& bytes, tezsim::Clock::time_point now);
    void FromHost(const std::string& bytes, tezsim::Clock::time_point now);

    // The screen as the host last wrote it (tests).
    const std::vector<tezsim::Cell>& Cells() const { return cells_; }
    const tezsim::ScenarioRecorder* Recorder() const { return recorder_.get(); }

private:
    // The events of one direction's bytes.
    void Follow(TelnetDecoder& decoder, const std::string& bytes, bool fromHost,
                tezsim::Clock::time_point now);
    void Negotiated(const TelnetEvent& e, bool fromHost);
    void Subnegotiated(const std::string& data);
    // Strips a TN3270E header; false for a record that carries no 3270 data.
    bool Data(std::string& record) const;
    void HostRecord(std::string record, tezsim::Clock::time_point now);
    void ClientRecord(std::string record, tezsim::Clock::time_point now);
    void Resize(int rows, int columns);
    void Orders(const std::string& record, size_t from, int address);

    tezsim::Cell CharCell(uint8_t ebcdic) const;

    tezsim::RecordOptions options_;
    const tezsim::EbcdicPage& page_;
    std::unique_ptr<tezsim::ScenarioRecorder> recorder_;
    TelnetDecoder fromClient_, fromHost_;
    bool hostTn3270e_ = false, clientTn3270e_ = false;
    int model_ = 2;
    std::vector<tezsim::Cell> cells_;
    int rows_ = 24, columns_ = 80, cursor_ = 0;
    bool locked_ = true;
};

// Serves one client: connects to `host`:`port`, passes bytes both ways
// until either side closes, feeding `recorder` (under `lock`).
void ServeProxy(int client, const std::string& host, int port, ProxyRecorder& recorder,
                std::mutex& lock);

}  // namespace tezhost

#endif
