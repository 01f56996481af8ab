// The registry store: a text file in the registry-export format.
//
// Readers parse the file again whenever it changed (it is small, and a
// writer elsewhere may have replaced it).  Writers serialise on one of a
// few lock files among the platform's other lock files, rewrite only the
// lines they change, and rename a complete new file over the old one, so a
// reader never sees half a file.  A store that is a symbolic link is
// updated where the link points; a store the writer may not write is not
// rewritten.  A store in UTF-16LE with its byte-order mark (as a registry
// editor saves it) is read and written back in UTF-16LE.  The name of the
// library the driver loads is read only from a store no other user may
// change.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

constexpr std::string_view kDefaultStore = "/etc/tez/registry.reg";
constexpr std::string_view kFileHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

std::string StorePath() {
    std::string path = EnvValue("TEZ_REGISTRY");
    return path.empty() ? std::string(kDefaultStore) : path;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A key path split at backslashes, without empty parts (so a trailing
// backslash names the same key).
struct KeyPath {
    std::string text;    // parts joined by single backslashes, as given
    std::string folded;  // the same in lower case, for comparisons
};

KeyPath MakeKey(std::string_view path) {
    KeyPath key;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (!key.text.empty()) key.text += '\\';
            key.text.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    for (char c : key.text) key.folded += LowerAscii(c);
    return key;
}

// `key` is `ancestor` or lies below it.
bool Within(const std::string& key, const std::string& ancestor) {
    if (ancestor.empty()) return true;
    return key.size() >= ancestor.size() && key.compare(0, ancestor.size(), ancestor) == 0 &&
           (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
}

struct Line {
    enum class Kind { Other, Section, Value } kind = Kind::Other;
    std::string raw;                  // the line as in the file, without its LF
    bool ours = false;                // Section: below HKEY_LOCAL_MACHINE
    std::string key;                  // Section: folded key path below the root
    std::string name;                 // Value: the name as written ("" for @)
    std::optional<std::string> data;  // Value: string data, none for other types
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted string at the start of s (\\ and \" are escapes; any other
// backslash stands for itself); advances s past the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
        out += s[i];
    }
    return std::nullopt;
}

Line ParseLine(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view s = Trim(line.raw);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        const std::string_view path = s.substr(1, s.size() - 2);
        line.kind = Line::Kind::Section;
        const bool rootOnly = EqualsNoCase(path, kRootName);
        line.ours = rootOnly || (path.size() > kRootName.size() && path[kRootName.size()] == '\\' &&
                                 EqualsNoCase(path.substr(0, kRootName.size()), kRootName));
        if (line.ours && !rootOnly) line.key = MakeKey(path.substr(kRootName.size() + 1)).folded;
        return line;
    }
    std::optional<std::string> name;
    if (!s.empty() && s.front() == '@') {
        name = std::string();
        s.remove_prefix(1);
    } else {
        name = TakeQuoted(s);
    }
    if (!name) return line;
    s = Trim(s);
    if (s.empty() || s.front() != '=') return line;
    s = Trim(s.substr(1));
    line.kind = Line::Kind::Value;
    line.name = std::move(*name);
    if (!s.empty() && s.front() == '"') {
        std::string_view rest = s;
        auto data = TakeQuoted(rest);
        if (data && Trim(rest).empty()) line.data = std::move(data);
    }
    return line;
}

// How the file is encoded: the lines are kept in UTF-8 and written back in
// the file's own encoding.
enum class Encoding { Utf8, Utf8Bom, Utf16Le };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

struct Store {
    std::vector<Line> lines;
    std::string eol;  // "\r" when the file uses CR LF line ends
    Encoding encoding = Encoding::Utf8;
    std::string tail;  // UTF-16LE: an odd last byte, written back as it was
};

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE code units to UTF-8.  A lone surrogate becomes its own
// three-byte form, so that writing the text back restores it unchanged.
std::string FromUtf16Le(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, u);
    }
    return out;
}

// UTF-8 (as made by FromUtf16Le, or typed by a writer) to UTF-16LE.  A byte
// that starts no valid sequence stands for the character of its value.
std::string ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char b = byte(i);
        size_t length = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        uint32_t code = length == 1   ? b
                        : length == 2 ? (b & 0x1F)
                        : length == 3 ? (b & 0x0F)
                                      : (b & 0x07);
        for (size_t k = 1; length > 1 && k < length; ++k) {
            if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        if (length == 0) {
            put(b);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
        i += length;
    }
    return out;
}

Store ParseStore(const std::string& file) {
    Store store;
    std::string decoded;
    std::string_view body = file;
    if (body.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
        store.encoding = Encoding::Utf16Le;
        body.remove_prefix(kUtf16LeBom.size());
        if (body.size() % 2 != 0) store.tail = std::string(body.substr(body.size() - 1));
        decoded = FromUtf16Le(body);
        body = decoded;
    } else if (body.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        store.encoding = Encoding::Utf8Bom;
        body.remove_prefix(kUtf8Bom.size());
    }
    const std::string text(body);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        store.lines.push_back(ParseLine(text.substr(start, end - start)));
        start = end + 1;
    }
    if (!store.lines.empty() && !store.lines.front().raw.empty() &&
        store.lines.front().raw.back() == '\r')
        store.eol = "\r";
    return store;
}

// Reads the whole store; a missing file is an empty store.  Only a regular
// file is a store: the open never waits on a FIFO, and anything else is
// refused (5).
uint32_t ReadStore(const std::string& path, std::string& text) {
    text.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return PLAT_ERROR_SUCCESS;
        return CodeFromErrno(errno);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return CodeFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return PLAT_ERROR_ACCESS_DENIED;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n == 0) return PLAT_ERROR_SUCCESS;
        if (n < 0) {
            if (errno == EINTR) continue;
            return CodeFromErrno(errno);
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

// The store as readers last parsed it, kept while the file stays the same
// file with the same size and change times (a writer's rename makes a new
// file; an edit in place changes the times).
struct StoreCache {
    std::mutex mutex;
    bool valid = false;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {
    }, changed{};
    std::shared_ptr<const Store> store;
    uint32_t parses = 0;
    ~StoreCache();
};

// Set once the cache is destroyed at exit or unload: later reads parse.
bool g_cacheGone = false;

StoreCache::~StoreCache() { g_cacheGone = true; }

StoreCache& SharedStoreCache() {
    static StoreCache cache;
    return cache;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads and parses the store.
uint32_t ParseFile(const std::string& path, std::shared_ptr<const Store>& out) {
    std::string text;
    if (const uint32_t code = ReadStore(path, text); code != 0) return code;
    out = std::make_shared<const Store>(ParseStore(text));
    return PLAT_ERROR_SUCCESS;
}

// The parsed store for readers: from the cache while the file is unchanged,
// else read and parsed again.  A missing file is an empty store.
uint32_t ReadParsedStore(const std::string& path, std::shared_ptr<const Store>& out) {
    if (g_cacheGone) return ParseFile(path, out);
    StoreCache& cache = SharedStoreCache();
    struct stat st {};
    const bool present = ::stat(path.c_str(), &st) == 0;
    std::lock_guard lock(cache.mutex);
    if (present && cache.valid && cache.path == path && cache.device == st.st_dev &&
        cache.inode == st.st_ino && cache.size == st.st_size &&
        SameTime(cache.modified, st.st_mtim) && SameTime(cache.changed, st.st_ctim)) {
        out = cache.store;
        return PLAT_ERROR_SUCCESS;
    }
    if (const uint32_t code = ParseFile(path, out); code != 0) return code;
    ++cache.parses;
    cache.valid = present;
    cache.path = path;
    cache.device = st.st_dev;
    cache.inode = st.st_ino;
    cache.size = st.st_size;
    cache.modified = st.st_mtim;
    cache.changed = st.st_ctim;
    cache.store = out;
    return PLAT_ERROR_SUCCESS;
}

// Runs `visit(index, line)` for every line in a section of `key` (inside == the
// key itself) or of a key below it; returns whether the key exists.
bool ForKeyLines(const Store& store, const KeyPath& key,
                 const std::function<void(size_t, const Line&, bool inside)>& visit) {
    bool exists = false;
    bool inKey = false;
    bool belowKey = false;
    for (size_t i = 0; i < store.lines.size(); ++i) {
        const Line& line = store.lines[i];
        if (line.kind == Line::Kind::Section) {
            belowKey = line.ours && Within(line.key, key.folded);
            inKey = belowKey && line.key == key.folded;
            exists = exists || belowKey;
        }
        if (belowKey) visit(i, line, inKey);
    }
    return exists;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string ValueLine(std::string_view name, std::string_view data, const std::string& eol) {
    return (name.empty() ? std::string("@") : Quote(name)) + "=" + Quote(data) + eol;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

uint32_t SetValue(Store& store, const KeyPath& key, const std::string& name,
                  const std::string& data) {
    std::optional<size_t> sectionEnd;  // after the last non-blank line of the key's first section
    std::vector<size_t> matches;
    bool firstSection = true;
    ForKeyLines(store, key, [&](size_t i, const Line& line, bool inside) {
        if (!inside) return;
        if (line.kind == Line::Kind::Section && sectionEnd) firstSection = false;
        if (firstSection && !Trim(line.raw).empty()) sectionEnd = i + 1;
        if (line.kind == Line::Kind::Value && EqualsNoCase(line.name, name)) matches.push_back(i);
    });
    if (!matches.empty()) {
        Line& first = store.lines[matches.front()];
        first = ParseLine(ValueLine(first.name, data, store.eol));
        for (auto it = matches.rbegin(); it + 1 != matches.rend(); ++it)
            store.lines.erase(store.lines.begin() + static_cast<std::ptrdiff_t>(*it));
        return PLAT_ERROR_SUCCESS;
    }
    if (sectionEnd) {
        store.lines.insert(store.lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd),
                           ParseLine(ValueLine(name, data, store.eol)));
        return PLAT_ERROR_SUCCESS;
    }
    auto add = [&](std::string raw) { store.lines.push_back(ParseLine(raw + store.eol)); };
    if (store.lines.empty()) add(std::string(kFileHeader));
    if (!Trim(store.lines.back().raw).empty()) add("");
    add("[" + std::string(kRootName) + (key.text.empty() ? "" : "\\") + key.text + "]");
    store.lines.push_back(ParseLine(ValueLine(name, data, store.eol)));
    add("");
    return PLAT_ERROR_SUCCESS;
}

void EraseLines(Store& store, const std::vector<size_t>& indexes) {
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        store.lines.erase(store.lines.begin() + static_cast<std::ptrdiff_t>(*it));
}

uint32_t DeleteKey(Store& store, const KeyPath& key) {
    std::vector<size_t> doomed;
    const bool exists =
        ForKeyLines(store, key, [&](size_t i, const Line&, bool) { doomed.push_back(i); });
    if (!exists) return PLAT_ERROR_FILE_NOT_FOUND;
    EraseLines(store, doomed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t DeleteValue(Store& store, const KeyPath& key, const std::string& name) {
    std::vector<size_t> doomed;
    const bool exists = ForKeyLines(store, key, [&](size_t i, const Line& line, bool inside) {
        if (inside && line.kind == Line::Kind::Value && EqualsNoCase(line.name, name))
            doomed.push_back(i);
    });
    if (!exists || doomed.empty()) return PLAT_ERROR_FILE_NOT_FOUND;
    EraseLines(store, doomed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return CodeFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return PLAT_ERROR_SUCCESS;
}

// The file a store path names: where a symbolic link points, so that the
// link stays; a missing file is the path itself.  0, or 3 when the store's
// folder is missing.
uint32_t StoreTarget(const std::string& path, std::string& target) {
    if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
        target = real;
        std::free(real);
        return PLAT_ERROR_SUCCESS;
    }
    if (errno != ENOENT) return CodeFromErrno(errno);
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return PLAT_ERROR_PATH_NOT_FOUND;
    target = path;
    return PLAT_ERROR_SUCCESS;
}

// Writes the store to a temporary file beside it and renames that over it.
// The old file's mode (and, for root, its owner) carry over.
std::string StoreText(const Store& store) {
    std::string text;
    for (const Line& line : store.lines) text += line.raw + '\n';
    switch (store.encoding) {
    case Encoding::Utf8: return text;
    case Encoding::Utf8Bom: return std::string(kUtf8Bom) + text;
    case Encoding::Utf16Le: return std::string(kUtf16LeBom) + ToUtf16Le(text) + store.tail;
    }
    return text;
}

uint32_t ReplaceStore(const std::string& target, const Store& store) {
    const std::string text = StoreText(store);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    // The rename would go through wherever the folder is writable: the
    // file's own permission decides.
    if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return CodeFromErrno(errno);
    const mode_t mode = existed ? (old.st_mode & 07777) : 0644;
    std::string temp = target + ".XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (!fd.Valid()) return errno == ENOENT ? PLAT_ERROR_PATH_NOT_FOUND : CodeFromErrno(errno);
    uint32_t code = WriteAll(fd.Get(), text);
    if (code == 0 && ::fchmod(fd.Get(), mode) != 0) code = CodeFromErrno(errno);
    if (code == 0 && existed && ::geteuid() == 0 && ::fchown(fd.Get(), old.st_uid, old.st_gid) != 0)
        code = CodeFromErrno(errno);
    if (code == 0 && ::fsync(fd.Get()) != 0) code = CodeFromErrno(errno);
    if (code == 0 && ::rename(temp.c_str(), target.c_str()) != 0) code = CodeFromErrno(errno);
    if (code != 0) ::unlink(temp.c_str());
    return code;
}

// The writers' locks: a few files in the platform's lock directory, each
// store's writers meeting on the one its real path hashes to.  Stores that
// share a lock only wait for each other; the lock directory keeps no more
// than kWriterLocks of them, however many stores are written.
constexpr unsigned kWriterLocks = 8;

Fd WritersLock(const std::string& target, uint32_t& code) {
    Sharing sharing;
    std::string directory;
    if ((code = CurrentSharing(sharing)) != 0 || (code = LockDirectory(sharing, directory)) != 0)
        return Fd();
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : target) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "/registry-%u.lock",
                  static_cast<unsigned>(hash % kWriterLocks));
    return OpenOwned(directory + name, false, sharing, code);
}

// Values that name code a program loads: read only from a trusted store.
constexpr std::string_view kCodeValues[] = {"CommVDll"};

bool NamesCode(std::string_view name) {
    for (std::string_view value : kCodeValues)
        if (EqualsNoCase(name, value)) return true;
    return false;
}

// Owners whose files a process may take code names from: itself and root.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Why another user could change what a file or folder holds, or empty when
// no one but its owner (the caller or root) can.  A folder with the sticky
// bit lets others add names but not replace a name of the owner's.
std::string Untrusted(const std::string& path, const struct stat& st, bool folder) {
    const char* what = folder ? "its folder " : "it ";
    if (!TrustedOwner(st.st_uid))
        return std::string(what) + (folder ? path + " " : "") + "belongs to user " +
               std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(folder && (st.st_mode & S_ISVTX) != 0)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(what) + (folder ? path + " " : "") +
               "may be written by other users (mode " + mode + ")";
    }
    return {};
}

// Empty when no other user can change the store at `path` (the file, and
// every folder above the file it names), else the reason.  A missing store
// holds nothing to distrust.
std::string StoreDistrust(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) return {};
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return "it cannot be examined";
    if (std::string why = Untrusted(path, st, false); !why.empty()) return why;
    std::string real;
    if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
        real = resolved;
        std::free(resolved);
    } else {
        return "its folder cannot be examined";
    }
    for (size_t slash = real.rfind('/'); slash != std::string::npos;
         slash = slash == 0 ? std::string::npos : real.rfind('/', slash - 1)) {
        const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0)
            return "its folder " + folder + " cannot be examined";
        if (std::string why = Untrusted(folder, dir, true); !why.empty()) return why;
    }
    return {};
}

// Refuses (5) the read of a code name from a store another user could have
// changed, and says so in a box.
uint32_t CheckCodeValue(const std::string& path, std::string_view name) {
    if (!NamesCode(name)) return PLAT_ERROR_SUCCESS;
    const std::string why = StoreDistrust(path);
    if (why.empty()) return PLAT_ERROR_SUCCESS;
    const std::string text = "The settings store " + path + " is not used for " +
                             std::string(name) + ": " + why +
                             ".\r\nLet only root or its user write the store and its folders.";
    PlatMessageBox(text.c_str(), "TEZ Communication Initialization", 0);
    return PLAT_ERROR_ACCESS_DENIED;
}

// Runs one change of the store under the writers' lock.
uint32_t ChangeStore(const std::function<uint32_t(Store&)>& change) {
    std::string target;
    uint32_t code = StoreTarget(StorePath(), target);
    if (code != 0) return Fail(code);
    Fd lock = WritersLock(target, code);
    if (!lock.Valid()) return Fail(code);
    if (const int error = FlockWithin(lock.Get(), LOCK_EX, LockBoundMs()); error != 0)
        return FailErrno(error);
    std::string text;
    code = ReadStore(target, text);
    if (code != 0) return Fail(code);
    Store store = ParseStore(text);
    code = change(store);
    if (code == 0) code = ReplaceStore(target, store);
    return code == 0 ? code : Fail(code);
}

std::string NameOrDefault(const char* valueName) {
    return valueName == nullptr ? std::string() : valueName;
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

uint32_t PlatRegRead(const char* keyPath, const char* valueName, char* buffer, uint32_t* size) {
    if (keyPath == nullptr || size == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string path = StorePath();
    const std::string name = NameOrDefault(valueName);
    if (const uint32_t code = CheckCodeValue(path, name); code != 0) return Fail(code);
    std::shared_ptr<const Store> parsed;
    if (const uint32_t code = ReadParsedStore(path, parsed); code != 0) return Fail(code);
    const Store& store = *parsed;
    const KeyPath key = MakeKey(keyPath);
    const Line* found = nullptr;
    const bool exists = ForKeyLines(store, key, [&](size_t, const Line& line, bool inside) {
        if (inside && line.kind == Line::Kind::Value && EqualsNoCase(line.name, name))
            found = &line;
    });
    if (!exists || found == nullptr || !found->data) return Fail(PLAT_ERROR_FILE_NOT_FOUND);
    const std::string& data = *found->data;
    const uint32_t needed = static_cast<uint32_t>(data.size() + 1);
    const uint32_t room = *size;
    *size = needed;
    if (buffer == nullptr) return PLAT_ERROR_SUCCESS;
    if (needed > room) return Fail(PLAT_ERROR_MORE_DATA);
    std::memcpy(buffer, data.c_str(), needed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatRegWrite(const char* keyPath, const char* valueName, const char* data) {
    if (keyPath == nullptr || data == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const KeyPath key = MakeKey(keyPath);
    const std::string name = NameOrDefault(valueName);
    // The export format has one line per value: line breaks cannot be stored.
    if (HasLineBreak(key.text) || HasLineBreak(name) || HasLineBreak(data))
        return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string value = data;
    return ChangeStore([&](Store& store) { return SetValue(store, key, name, value); });
}

uint32_t PlatRegDeleteKey(const char* keyPath) {
    if (keyPath == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const KeyPath key = MakeKey(keyPath);
    if (key.text.empty()) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    return ChangeStore([&](Store& store) { return DeleteKey(store, key); });
}

uint32_t PlatRegDeleteValue(const char* keyPath, const char* valueName) {
    if (keyPath == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const KeyPath key = MakeKey(keyPath);
    const std::string name = NameOrDefault(valueName);
    return ChangeStore([&](Store& store) { return DeleteValue(store, key, name); });
}

void PlatRegStorePath(char* buffer, uint32_t size) { CopyCut(StorePath(), buffer, size); }

uint32_t PlatTestRegistryParseCount(void) {
    if (g_cacheGone) return 0;
    StoreCache& cache = SharedStoreCache();
    std::lock_guard lock(cache.mutex);
    return cache.parses;
}

}  // extern "C"
