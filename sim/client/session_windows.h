// The emulator's session windows, shown in the application's own window
// system (the TEZ platform layer's in-process windows) when the
// application has loaded libtezplatform.so; without it there are none and
// window handles are 0.
//
// Each host session gets a top-level window of the scenario's class and
// title with one child window of class "TEZSIM_PS" and the same title; in
// the "mdi" layout one top-level window of the scenario's class holds an
// "MDIClient" child with one "TEZSIM_PS" window per session.
// Window Status (104) set applies the published status bits to the
// top-level window; query reports them; the extended query (option 3)
// returns its handle.  Change PS Window Name (106) sets or resets the titles.
// Keys pressed in a session window (function keys, Enter, Esc, Tab,
// Backspace and characters) are typed on the session.  The emulator's
// messages are boxes of that window system too (standard error without it).
#ifndef TEZSIM_SESSION_WINDOWS_H
#define TEZSIM_SESSION_WINDOWS_H

#include "../wire.h"

#include <cstdint>
#include <string>

namespace tezsim {

// Class and titles as the emulator's "windows" control command lists them:
// first line the class, second line the layout ("plain" or "mdi"), then
// one line "L title" per host session.
void RefreshSessionWindows(const std::string& listing);

// Where the keys the user presses in a session window go: the session's
// letter and the keystrokes (HLLAPI mnemonics or one character).
using KeySink = void (*)(char letter, const std::string& keys);
void SetKeySink(KeySink sink);

// The window of a session (the one Window Status reports), or 0.
uint32_t SessionWindow(char letter);

// Shows a message box (the platform's, which $TEZ_MSGBOX routes; without
// the platform layer one line "caption: text" on standard error).
void ShowMessage(const std::string& text, const std::string& caption);

// Applies a successful window request to the windows and fills the
// answer fields of `data` (at most `size` bytes are written).
void ApplyWindowRequest(Variant variant, uint32_t function, char* data, uint32_t size);

}  // namespace tezsim

#endif
