// Scenario files of the simulated emulator: the host sessions, their
// screens and the host's answers.  Format (one directive a line, '#' starts
// a comment line, words or "quoted strings" with \" and \\ escapes):
//
//   emulator
//     class NAME                 window class of the session windows
//     layout mdi                 one frame window of that class with an
//                                "MDIClient" child that holds a window per
//                                session (default: a top-level window per
//                                session with a "TEZSIM_PS" child)
//   end
//
//   session A                    short name (A..Z)
//     name HOSTA                 long name, at most 8 characters (default: the letter)
//     type H                     Query Sessions connection type: H = host, other = not
//     status D                   Query Session Status type (default D for 3270, F for 5250)
//     model 3270                 3270 or 5250
//     size 24x80                 rows x columns, at most 9999 positions
//     screen logon               first screen (a host session needs one)
//     lock 200                   ms the keyboard stays locked for a host answer
//     appear after 5             listed only from the 5th HLLAPI request on
//     appear hidden              listed only after the control command "show A"
//     title "Session A"          title of its window
//     user 300 "alice@T@E"       keystrokes the user types 300 ms after a
//                                keystroke intercept starts on it
//   end
//
//   session A                    a session of a real host, reached over
//     name PRODCICS              TN3270 through one b3270 child process
//     host tn3270 127.0.0.1:3270 host (name, IPv4 or [IPv6] address) and
//                                port 1..65535
//     model 2                    3278 model: 2 (24x80), 3 (32x80),
//                                4 (43x80), 5 (27x132)
//     codepage cp037             host code page (default cp037; letters,
//                                digits, '-' and '_')
//     lu LUNAME                  LU name to ask for (optional; 1 to 8
//                                letters and digits)
//     tls                        connect with TLS ("tls noverify": without
//                                checking the host's certificate)
//   end
//
//   screen logon
//     cursor 5 20                row and column (default: first input field)
//     oia 89 0x10                an OIA byte's bits while this screen shows
//     on @E if field 1 = "ALICE" and 3,10 != "X" -> menu lock 300
//     on @E -> logon             first rule of the key whose conditions hold
//     on @3 reject 89 0x10       key rejected: input inhibited with these
//                                OIA bits until Reset (@R)
//     attr 2 red reverse         the 2nd field attribute from the top (any
//                                field) in a colour (blue red pink green
//                                turquoise yellow white) and optionally a
//                                highlighting (blink reverse underscore);
//                                a TN3270 terminal shows it (SFE)
//     after 400 -> next          400 ms after this screen was shown (and the
//                                keyboard is free) the host shows screen
//                                "next" on its own, without locking the
//                                keyboard: text that appears late, a cursor
//                                that moves after the answer, an OIA state
//                                (screen "oia" bits) that ends
//   |  row 1 as text              one line per row from the top; a trailing
//   |  USERID [        ]          '|' is dropped; missing rows are blank
//   end
//
// The file is UTF-8: screen rows, rules and typed keys are converted to
// the presentation space's code page 850 when read (codepage.h).  A rule's
// key is an attention key of the keyboard's table.
//
// Field notation in rows: each marker is one attribute byte (one position)
// and starts a field: '[' input, '{' input not displayed, ']' or '}'
// protected, '^' protected intensified, \xHH an attribute byte of value HH.
// \[ \] \{ \} \^ \| \\ are the characters themselves, \0 a NUL.
// "field N" counts input fields from the top, 1-based; its value is taken
// without trailing blanks and NULs.  A key without a matching rule keeps
// the screen (after the session's lock time).
#ifndef TEZSIM_SCENARIO_H
#define TEZSIM_SCENARIO_H

#include <map>
#include <string>
#include <vector>

namespace tezsim {

// Most positions a session's screen may have (rows x columns).
inline constexpr int kMaxScreenSize = 9999;

struct Condition {
    int field = 0;            // input field number, or 0 for a position
    int row = 0, column = 0;  // 1-based position, when field is 0
    bool negate = false;
    std::string text;
};

struct Rule {
    int line = 0;     // where the file has it
    std::string key;  // "@E", "@1", "@A@Q", ...
    std::vector<Condition> conditions;
    bool reject = false;
    int oiaByte = 0;
    int oiaMask = 0;
    std::string screen;  // next screen (not for reject)
    int lockMs = -1;     // -1: the session's lock time
};

struct FieldStyle {
    int line = 0;
    int attribute = 0;  // 1-based, every field attribute from the top
    uint8_t color = 0, highlight = 0;
};

struct ScreenDef {
    int line = 0;  // of its "screen" line
    std::string name;
    std::vector<FieldStyle> styles;
    std::vector<std::string> rows;  // row sources as written
    int cursorRow = 0, cursorColumn = 0;
    std::vector<std::pair<int, int>> oiaBits;  // (byte, mask)
    std::vector<Rule> rules;
    int afterMs = -1;         // -1: the screen stays
    std::string afterScreen;  // shown afterMs after this one
};

struct UserKeys {
    int delayMs = 0;
    std::string keys;
};

struct SessionDef {
    char letter = 0;
    std::string longName;
    char connectionType = 'H';
    char sessionType = 0;  // 0: by model
    bool is5250 = false;
    int rows = 24, columns = 80;
    std::string screen;
    int lockMs = 100;
    int appearAfter = 0;  // requests served before it is listed
    bool hidden = false;
    std::string title;
    std::vector<UserKeys> user;
    // A real host's session (empty host: a scripted one).
    std::string host;  // "HOST:PORT"
    int model = 2;     // 3278 model
    std::string codepage = "cp037";
    std::string lu;
    bool tls = false, verifyCertificate = true;
    // "record FILE [by layout]": the session writes what it shows and is
    // sent as a scenario.
    std::string recordPath;
    bool recordByLayout = false;
};

struct Scenario {
    std::string windowClass = "TEZSIM";
    std::string windowLayout = "plain";  // "plain" or "mdi"
    std::vector<SessionDef> sessions;
    std::map<std::string, ScreenDef> screens;
};

// Adds the blocks of `text` to `scenario` (a later screen or session of the
// same name replaces the earlier one).  False with a message naming the
// line (its number and text) on an error; then `scenario` may hold part of
// the text.
bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error);

// Checks that every session's screens exist and fit, and every rule: the
// screen it names exists, the input fields its conditions name are on its
// screen; false with a message that names the line.
bool CheckScenario(const Scenario& scenario, std::string& error);

// The words of "record FILE [by layout]" from words[from] on; false when
// they are not that.
bool ParseRecordWords(const std::vector<std::string>& words, size_t from, std::string& path,
                      bool& byLayout);

// Reads, parses and checks a scenario file; false with a message that
// names the file.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error);

struct Cell;
// Lays a screen out for a session size: rows x columns cells.  False with a
// message when a row is too long or there are too many rows.
bool RenderScreen(const ScreenDef& screen, int rows, int columns, std::vector<Cell>& cells,
                  std::string& error);

}  // namespace tezsim

#endif
