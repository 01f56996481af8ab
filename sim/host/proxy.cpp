// tezhost's recording proxy (see proxy.h).
#include "proxy.h"

#include "dialogue.h"

#include "screen_ops.h"
#include "sysio.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace tezhost {
namespace {

using tezsim::Cell;
using tezsim::Clock;
namespace sysio = tezsim::sysio;

// 3270 commands (with their SNA codes), orders and WCC bits the proxy reads.
constexpr uint8_t kCmdEraseAllUnprotected = 0x6F, kSnaWrite = 0x01, kSnaEraseWrite = 0x05,
                  kSnaEraseWriteAlternate = 0x0D, kSnaEraseAllUnprotected = 0x0F;
constexpr uint8_t kOrderPt = 0x05, kOrderGe = 0x08, kOrderSba = 0x11, kOrderEua = 0x12,
                  kOrderIc = 0x13, kOrderSf = 0x1D, kOrderSa = 0x28, kOrderSfe = 0x29,
                  kOrderMf = 0x2C, kOrderRa = 0x3C;
constexpr uint8_t kExtendedFieldAttribute = 0xC0;
constexpr int kPassLimitMs = 5000;  // a side that reads nothing for this long is dropped

// The model a terminal type names, its LU name ("TYPE@LU") aside; 2 when it
// names none.
int ModelOf(const std::string& type) {
    // With no '@' in the type, find() gives npos and substr keeps the whole string.
    const int model = TerminalModel(type.substr(0, type.find('@')));
    return model == 0 ? 2 : model;
}

}  // namespace

// Starts on a blank 24x80 screen. The ScenarioRecorder is not made here but in HostRecord, once
// there is a screen to record and its size is known.
ProxyRecorder::ProxyRecorder(tezsim::RecordOptions options, const tezsim::EbcdicPage& page)
    : options_(std::move(options)), page_(page) {
    Resize(24, 80);
}

Cell ProxyRecorder::CharCell(uint8_t ebcdic) const {
    Cell c;
    c.ch = EbcdicToPs(ebcdic, page_);
    return c;
}

// Both decoders are replaced so that a Telnet sequence cut off by the last client is not continued
// with the next one's bytes. The keyboard starts locked, so nothing is recorded until the new host
// unlocks it. An existing recorder is kept and restarted, which lets successive clients add to one
// scenario.
void ProxyRecorder::NewConnection() {
    fromClient_ = TelnetDecoder();
    fromHost_ = TelnetDecoder();
    hostTn3270e_ = clientTn3270e_ = false;
    locked_ = true;
    if (recorder_) recorder_->Restart();
}

void ProxyRecorder::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    cells_.assign(static_cast<size_t>(rows * columns), Cell{});
    cursor_ = 0;
}

// Each side's latest verb decides its flag: DO or WILL sets it, DONT or WONT clears it. Data()
// expects the TN3270E header once both flags are set.
void ProxyRecorder::Negotiated(const TelnetEvent& e, bool fromHost) {
    if (e.option != telnet::kOptTn3270e) return;
    if (fromHost) hostTn3270e_ = e.verb == telnet::kDo || e.verb == telnet::kWill;
    else clientTn3270e_ = e.verb == telnet::kWill || e.verb == telnet::kDo;
}

void ProxyRecorder::Subnegotiated(const std::string& data) {
    // TERMINAL-TYPE IS <type>, or TN3270E DEVICE-TYPE REQUEST / IS <type>.
    if (data.size() > 2 && static_cast<uint8_t>(data[0]) == telnet::kOptTerminalType &&
        data[1] == 0)
        model_ = ModelOf(data.substr(2));
    else if (data.size() > 3 && static_cast<uint8_t>(data[0]) == telnet::kOptTn3270e &&
             data[1] == tn3270e::kDeviceType)
        model_ = ModelOf(data.substr(3));
}

// Strips the TN3270E header in place, so that the record begins with its command or AID as in
// plain TN3270. False tells Follow to skip the record, because it is shorter than the header or
// carries something other than 3270 data.
bool ProxyRecorder::Data(std::string& record) const {
    if (!(hostTn3270e_ && clientTn3270e_)) return true;
    if (record.size() < tn3270e::kHeaderSize || record[0] != tn3270e::kData3270) return false;
    record.erase(0, tn3270e::kHeaderSize);
    return true;
}

void ProxyRecorder::FromClient(const std::string& bytes, Clock::time_point now) {
    Follow(fromClient_, bytes, false, now);
}

void ProxyRecorder::FromHost(const std::string& bytes, Clock::time_point now) {
    Follow(fromHost_, bytes, true, now);
}

// Events are handled in stream order, so a negotiation takes effect for records later in the same
// chunk. The Data() call in the third condition also removes the header, and so has to come before
// the two record branches.
void ProxyRecorder::Follow(TelnetDecoder& decoder, const std::string& bytes, bool fromHost,
                           Clock::time_point now) {
    std::vector<TelnetEvent> events;
    decoder.Feed(bytes, events);
    for (TelnetEvent& e : events) {
        if (e.type == TelnetEvent::Type::Negotiation) Negotiated(e, fromHost);
        else if (e.type == TelnetEvent::Type::Subnegotiation) Subnegotiated(e.data);
        else if (e.type != TelnetEvent::Type::Record || !Data(e.data)) continue;
        else if (fromHost) HostRecord(std::move(e.data), now);
        else ClientRecord(std::move(e.data), now);
    }
}

// The orders and data of a write from `from` on, starting at `address`.
void ProxyRecorder::Orders(const std::string& r, size_t from, int address) {
    const int size = static_cast<int>(cells_.size());
    auto at = [&](int a) -> Cell& {
        return cells_[static_cast<size_t>(((a % size) + size) % size)];
    };
    // Reads past the end give 0, so an order cut short at the end of the record is completed with
    // zeros instead of reading outside the string.
    auto byte = [&](size_t i) { return i < r.size() ? static_cast<uint8_t>(r[i]) : uint8_t{0}; };
    int ba = address;
    for (size_t i = from; i < r.size();) {
        const uint8_t b = byte(i);
        if (b == kOrderSba || b == kOrderRa || b == kOrderEua) {
            if (i + 2 >= r.size()) return;
            const int to = DecodeAddress(byte(i + 1), byte(i + 2)) % size;
            i += 3;
            if (b == kOrderRa) {
                uint8_t ch = byte(i++);
                if (ch == kOrderGe) ch = byte(i++);
                // The test comes after the first cell because a stop address equal to the current
                // one means the whole screen: on 24x80, from 0 to 0 fills all 1920 cells. A plain
                // while loop would fill none.
                do {
                    at(ba) = CharCell(ch);
                    ba = (ba + 1) % size;
                } while (ba != to);
            } else if (b == kOrderEua) {
                // Wraps like the loop above, but attribute cells and protected text are left as
                // they are.
                do {
                    if (!at(ba).isAttribute && !tezsim::IsProtectedAt(cells_, ba)) at(ba).ch = 0;
                    ba = (ba + 1) % size;
                } while (ba != to);
            } else {
                ba = to;
            }
        } else if (b == kOrderSf) {
            at(ba) = tezsim::AttributeCell(byte(i + 1));
            ba = (ba + 1) % size;
            i += 2;
        } else if (b == kOrderSfe || b == kOrderMf) {
            // The count is followed by type/value pairs, of which only the field attribute is
            // used. For 29 02 C0 60 42 F7, pairs is 2, value becomes 60, and i moves on by 2 + 2 *
            // 2 = 6 bytes. Without a C0 pair the value stays 0.
            const size_t pairs = byte(i + 1);
            uint8_t value = 0;
            for (size_t k = 0; k < pairs; ++k)
                if (byte(i + 2 + 2 * k) == kExtendedFieldAttribute) value = byte(i + 3 + 2 * k);
            if (b == kOrderSfe) {
                at(ba) = tezsim::AttributeCell(value);
                ba = (ba + 1) % size;
            }
            i += 2 + 2 * pairs;
        } else if (b == kOrderSa) {
            // Skips the order, its type and its value. It takes up no screen position, so ba stays
            // put.
            i += 3;
        } else if (b == kOrderIc) {
            cursor_ = ba;
            ++i;
        } else if (b == kOrderPt) {
            const int next = tezsim::NextInputPosition(cells_, ba);
            if (next >= 0) ba = next;
            ++i;
        } else if (b == kOrderGe) {
            at(ba) = CharCell(byte(i + 1));
            ba = (ba + 1) % size;
            i += 2;
        } else {
            at(ba) = b < 0x40 ? Cell{} : CharCell(b);
            // A null is set to 0 explicitly, the same value the erase orders leave in a cell.
            if (b == 0) at(ba).ch = 0;
            ba = (ba + 1) % size;
            ++i;
        }
    }
}

// Applies one host command to cells_, accepting both its plain and its SNA code, and passes the
// screen to the recorder if the keyboard is then unlocked. A screen built by several writes under
// lock is thus recorded once, at the write that unlocks it.
void ProxyRecorder::HostRecord(std::string r, Clock::time_point now) {
    if (r.empty()) return;
    const uint8_t command = static_cast<uint8_t>(r[0]);
    const bool erase = command == kCmdEraseWrite || command == kSnaEraseWrite;
    const bool alternate = command == kCmdEraseWriteAlternate || command == kSnaEraseWriteAlternate;
    const bool write = command == kCmdWrite || command == kSnaWrite;
    if (command == kCmdEraseAllUnprotected || command == kSnaEraseAllUnprotected) {
        for (size_t i = 0; i < cells_.size(); ++i)
            if (!cells_[i].isAttribute && !tezsim::IsProtectedAt(cells_, static_cast<int>(i)))
                cells_[i].ch = 0;
        const int first = tezsim::NextInputPosition(cells_, static_cast<int>(cells_.size()) - 1);
        cursor_ = first < 0 ? 0 : first;
        locked_ = false;
    } else if (erase || alternate || write) {
        if (erase || alternate) {
            // A plain erase returns to 24x80 even after a larger screen; the alternate one takes
            // the size of the negotiated model.
            int rows = 24, columns = 80;
            if (alternate) tezsim::ModelSize(model_, rows, columns);
            Resize(rows, columns);
        }
        const uint8_t wcc = r.size() > 1 ? static_cast<uint8_t>(r[1]) : 0;
        // Done before Orders() runs, so that attributes arriving in this same write are not
        // affected by the reset.
        if ((wcc & kWccResetMdt) != 0)
            for (Cell& c : cells_)
                if (c.isAttribute)
                    c.attribute = static_cast<uint8_t>(c.attribute & ~tezsim::kAttrModified);
        // Byte 0 is the command and byte 1 the WCC, so orders begin at 2. A write without erase
        // continues at the cursor.
        Orders(r, 2, erase || alternate ? 0 : cursor_);
        if ((wcc & kWccRestore) != 0) locked_ = false;
    } else {
        return;  // reads and structured fields change no screen
    }
    if (locked_) return;
    // The recorder takes its dimensions from the first unlocked screen and keeps them; later size
    // changes do not create another one.
    if (!recorder_) {
        tezsim::RecordOptions options = options_;
        options.rows = rows_;
        options.columns = columns_;
        recorder_ = std::make_unique<tezsim::ScenarioRecorder>(options);
    }
    recorder_->HostScreen(cells_, cursor_, now);
}

void ProxyRecorder::ClientRecord(std::string r, Clock::time_point now) {
    const std::optional<Inbound> in = ParseInbound(r, static_cast<int>(cells_.size()));
    if (!in) return;
    const std::string key = AidMnemonic(in->aid);
    // The screen with what the user typed, as the host receives it.
    std::vector<Cell> typed = cells_;
    // Fills a copy, so cells_ stays as the host wrote it. Text stops at the next attribute cell
    // and wraps at the end of the screen, from 1919 to 0 on 24x80. Addresses must lie below
    // typed.size(), the bound given to ParseInbound.
    for (const auto& [address, text] : in->fields) {
        int a = address;
        for (char c : text) {
            Cell& cell = typed[static_cast<size_t>(a)];
            if (cell.isAttribute) break;
            cell.ch = static_cast<uint8_t>(c);
            a = (a + 1) % static_cast<int>(typed.size());
        }
    }
    // The old state is saved before locking, since a key counts only if the keyboard was free. A
    // second key sent before the host unlocks is still passed on, but not recorded.
    const bool free = !locked_;
    locked_ = true;
    if (recorder_ && !key.empty() && free) recorder_->Key(key, typed, now);
}

// Takes over `client` and closes it on every path. Blocks until either side closes or stops
// accepting data, with one thread per direction. `lock` guards the recorder, which both directions
// use.
void ServeProxy(int client, const std::string& host, int port, ProxyRecorder& recorder,
                std::mutex& lock) {
    const int server = sysio::ConnectTcp(host, port, kPassLimitMs);
    if (server < 0) {
        std::fprintf(stderr, "tezhost: cannot reach %s:%d; client dropped\n", host.c_str(), port);
        sysio::CloseFd(client);
        return;
    }
    {
        std::lock_guard hold(lock);
        recorder.NewConnection();
    }
    // Shared by both directions: the one that ends clears it, and the other notices after its
    // current read, which waits at most 200 ms, or its current write.
    std::atomic<bool> open{true};
    // One direction: what `from` sends goes to `to` unchanged, and to the
    // recorder.
    auto pass = [&](int from, int to, bool fromHost) {
        while (open) {
            std::string bytes;
            const sysio::ReadResult r = sysio::ReadSome(from, bytes, 200);
            if (r == sysio::ReadResult::Closed) break;
            if (r != sysio::ReadResult::Data) continue;
            {
                // Recorded before it is passed on, so that an answer is never
                // recorded ahead of the key it answers.
                std::lock_guard hold(lock);
                if (fromHost) recorder.FromHost(bytes, Clock::now());
                else recorder.FromClient(bytes, Clock::now());
            }
            // Written after the lock is released, so a slow reader does not hold up recording in
            // the other direction.
            if (!sysio::WriteAll(to, bytes, kPassLimitMs)) break;
        }
        open = false;
    };
    std::thread toClient(pass, server, client, true);
    pass(client, server, false);
    // Both descriptors are used by both directions, so they are closed only after the thread has
    // ended.
    toClient.join();
    sysio::CloseFd(server);
    sysio::CloseFd(client);
}

}  // namespace tezhost
