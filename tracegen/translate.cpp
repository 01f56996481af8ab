// Translation of an open trace file into the report, record by record.
#include "translate.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "names.h"
#include "text.h"
#include "internal/hllapi.h"
#include "internal/trace_format.h"
#include "trace_input.h"

namespace teztrc {
namespace {

constexpr uint32_t kDataBuffer = 4000;  // most data bytes of a record held
constexpr char kSeparator[] = "************************************************************";
static_assert(sizeof(kSeparator) == 61);

constexpr char kDamageCaption[] = "TEZTrace Warning Error Message";
constexpr char kBadRecordHeader[] = "\aTrace header of a record was not read properly\n";
constexpr char kShortData[] = "\aTrace data was not read properly\n";

// Whether every byte of a record header is zero.
bool IsZero(const TraceRecordHeader& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; });
}

// A tick count as seconds and milliseconds ("%4lu.%03lu").

std::string Seconds(uint32_t ticks) {
    std::string text;
    AppendDecimal(text, ticks / 1000, 4);
    text += '.';
    AppendDecimal(text, ticks % 1000, 3, '0');
    return text;
}

// " name(n) ", the HLLAPI and API name part of a line.
std::string NameAndNumber(std::string_view prefix, std::string_view name, std::size_t width,
                          uint32_t n) {
    std::string text(prefix);
    AppendLeft(text, name, width);
    text += '(';
    AppendDecimal(text, n);
    text += ") ";
    return text;
}

// " label<v> ", the number parts of an HLLAPI line.
std::string Labelled(std::string_view label, long long v, std::string_view tail = " ") {
    std::string text(label);
    AppendDecimal(text, v);
    text += tail;
    return text;
}

class Translator {
public:
    Translator(uint32_t trace, ReportFile& report, uint32_t flags)
        : input_(trace), report_(report), flags_(flags) {}

    int16_t Run(const char* tracePath, const PlatTime& created);

private:
    std::optional<uint32_t> Read(void* buffer, uint32_t size) { return input_.Read(buffer, size); }
    bool ReadData();
    std::span<const uint8_t> Data() const { return {data_.data(), held_}; }
    void Write(std::string_view text) { report_.Write(text); }
    int16_t Damaged(const std::string& text);
    enum class Room { End, Records, None };
    Room SkipRoom();

    void ApiRecord();
    void CloseRun();
    void HllapiRecord();
    uint16_t OptionWord(uint32_t n) const;
    void NamePart(uint32_t n, unsigned timeBits, bool count);
    void Summaries();

    TraceInput input_;
    ReportFile& report_;
    uint32_t flags_;

    TraceFileHeader header_{};
    TraceRecordHeader record_{};
    std::array<uint8_t, kDataBuffer> data_{};
    uint32_t held_ = 0;  // data bytes of the current record in data_

    std::array<uint32_t, TRACE_API_FUNC_MAX + 1> apiCount_{};
    std::array<uint32_t, TRACE_HLLAPI_NAME_COUNT> hllCount_{};
    std::optional<uint32_t> lastFunc_;  // none before the first API record
    uint32_t repeatCount_ = 0;
    uint32_t firstTicks_ = 0;
    uint32_t lastTicks_ = 0;
    uint32_t resumePos_ = 0;
};

int16_t Translator::Run(const char* tracePath, const PlatTime& created) {
    Write(DatedHeading(created));
    Write("Remember, Nulls are printed as '\xFA' \n*FLC=From Last TEZ Call\n\n");

    if (Read(&header_, sizeof header_) != sizeof header_) {
        return Damaged(Format("\aFile header was not read properly for file %s\n", tracePath));
    }
    if (header_.Version != TRACE_VERSION || header_.SubVersion != TRACE_SUBVERSION) {
        return Damaged(Format(
            "\aTEZTRACE is version %d, subversion %d. Needs to be version %d, subversion %d\n",
            static_cast<int>(TRACE_VERSION), static_cast<int>(TRACE_SUBVERSION), header_.Version,
            header_.SubVersion));
    }
    for (;;) {
        const auto got = Read(&record_, sizeof record_);
        if (got == 0u) break;
        if (got == sizeof record_ && IsZero(record_)) {
            const auto after = SkipRoom();
            if (after == Room::End) break;
            if (after == Room::None) return Damaged(kBadRecordHeader);
        }
        if (got != sizeof record_ || record_.DataLen < 0) return Damaged(kBadRecordHeader);
        if (!ReadData()) return Damaged(kShortData);
        if (record_.RecType == TRACE_REC_API) {
            ApiRecord();
        } else {
            HllapiRecord();
        }
    }
    if (flags_ & TEZTRC_SUMMARY) Summaries();
    return TEZTRC_OK;
}

// A zero record header.  A program that died while tracing leaves the room
// it had taken ahead as zero bytes (no record has a zero header): at the
// end of the file they end the trace; where a later program's records
// follow them, the next of those records is in record_ now.  Zero bytes
// that are not such room are read as the record they are, as ever.
Translator::Room Translator::SkipRoom() {
    constexpr auto kHeader = static_cast<uint32_t>(sizeof(TraceRecordHeader));
    const uint32_t boundary = input_.Position() - kHeader;
    const auto next = input_.SkipZeros();
    if (!next) return Room::End;
    const uint32_t resume = TraceAfterPadding(boundary, *next);
    TraceRecordHeader after{};
    if (resume != 0 && input_.SeekTo(resume) && Read(&after, sizeof after) == sizeof after &&
        TracePlausibleRecord(&after)) {
        record_ = after;
        return Room::Records;
    }
    // Not room: back to just after the zero header.
    return input_.SeekTo(boundary + kHeader) ? Room::Records : Room::None;
}

// The record's data: the first kDataBuffer bytes are held, the rest is
// passed over so that the next record header is read in step.
bool Translator::ReadData() {
    const auto length = static_cast<uint32_t>(record_.DataLen);
    held_ = std::min(length, kDataBuffer);
    if (Read(data_.data(), held_) != held_) return false;
    return length == held_ || input_.Skip(length - held_);
}

// A damaged trace: the reader is told, the report keeps everything
// translated so far and ends with the same message.
int16_t Translator::Damaged(const std::string& text) {
    PlatMessageBox(text.c_str(), kDamageCaption, PLAT_MB_ICONINFORMATION);
    Write(text);
    return TEZTRC_ERR_TRACE_DAMAGED;
}

void Translator::ApiRecord() {
    const uint32_t n = record_.FuncNo;
    const uint32_t t = record_.Ticks;
    const char* name = ApiName(n);
    if (name) ++apiCount_[n];

    // A repeated call: the report keeps the first heading and the HLLAPI
    // lines of the latest call of the run only.
    if ((flags_ & TEZTRC_COLLAPSE) && lastFunc_ == n) {
        ++repeatCount_;
        lastTicks_ = t;
        report_.MoveBack(resumePos_);
        return;
    }
    if (repeatCount_ > 1) CloseRun();

    const uint32_t previous = lastTicks_;
    lastFunc_ = n;
    repeatCount_ = 1;
    firstTicks_ = lastTicks_ = t;

    if (name) {
        Write(NameAndNumber(std::string(kSeparator, 60) + '\n', name, 23, n));
    } else {
        Write(Format("%.60s\nUnknown tez function (%u)", kSeparator, n));
    }
    Write(" Time=" + Seconds(t) + " FLC:" + Seconds(t - previous));
    if (record_.Tag != TRACE_TAG_NONE) Write(std::string(" Session:") + record_.Tag);

    if (held_ == 0) {
        Write("\n\n");
    } else if (n == TEZFN_TEZ_Open) {
        // The diagnostics text brings its own line breaks.
        Write("\n   Data\x10\n");
        Write({reinterpret_cast<const char*>(data_.data()), held_});
    } else {
        Write(DataBlock(Data()));
    }
    resumePos_ = report_.Position();
    if (flags_ & TEZTRC_COLLAPSE) report_.Hold(resumePos_);
}

// The count line of a run of collapsed API records.
void Translator::CloseRun() {
    if (const char* name = ApiName(*lastFunc_)) {
        Write(Format(" \n%-15.15s(%u) %u times ", name, *lastFunc_, repeatCount_));
    } else {
        Write(Format("%.60s\nUnknown tez function (%u) %u times  ", kSeparator, *lastFunc_,
                     repeatCount_));
    }
    Write(" Time=" + Seconds(lastTicks_) + " Elapsed:" + Seconds(lastTicks_ - firstTicks_) +
          " \n\n");
}

void Translator::HllapiRecord() {
    const uint32_t n = record_.FuncNo;
    const uint16_t options = OptionWord(n);
    switch (record_.Tag) {
    case TRACE_TAG_CALL:
        Write("   Call  ");
        NamePart(n, TRACE_TIME_CALL, true);
        if (options & TRACE_OPT_DCDL) Write(Labelled(" Len=", record_.Length));
        if (options & TRACE_OPT_DPSPOS) Write(Labelled(" Ps Pos=", record_.PosOrRc));
        if ((options & TRACE_OPT_CD) && held_ != 0) {
            Write(DataBlock(Data()));
        } else {
            Write("\n");
        }
        break;
    case TRACE_TAG_RETURN:
        Write("   Return");
        NamePart(n, TRACE_TIME_RETURN, false);
        if (options & TRACE_OPT_DRDL) Write(Labelled(" Len=", record_.Length));
        Write(Labelled(" Ret Code=", record_.PosOrRc));
        if ((options & TRACE_OPT_RD) && held_ != 0) {
            Write(DataBlock(Data()));
            Write("\n");
            if (n == HLLAPI_COPY_OIA) Write(StatusLineDump(Data()));
        } else {
            Write("\n\n");
        }
        break;
    default:
        Write("Unknown");
        NamePart(n, TRACE_TIME_BOTH, false);
        Write(Format(" Len=%u ", record_.Length));
        Write(Format(" Ps Pos / Ret Code=%d\n\n", record_.PosOrRc));
        break;
    }
}

// The option word the trace header gives HLLAPI function n.
uint16_t Translator::OptionWord(uint32_t n) const {
    if (n < TRACE_FUNC_OPTION_COUNT) return header_.FuncOptions[n];
    // The count comes from the file: never look past the ten entries.
    const int count = std::clamp<int>(header_.SpecialCount, 0, TRACE_SPECIAL_MAX);
    for (int i = 0; i < count; ++i) {
        if (header_.Special[i].FuncNo == n) return header_.Special[i].Options;
    }
    return TRACE_OPT_DEFAULT;
}

void Translator::NamePart(uint32_t n, unsigned timeBits, bool count) {
    if (const auto row = HllapiRow(n)) {
        Write(NameAndNumber(" ", HllapiRowName(*row), 0, n));
        if (count) ++hllCount_[*row];
    } else {
        Write(Format(" Unknown Function(%u) ", n));
    }
    if (timeBits & header_.TimeStamp) Write(" Time=" + Seconds(record_.Ticks) + " ");
}

void Translator::Summaries() {
    Write("\n SUMMARY of called routines ");
    for (uint32_t n = 1; n <= TRACE_API_FUNC_MAX; ++n) {
        if (apiCount_[n] > 0) Write(Format("\n %-23s (%u) ", ApiName(n), apiCount_[n]));
    }
    Write("\n\n SUMMARY of Commmunication routines ");
    for (std::size_t row = 0; row < hllCount_.size(); ++row) {
        if (hllCount_[row] > 0) Write(Format("\n %s (%u) ", HllapiRowName(row), hllCount_[row]));
    }
}

}  // namespace

int16_t Translate(uint32_t trace, const char* tracePath, const PlatTime& created,
                  ReportFile& report, uint32_t flags) {
    return Translator(trace, report, flags).Run(tracePath, created);
}

}  // namespace teztrc
