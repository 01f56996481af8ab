// The registry store: a text file in the registry-export format.
//
// Readers parse the file afresh on every call (it is small, and a writer
// elsewhere may have replaced it).  Writers serialise on a lock file next to
// the store, rewrite only the lines they change, and rename a complete new
// file over the old one, so a reader never sees half a file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace tez::plat {
namespace {

constexpr std::string_view defaultStore = "/etc/tez/registry.reg";
constexpr std::string_view fileHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view rootName = "HKEY_LOCAL_MACHINE";

std::string storePath() {
    std::string path = envValue("TEZ_REGISTRY");
    return path.empty() ? std::string(defaultStore) : path;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A key path split at backslashes, without empty parts (so a trailing
// backslash names the same key).
struct KeyPath {
    std::string text;    // parts joined by single backslashes, as given
    std::string folded;  // the same in lower case, for comparisons
};

KeyPath makeKey(std::string_view path) {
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
    for (char c : key.text) key.folded += lowerAscii(c);
    return key;
}

// `key` is `ancestor` or lies below it.
bool within(const std::string& key, const std::string& ancestor) {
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

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads a quoted string at the start of s (\\ and \" are escapes; any other
// backslash stands for itself); advances s past the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s) {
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

Line parseLine(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view s = trim(line.raw);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        const std::string_view path = s.substr(1, s.size() - 2);
        line.kind = Line::Kind::Section;
        const bool rootOnly = equalsNoCase(path, rootName);
        line.ours = rootOnly || (path.size() > rootName.size() && path[rootName.size()] == '\\' &&
                                 equalsNoCase(path.substr(0, rootName.size()), rootName));
        if (line.ours && !rootOnly) line.key = makeKey(path.substr(rootName.size() + 1)).folded;
        return line;
    }
    std::optional<std::string> name;
    if (!s.empty() && s.front() == '@') {
        name = std::string();
        s.remove_prefix(1);
    } else {
        name = takeQuoted(s);
    }
    if (!name) return line;
    s = trim(s);
    if (s.empty() || s.front() != '=') return line;
    s = trim(s.substr(1));
    line.kind = Line::Kind::Value;
    line.name = std::move(*name);
    if (!s.empty() && s.front() == '"') {
        std::string_view rest = s;
        auto data = takeQuoted(rest);
        if (data && trim(rest).empty()) line.data = std::move(data);
    }
    return line;
}

struct Store {
    std::vector<Line> lines;
    std::string eol;  // "\r" when the file uses CR LF line ends
};

Store parseStore(const std::string& text) {
    Store store;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        store.lines.push_back(parseLine(text.substr(start, end - start)));
        start = end + 1;
    }
    if (!store.lines.empty() && !store.lines.front().raw.empty() && store.lines.front().raw.back() == '\r')
        store.eol = "\r";
    return store;
}

// Reads the whole store; a missing file is an empty store.
uint32_t readStore(const std::string& path, std::string& text) {
    text.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return PLAT_ERROR_SUCCESS;
        return codeFromErrno(errno);
    }
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n == 0) return PLAT_ERROR_SUCCESS;
        if (n < 0) {
            if (errno == EINTR) continue;
            return codeFromErrno(errno);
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
    struct timespec modified {}, changed {};
    std::shared_ptr<const Store> store;
    uint32_t parses = 0;
    ~StoreCache();
};

// Set once the cache is destroyed at exit or unload: later reads parse.
bool g_cacheGone = false;

StoreCache::~StoreCache() { g_cacheGone = true; }

StoreCache& storeCache() {
    static StoreCache cache;
    return cache;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads and parses the store.
uint32_t parseFile(const std::string& path, std::shared_ptr<const Store>& out) {
    std::string text;
    if (const uint32_t code = readStore(path, text); code != 0) return code;
    out = std::make_shared<const Store>(parseStore(text));
    return PLAT_ERROR_SUCCESS;
}

// The parsed store for readers: from the cache while the file is unchanged,
// else read and parsed again.  A missing file is an empty store.
uint32_t readParsedStore(const std::string& path, std::shared_ptr<const Store>& out) {
    if (g_cacheGone) return parseFile(path, out);
    StoreCache& cache = storeCache();
    struct stat st {};
    const bool present = ::stat(path.c_str(), &st) == 0;
    std::lock_guard lock(cache.mutex);
    if (present && cache.valid && cache.path == path && cache.device == st.st_dev &&
        cache.inode == st.st_ino && cache.size == st.st_size && sameTime(cache.modified, st.st_mtim) &&
        sameTime(cache.changed, st.st_ctim)) {
        out = cache.store;
        return PLAT_ERROR_SUCCESS;
    }
    if (const uint32_t code = parseFile(path, out); code != 0) return code;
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
bool forKeyLines(const Store& store, const KeyPath& key,
                 const std::function<void(size_t, const Line&, bool inside)>& visit) {
    bool exists = false;
    bool inKey = false;
    bool belowKey = false;
    for (size_t i = 0; i < store.lines.size(); ++i) {
        const Line& line = store.lines[i];
        if (line.kind == Line::Kind::Section) {
            belowKey = line.ours && within(line.key, key.folded);
            inKey = belowKey && line.key == key.folded;
            exists = exists || belowKey;
        }
        if (belowKey) visit(i, line, inKey);
    }
    return exists;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string valueLine(std::string_view name, std::string_view data, const std::string& eol) {
    return (name.empty() ? std::string("@") : quote(name)) + "=" + quote(data) + eol;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

uint32_t setValue(Store& store, const KeyPath& key, const std::string& name, const std::string& data) {
    std::optional<size_t> sectionEnd;  // after the last non-blank line of the key's first section
    std::vector<size_t> matches;
    bool firstSection = true;
    forKeyLines(store, key, [&](size_t i, const Line& line, bool inside) {
        if (!inside) return;
        if (line.kind == Line::Kind::Section && sectionEnd) firstSection = false;
        if (firstSection && !trim(line.raw).empty()) sectionEnd = i + 1;
        if (line.kind == Line::Kind::Value && equalsNoCase(line.name, name)) matches.push_back(i);
    });
    if (!matches.empty()) {
        Line& first = store.lines[matches.front()];
        first = parseLine(valueLine(first.name, data, store.eol));
        for (auto it = matches.rbegin(); it + 1 != matches.rend(); ++it)
            store.lines.erase(store.lines.begin() + static_cast<std::ptrdiff_t>(*it));
        return PLAT_ERROR_SUCCESS;
    }
    if (sectionEnd) {
        store.lines.insert(store.lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd),
                           parseLine(valueLine(name, data, store.eol)));
        return PLAT_ERROR_SUCCESS;
    }
    auto add = [&](std::string raw) { store.lines.push_back(parseLine(raw + store.eol)); };
    if (store.lines.empty()) add(std::string(fileHeader));
    if (!trim(store.lines.back().raw).empty()) add("");
    add("[" + std::string(rootName) + (key.text.empty() ? "" : "\\") + key.text + "]");
    store.lines.push_back(parseLine(valueLine(name, data, store.eol)));
    add("");
    return PLAT_ERROR_SUCCESS;
}

void eraseLines(Store& store, const std::vector<size_t>& indexes) {
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        store.lines.erase(store.lines.begin() + static_cast<std::ptrdiff_t>(*it));
}

uint32_t deleteKey(Store& store, const KeyPath& key) {
    std::vector<size_t> doomed;
    const bool exists = forKeyLines(store, key, [&](size_t i, const Line&, bool) { doomed.push_back(i); });
    if (!exists) return PLAT_ERROR_FILE_NOT_FOUND;
    eraseLines(store, doomed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t deleteValue(Store& store, const KeyPath& key, const std::string& name) {
    std::vector<size_t> doomed;
    const bool exists = forKeyLines(store, key, [&](size_t i, const Line& line, bool inside) {
        if (inside && line.kind == Line::Kind::Value && equalsNoCase(line.name, name)) doomed.push_back(i);
    });
    if (!exists || doomed.empty()) return PLAT_ERROR_FILE_NOT_FOUND;
    eraseLines(store, doomed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return codeFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return PLAT_ERROR_SUCCESS;
}

// Writes the store to a temporary file beside it and renames that over it.
uint32_t replaceStore(const std::string& path, const Store& store) {
    std::string text;
    for (const Line& line : store.lines) text += line.raw + '\n';
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    const std::string temp = path + ".new";
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.valid()) return codeFromErrno(errno);
    uint32_t code = writeAll(fd.get(), text);
    if (code == 0 && ::fchmod(fd.get(), mode) != 0) code = codeFromErrno(errno);
    if (code == 0 && ::fsync(fd.get()) != 0) code = codeFromErrno(errno);
    if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = codeFromErrno(errno);
    if (code != 0) ::unlink(temp.c_str());
    return code;
}

// Runs one change of the store under the writers' lock.
uint32_t changeStore(const std::function<uint32_t(Store&)>& change) {
    const std::string path = storePath();
    Fd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return fail(errno == ENOENT ? PLAT_ERROR_PATH_NOT_FOUND : codeFromErrno(errno));
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failErrno(errno);
    }
    std::string text;
    uint32_t code = readStore(path, text);
    if (code != 0) return fail(code);
    Store store = parseStore(text);
    code = change(store);
    if (code == 0) code = replaceStore(path, store);
    return code == 0 ? code : fail(code);
}

std::string nameOrDefault(const char* valueName) { return valueName == nullptr ? std::string() : valueName; }

}  // namespace
}  // namespace tez::plat

using namespace tez::plat;

extern "C" {

uint32_t PlatRegRead(const char* keyPath, const char* valueName, char* buffer, uint32_t* size) {
    if (keyPath == nullptr || size == nullptr) return fail(PLAT_ERROR_INVALID_PARAMETER);
    std::shared_ptr<const Store> parsed;
    if (const uint32_t code = readParsedStore(storePath(), parsed); code != 0) return fail(code);
    const Store& store = *parsed;
    const KeyPath key = makeKey(keyPath);
    const std::string name = nameOrDefault(valueName);
    const Line* found = nullptr;
    const bool exists = forKeyLines(store, key, [&](size_t, const Line& line, bool inside) {
        if (inside && line.kind == Line::Kind::Value && equalsNoCase(line.name, name)) found = &line;
    });
    if (!exists || found == nullptr || !found->data) return fail(PLAT_ERROR_FILE_NOT_FOUND);
    const std::string& data = *found->data;
    const uint32_t needed = static_cast<uint32_t>(data.size() + 1);
    const uint32_t room = *size;
    *size = needed;
    if (buffer == nullptr) return PLAT_ERROR_SUCCESS;
    if (needed > room) return fail(PLAT_ERROR_MORE_DATA);
    std::memcpy(buffer, data.c_str(), needed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatRegWrite(const char* keyPath, const char* valueName, const char* data) {
    if (keyPath == nullptr || data == nullptr) return fail(PLAT_ERROR_INVALID_PARAMETER);
    const KeyPath key = makeKey(keyPath);
    const std::string name = nameOrDefault(valueName);
    // The export format has one line per value: line breaks cannot be stored.
    if (hasLineBreak(key.text) || hasLineBreak(name) || hasLineBreak(data))
        return fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string value = data;
    return changeStore([&](Store& store) { return setValue(store, key, name, value); });
}

uint32_t PlatRegDeleteKey(const char* keyPath) {
    if (keyPath == nullptr) return fail(PLAT_ERROR_INVALID_PARAMETER);
    const KeyPath key = makeKey(keyPath);
    if (key.text.empty()) return fail(PLAT_ERROR_INVALID_PARAMETER);
    return changeStore([&](Store& store) { return deleteKey(store, key); });
}

uint32_t PlatRegDeleteValue(const char* keyPath, const char* valueName) {
    if (keyPath == nullptr) return fail(PLAT_ERROR_INVALID_PARAMETER);
    const KeyPath key = makeKey(keyPath);
    const std::string name = nameOrDefault(valueName);
    return changeStore([&](Store& store) { return deleteValue(store, key, name); });
}

void PlatRegStorePath(char* buffer, uint32_t size) { copyCut(storePath(), buffer, size); }

uint32_t PlatTestRegistryParseCount(void) {
    if (g_cacheGone) return 0;
    StoreCache& cache = storeCache();
    std::lock_guard lock(cache.mutex);
    return cache.parses;
}

}  // extern "C"
