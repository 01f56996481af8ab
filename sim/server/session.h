// The host session model of the simulated emulator.  The emulator answers
// HLLAPI requests from a HostSession; a scripted session (scenario file)
// implements it now, a session backed by a real emulator can later.
#ifndef TEZSIM_SESSION_H
#define TEZSIM_SESSION_H

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tezsim {

using Clock = std::chrono::steady_clock;

// One presentation-space position: a character, or a field attribute byte.
struct Cell {
    uint8_t ch = ' ';
    bool isAttribute = false;
    uint8_t attribute = 0;  // 3270 layout: 0x20 protected, 0x10 numeric,
                            // 0x0C display, 0x01 modified; always >= 0xC0
    // Extended attributes of a field (Start Field Extended): colour 0xF1
    // blue .. 0xF7 white, highlighting 0xF1 blink, 0xF2 reverse, 0xF4
    // underscore; 0 for the default.
    uint8_t color = 0;
    uint8_t highlight = 0;
};

inline constexpr uint8_t kAttrBase = 0xC0;
inline constexpr uint8_t kAttrProtected = 0x20;
inline constexpr uint8_t kAttrModified = 0x01;

enum class Keyboard { Free, Busy, Inhibited };

// One keystroke of a Send Key string: a character or a mnemonic ("@E",
// "@A@Q", ...).
struct Key {
    bool isChar = false;
    uint8_t ch = 0;
    std::string mnemonic;
};

// OIA data as Copy OIA returns it (enhanced length; the standard interface
// gets the first 103 bytes).
using OiaImage = std::array<uint8_t, 104>;

class HostSession {
public:
    virtual ~HostSession() = default;

    virtual char ShortName() const = 0;
    virtual std::string LongName() const = 0;  // at most 8 characters
    virtual char ConnectionType() const = 0;   // Query Sessions: 'H' host, else not
    virtual char SessionType() const = 0;      // Query Session Status: 'D', 'F', 'E', 'G', ...
    virtual bool Is5250() const = 0;
    virtual int Rows() const = 0;
    virtual int Columns() const = 0;
    int Size() const { return Rows() * Columns(); }

    // Lets time pass: host answers whose time has come are applied.
    virtual void Advance(Clock::time_point now) = 0;
    // Adds the descriptors that turn readable when the session has
    // something to apply without a request (what its emulator wrote).
    virtual void WakeFds(std::vector<int>& /*fds*/) const {}

    virtual const std::vector<Cell>& Cells() const = 0;
    virtual int Cursor() const = 0;  // 1-based position
    virtual void SetCursor(int position) = 0;
    virtual Keyboard KeyboardState() const = 0;
    virtual OiaImage Oia() const = 0;
    // Counters that rise with every host change of the presentation space /
    // the OIA (host update notification compares them).
    virtual uint64_t PsVersion() const = 0;
    virtual uint64_t OiaVersion() const = 0;

    // Keystrokes as from the keyboard; HLLAPI return code (0, 4, 5).
    virtual int SendKeys(const std::vector<Key>& keys, Clock::time_point now) = 0;
    // Writes characters into unprotected positions; HLLAPI return code of
    // Copy String to PS (0, 5, 6).
    virtual int PutString(int position, const std::string& text) = 0;
    // The host (or a test) shows a named screen; false when unknown.
    virtual bool ShowScreen(const std::string& name) = 0;
    virtual std::string ScreenName() const = 0;
};

}  // namespace tezsim

#endif
