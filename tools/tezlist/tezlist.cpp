// tezlist: makes a version-2 match-list file with its form files from a
// text description (through the library's own form and update calls), and
// prints a list file readably, naming any damage with its byte offset.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "description.h"
#include "listfile.h"
#include "tez/platform.h"

namespace fs = std::filesystem;
using namespace tezlists;

namespace {

// Builds a match-list file or prints one. Build parses the description, writes the form files and
// the text part, lets TEZVB_UpdateList work on the list and then puts any procedures in. That
// order matters, because AppendProcedures takes the last bytes of the list as its trailer. Show
// hands an open file to a Shower, whose Run reads the layout first and then walks entries, table
// 1, table 2 and procedures. Those steps share the layout, the table 1 bytes and a damage flag,
// and table 2 is read only after table 1 has passed its checks, since its offsets point into table
// 1.
constexpr int kExitDamaged = 2;
constexpr int kExitFailed = 1;

// Returns the exit status, so a caller can report an error and leave in one statement.
int Fail(const std::string& text) {
    std::fprintf(stderr, "tezlist: %s\n", text.c_str());
    return kExitFailed;
}

// ------------------------------------------------------------- build

// Rows and columns of a model's screen picture.
void PictureSize(const std::string& model, uint32_t* rows, uint32_t* columns) {
    *columns = model == "MOD5" ? 132 : 80;
    *rows = model == "MOD3" ? 32 : model == "MOD4" ? 43 : model == "MOD5" ? 27 : 24;
}

// Writes a form file: a blank screen picture behind the model marker, the
// map through TEZVB_AddMapEntry and the parameters through
// TEZQF_AddFormParms.
std::string WriteForm(const tezlist::Screen& screen, const fs::path& path) {
    const uint32_t file = PlatFileOpen(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, 0,
                                       PLAT_CREATE_ALWAYS, 0);
    if (file == PLAT_INVALID_FILE) return "cannot create " + path.string();
    uint32_t rows = 0, columns = 0;
    PictureSize(screen.model, &rows, &columns);
    // The marker is the model name and four blanks, and each row is a full line of blanks with CR
    // LF. For MOD2 that makes 8 + 24 * 82 = 1976 bytes.
    std::string picture = screen.model + "    ";
    for (uint32_t r = 0; r < rows; ++r) picture += std::string(columns, ' ') + "\r\n";
    // Names the first part that failed. Each later step runs only while this is empty, so control
    // still reaches PlatFileClose after a failure.
    std::string error;
    if (!Append(file, picture.data(), static_cast<uint32_t>(picture.size()))) error = "write";
    // The 'C' entry goes in ahead of the fields and carries their count. Its column number is the
    // one from the description, not the picture width that PictureSize derives from the model.
    if (error.empty() && TEZVB_AddMapEntry(file, 'C', static_cast<uint16_t>(screen.fields.size()),
                                           screen.columns, 0, 0) != TEZ_OK)
        error = "map";
    for (const tezlist::MapField& f : screen.fields)
        if (error.empty() && TEZVB_AddMapEntry(file, f.dataArea ? 'D' : 'F', f.row, f.col, f.length,
                                               f.flags) != TEZ_OK)
            error = "map";
    if (error.empty() && TEZQF_AddFormParms(file, &screen.parms) != TEZ_OK)
        error = "form parameters";
    PlatFileClose(file);
    return error.empty() ? "" : "cannot write the " + error + " of " + path.string();
}

// The text part: header, then one line per screen (form name, entry name,
// 8 item slots of 5-digit index, 2-digit length and text), CR LF each.
std::string TextPart(const tezlist::Description& d) {
    char field[16];
    // Up to 999 screens this gives exactly the 13 bytes of the header: three digits, " V02", four
    // blanks and CR LF.
    std::snprintf(field, sizeof field, "%03zu V02    \r\n", d.screens.size());
    std::string text = field;
    for (const tezlist::Screen& s : d.screens) {
        std::snprintf(field, sizeof field, "%02zu", s.form.size());
        // Adding blanks and then cutting at kNameSize pads a short name, so the item slots start
        // at a fixed distance behind the form name.
        text += field + s.form + (s.name + "        ").substr(0, kNameSize);
        for (int k = 0; k < kItemSlots; ++k) {
            if (k < static_cast<int>(s.texts.size())) {
                // A text "LOGON" at index 81 becomes "0008105LOGON".
                std::snprintf(field, sizeof field, "%05u%02zu", s.texts[k].index,
                              s.texts[k].text.size());
                text += field + s.texts[k].text;
            } else {
                // Index 0 with length 0 marks an unused slot; Entries skips items whose position
                // is 0.
                text += "0000000";
            }
        }
        text += "\r\n";
    }
    return text;
}

// The procedure index and data blocks: bucket heads in slots 1 to B,
// further names of a bucket chained in slots after them; records from data
// offset 1 on (offset 0 marks an empty slot).
std::string ProcedureBlocks(const std::vector<tezlist::Procedure>& procs,
                            std::vector<uint8_t>& index, std::vector<uint8_t>& data) {
    const auto buckets = static_cast<uint16_t>(procs.empty() ? 1 : procs.size());
    // Each slot is 4 bytes: a data offset and the number of the next slot in the chain. Slot 0
    // holds the two counts instead. Three procedures start with 3 buckets and 16 bytes, slots 0 to
    // 3.
    index.assign(4u * (1u + buckets), 0);
    data.assign(1, 0);
    Put16(index.data(), buckets);
    Put16(index.data() + 2, static_cast<uint16_t>(procs.size()));
    for (const tezlist::Procedure& p : procs) {
        const uint16_t bucket = ProcedureBucket(p.name.data(), p.name.size(), buckets);
        // Slot 0 holds the counts, so a record put there would overwrite them.
        if (bucket == 0)
            return "procedure " + p.name + " hashes to no bucket and could never be found";
        // Offsets are read back as signed 16-bit numbers, where anything above 32767 would turn
        // negative.
        if (data.size() + 3 + p.name.size() > 32767)
            return "procedure names take more than 32767 bytes";
        uint32_t s = bucket;
        // An empty bucket head takes the record itself. Otherwise the chain is followed to its
        // last slot, whose next number is 0, and a new slot is linked there. With 3 buckets the
        // first such slot is 16 / 4 = 4, behind all the bucket heads, so it can't take the place
        // of one.
        if (Get16(index.data() + 4 * s) != 0) {
            while (static_cast<int16_t>(Get16(index.data() + 4 * s + 2)) > 0)
                s = Get16(index.data() + 4 * s + 2);
            const auto added = static_cast<uint16_t>(index.size() / 4);
            Put16(index.data() + 4 * s + 2, added);
            index.resize(index.size() + 4, 0);
            s = added;
        }
        // The record starts at the present end of the data: number, name length, name. The first
        // one lies at offset 1, and if its name has 2 bytes the next one starts at 1 + 3 + 2 = 6.
        Put16(index.data() + 4 * s, static_cast<uint16_t>(data.size()));
        uint8_t head[3];
        Put16(head, p.number);
        head[2] = static_cast<uint8_t>(p.name.size());
        data.insert(data.end(), head, head + 3);
        data.insert(data.end(), p.name.begin(), p.name.end());
    }
    return index.size() > 65535 ? "too many procedures" : "";
}

// Puts the procedure blocks where the trailer stood and writes the trailer
// again behind them, naming them.
std::string AppendProcedures(const fs::path& list, const std::vector<tezlist::Procedure>& procs) {
    std::vector<uint8_t> index, data;
    if (std::string error = ProcedureBlocks(procs, index, data); !error.empty()) return error;
    const uint32_t file = PlatFileOpen(list.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, 0,
                                       PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return "cannot open " + list.string();
    Trailer trailer{};
    // The index overwrites the old trailer, so the trailer must be read into memory before
    // anything is written. With the trailer at 1000, an index of 16 bytes and data of 20, the data
    // goes to 1016 and the trailer to 1036. What lies before the old trailer doesn't move, so the
    // other trailer fields are carried over as they were read.
    const uint32_t at = PlatFileSize(file) - kTrailerSize;
    bool ok = ReadAt(file, at, &trailer, kTrailerSize) == kTrailerSize;
    trailer.ProcIndexOffset = at;
    trailer.ProcIndexSize = static_cast<uint16_t>(index.size());
    trailer.ProcDataOffset = at + static_cast<uint32_t>(index.size());
    trailer.ProcDataSize = static_cast<uint16_t>(data.size());
    // The chain stops at the first failure, so nothing is written when the trailer could not be
    // read in full.
    ok = ok && WriteAt(file, at, index.data(), static_cast<uint32_t>(index.size())) &&
         WriteAt(file, trailer.ProcDataOffset, data.data(), static_cast<uint32_t>(data.size())) &&
         WriteAt(file, trailer.ProcDataOffset + trailer.ProcDataSize, &trailer, kTrailerSize);
    PlatFileClose(file);
    return ok ? "" : "cannot write the procedures into " + list.string();
}

int Build(const char* descriptionPath, const char* outPath) {
    std::ifstream in(descriptionPath, std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + descriptionPath);
    tezlist::Description d;
    if (std::string error = tezlist::ParseDescription(in, d); !error.empty())
        return Fail(std::string(descriptionPath) + ": " + error);
    // Made absolute before the current directory changes, so that later steps still reach the same
    // file.
    const fs::path out = fs::absolute(outPath);
    const fs::path folder = out.parent_path();
    for (const tezlist::Screen& s : d.screens)
        if (std::string error = WriteForm(s, folder / s.form); !error.empty()) return Fail(error);
    {
        // Binary mode keeps the CR LF pairs as TextPart made them. The block closes the stream
        // before TEZVB_UpdateList opens the list by name.
        std::ofstream list(out, std::ios::binary | std::ios::trunc);
        const std::string text = TextPart(d);
        // The flush brings out a write error here, where it can still be reported; the destructor
        // would drop it.
        if (!list.write(text.data(), static_cast<std::streamsize>(text.size())) || !list.flush())
            return Fail("cannot write " + out.string());
    }
    // The list names its form files relative to its own folder; the
    // updater opens them from the current directory.
    std::error_code ec;
    // The old directory is restored before the result is looked at, so a failed update leaves by
    // the same path as a good one. A ready-made list without procedures is not opened again.
    const fs::path here = fs::current_path(ec);
    fs::current_path(folder, ec);
    if (ec) return Fail("cannot change to " + folder.string());
    const int16_t r = TEZVB_UpdateList(out.filename().c_str());
    fs::current_path(here, ec);
    if (r != TEZ_OK) return Fail("TEZVB_UpdateList returned " + std::to_string(r));
    if (!d.procedures.empty())
        if (std::string error = AppendProcedures(out, d.procedures); !error.empty())
            return Fail(error);
    std::printf("%s: %zu screens, %zu procedures\n", out.c_str(), d.screens.size(),
                d.procedures.size());
    return 0;
}

// -------------------------------------------------------------- show

class Shower {
public:
    // The handle is borrowed: Show opens it and closes it after Run.
    explicit Shower(uint32_t file) : file_(file) {}

    int Run() {
        ReadLayout(file_, layout_);
        std::printf("file size %u, version %d, %u entries\n", layout_.fileSize, layout_.version,
                    layout_.entries);
        // Without a full header or trailer there are no offsets to follow, so these two cases end
        // the run. Damage found later only ends the step it was found in, or skips one slot.
        if (layout_.fileSize < kHeaderSize) return Damage(0, "shorter than the 13-byte header");
        if (!layout_.hasTrailer) return Damage(layout_.fileSize, "too short for its trailer");
        const Trailer& t = layout_.trailer;
        std::printf(
            "trailer at %u: text size %u, table 1 at %u size %u, table 2 at %u size %u,\n"
            "  procedure index at %u size %u, data at %u size %u\n",
            layout_.textEnd, t.TextSize, t.Table1Offset, t.Table1Size, t.Table2Offset, t.Table2Size,
            t.ProcIndexOffset, t.ProcIndexSize, t.ProcDataOffset, t.ProcDataSize);
        Entries();
        if (ReadTable1()) ReadTable2();
        Procedures();
        return damaged_ ? kExitDamaged : 0;
    }

private:
    // Prints the damage among the normal output and records it for the exit status. It returns
    // that status so Run can pass it straight on.
    int Damage(uint32_t offset, const std::string& what) {
        std::printf("DAMAGE at byte %u: %s\n", offset, what.c_str());
        damaged_ = true;
        return kExitDamaged;
    }

    void Entries() {
        BufferedFile in(file_, buffer_, kHeaderSize, layout_.textEnd);
        // Adds up the name and each used text, with one extra byte apiece, and compares the sum
        // with the trailer's text size after every entry. The 64-bit sum can't wrap on the way.
        uint64_t textUsed = 0;
        for (uint32_t k = 1; k <= layout_.entries; ++k) {
            EntryLine line;
            uint32_t at = 0;
            const LineResult r = ReadEntryLine(in, layout_.version, line, &at);
            if (r == LineResult::End) {
                Damage(in.Position(), "entry " + std::to_string(k) + " missing");
                return;
            }
            if (r == LineResult::Damaged) {
                Damage(at, "entry " + std::to_string(k) + " is short or not well formed");
                return;
            }
            std::printf("entry %u at %u: name \"%s\", form \"%.*s\"\n", k, line.fileOffset,
                        line.name, line.formNameLength, line.formName);
            textUsed += kNameSize + 1;
            for (const EntryItem& item : line.items) {
                if (item.position == 0) continue;
                textUsed += item.length + 1u;
                // From version 2 on only the index is printed. Before that it is also split into
                // row and column, both counted from 1: at a width of 80, index 161 would be row 3,
                // column 1.
                const int width = layout_.version >= 2 ? 0 : TEZ_PS_COLUMNS;
                std::printf("  text at index %u", item.position);
                if (width != 0)
                    std::printf(" (row %u, column %u)", (item.position - 1) / width + 1,
                                (item.position - 1) % width + 1);
                std::printf(", %u bytes: \"%.*s\"\n", item.length, item.length, item.text);
            }
            if (textUsed > layout_.trailer.TextSize) {
                Damage(line.fileOffset,
                       "entry " + std::to_string(k) + " does not fit the text size");
                return;
            }
            // Here the entry itself could be read and has been printed; only its line end is
            // wrong, so reading stops after it.
            if (r == LineResult::LastEntry) {
                Damage(at, "line end of entry " + std::to_string(k) + " is not CR LF");
                return;
            }
            ++entriesRead_;
        }
    }

    bool ReadTable1() {
        const Trailer& t = layout_.trailer;
        const uint32_t n = layout_.entries;
        // A list without table 1 is not damaged, but false still keeps ReadTable2 from running, as
        // there would be no data for its offsets.
        if (t.Table1Offset == 0 && t.Table1Size == 0) return false;
        // Offset and size come from the file, so they are checked before they set the size of a
        // buffer and a read.
        if (!InTail(layout_, t.Table1Offset, t.Table1Size)) {
            Damage(layout_.textEnd + 20, "table 1 lies outside the file");
            return false;
        }
        table1_.resize(t.Table1Size);
        ReadAt(file_, t.Table1Offset, table1_.data(), t.Table1Size);
        uint32_t at = 0;
        const uint16_t good =
            CheckedMaps(table1_.data(), t.Table1Size, static_cast<uint16_t>(n), &at);
        // Table 1 begins with one 4-byte offset per entry, counted from the end of that offset
        // array. With 3 entries the data starts at byte 12.
        const uint8_t* data = table1_.data() + 4 * n;
        for (uint16_t k = 0; k < good; ++k) {
            const uint8_t* map = data + Get32(table1_.data() + 4 * k);
            const uint16_t count = Get16(map);
            std::printf("map of entry %u: %u fields\n", k + 1, count);
            for (uint16_t j = 0; j < count; ++j) {
                // A map is a 2-byte count followed by 6-byte fields, so the third field starts at
                // 2 + 6 * 2 = 14.
                const uint8_t* e = map + 2 + 6 * j;
                std::printf("  index %u, status %u, flags 0x%02X, length %u\n", Get16(e), e[2],
                            e[3], Get16(e + 4));
            }
        }
        // The maps before the bad one have been printed by now. Returning false skips table 2,
        // which shares this data.
        if (good < n) {
            Damage(t.Table1Offset + at, "table 1 offset of entry " + std::to_string(good + 1) +
                                            " runs outside the table");
            return false;
        }
        return true;
    }

    void ReadTable2() {
        const Trailer& t = layout_.trailer;
        const uint32_t n = layout_.entries;
        if (t.Table2Offset == 0) return;
        // Table 2 needs 4 bytes per entry, so 10 entries take at least 40.
        if (!InTail(layout_, t.Table2Offset, t.Table2Size) || t.Table2Size < 4 * n) {
            Damage(layout_.textEnd + 12, "table 2 lies outside the file");
            return;
        }
        std::vector<uint8_t> offsets(4 * n);
        ReadAt(file_, t.Table2Offset, offsets.data(), 4 * n);
        const uint8_t* data = table1_.data() + 4 * n;
        // Relies on ReadTable1 having returned true for the same layout, and on table1_ still
        // holding its bytes.
        const uint32_t dataSize = t.Table1Size - 4 * n;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t offset = Get32(offsets.data() + 4 * k);
            const uint32_t length = FormRecordLength(data, dataSize, offset);
            if (length == kOutside) {
                Damage(t.Table2Offset + 4 * k, "form parameters of entry " + std::to_string(k + 1) +
                                                   " run outside table 1");
                return;
            }
            if (length == 0) {
                std::printf("form parameters of entry %u: none\n", k + 1);
                continue;
            }
            FormParms parms;
            // The block size is read from the record only after FormRecordLength has accepted the
            // offset.
            const uint16_t block = Get16(data + offset + 2);
            UnpackFormRecord(data + offset + kFormHeaderSize, kFormValueSize + block, block,
                             &parms);
            std::printf("form parameters of entry %u: values", k + 1);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&parms);
            for (const FormField& f : kFormFields) {
                // Width 0 marks a 16-bit number; other fields are blank-padded text. Trailing
                // blanks are trimmed, so "AB" in a field of 8 prints as 2 characters and a blank
                // field is left out.
                if (f.width == 0) {
                    std::printf(" %u", Get16(bytes + f.offset));
                } else {
                    size_t len = f.width;
                    while (len > 0 && bytes[f.offset + len - 1] == ' ') --len;
                    if (len > 0)
                        std::printf(" %s=\"%.*s\"", f.name, static_cast<int>(len),
                                    bytes + f.offset);
                }
            }
            std::printf("\n");
        }
    }

    void Procedures() {
        const Trailer& t = layout_.trailer;
        if (layout_.version < 1 || t.ProcIndexOffset == 0) return;
        if (!InTail(layout_, t.ProcIndexOffset, t.ProcIndexSize) ||
            !InTail(layout_, t.ProcDataOffset, t.ProcDataSize)) {
            Damage(layout_.textEnd, "procedure blocks lie outside the file");
            return;
        }
        std::vector<uint8_t> index(t.ProcIndexSize), data(t.ProcDataSize);
        ReadAt(file_, t.ProcIndexOffset, index.data(), t.ProcIndexSize);
        ReadAt(file_, t.ProcDataOffset, data.data(), t.ProcDataSize);
        if (index.size() < 4) {
            Damage(t.ProcIndexOffset, "procedure index without its first slot");
            return;
        }
        std::printf("procedures: %u buckets, %u procedures\n", Get16(index.data()),
                    Get16(index.data() + 2));
        // Goes through the slots in file order, not along the chains, so a record that no chain
        // reaches is still seen. Bytes behind the last full slot are ignored.
        for (uint32_t s = 1; s < index.size() / 4; ++s) {
            const auto offset = static_cast<int16_t>(Get16(index.data() + 4 * s));
            if (offset == 0) continue;
            const uint32_t slotAt = t.ProcIndexOffset + 4 * s;
            // The order of the tests matters: the length byte at offset + 2 may be read only once
            // the first three bytes are known to lie inside. With 20 data bytes, offset 17 passes
            // the first test but leaves room only for an empty name.
            if (offset < 0 || static_cast<uint32_t>(offset) + 3 > data.size() ||
                static_cast<uint32_t>(offset) + 3 + data[offset + 2] > data.size()) {
                Damage(slotAt,
                       "procedure slot " + std::to_string(s) + " points outside the data block");
                continue;
            }
            const std::string name(reinterpret_cast<const char*>(data.data() + offset + 3),
                                   data[offset + 2]);
            const uint16_t number = Get16(data.data() + offset);
            uint16_t buckets = 0;
            // Looks the name up again through its bucket. A different number means that the chain
            // is broken or that another record answers first.
            const int16_t found =
                LookUpProcedure(index.data(), static_cast<uint32_t>(index.size()), data.data(),
                                static_cast<uint32_t>(data.size()), name.c_str(), &buckets);
            std::printf("  %s = %u (slot %u)\n", name.c_str(), number, s);
            if (found != static_cast<int16_t>(number))
                Damage(slotAt, "procedure " + name + " cannot be found through its bucket");
        }
    }

    uint32_t file_;
    uint8_t buffer_[kReadBufferSize] = {};
    ListLayout layout_;
    // Filled by ReadTable1 and used again by ReadTable2.
    std::vector<uint8_t> table1_;
    uint32_t entriesRead_ = 0;
    bool damaged_ = false;
};

int Show(const char* path) {
    const uint32_t file =
        PlatFileOpen(path, PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return Fail(std::string("cannot open ") + path);
    const int r = Shower(file).Run();
    PlatFileClose(file);
    return r;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: tezlist build DESCRIPTION OUT   make a match-list file and its form files\n"
        "       tezlist show FILE               print a match-list file\n");
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Requested help goes to standard output with status 0, while Usage writes to standard error
    // and returns 1.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(
            "Usage: tezlist build DESCRIPTION OUT\n"
            "  or:  tezlist show FILE\n"
            "build: makes the match-list file OUT and its form files from the text\n"
            "description DESCRIPTION.  show: prints the match-list file FILE,\n"
            "naming any damage with its byte offset.\n"
            "\n"
            "  --help  show this help and exit\n"
            "\n"
            "Exit status: 0 success, 1 a usage, description or file error,\n"
            "2 (show) the file is damaged.\n",
            stdout);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "show") == 0) return Show(argv[2]);
    return Usage();
}
