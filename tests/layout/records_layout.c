/*
 * Layout checks of the shared records: every size, offset and field width,
 * and the signedness of every integer field.  Compiled natively by the build
 * and with -m32 by scripts/layout-check-32.sh; the first number of each
 * check is the 32-bit offset, the second the 64-bit one.
 */
#include <stddef.h>

#include "tez/tez.h"
#include "internal/tez_driver.h"

/* Pins the byte layout of the shared and API records at compile time: each line expands to static
   assertions, so a changed record stops the build and nothing runs. The one-field macros build on
   AT, WIDTH and SIGNED, and SIZE closes each record by ruling out bytes after its last field.
   TEZ_LAYOUT picks the number for the target, so both columns must be kept up when a field moves.
   MEMBER forms a field of a null pointer, which is valid here because sizeof and __typeof__ never
   evaluate it. */
#define MEMBER(type, field) (((type*)0)->field)
/* The type and field names are pasted into the message, so a failure reads like
   "SessionRecord.PsBuffer offset". The closing semicolon is left to the use. */
#define AT(type, field, o32, o64) \
    TEZ_STATIC_ASSERT(offsetof(type, field) == TEZ_LAYOUT(o32, o64), #type "." #field " offset")
/* Needed beside the offset: a field narrowed in front of a gap would leave every later offset
   unchanged. */
#define WIDTH(type, field, n) \
    TEZ_STATIC_ASSERT(sizeof(MEMBER(type, field)) == (n), #type "." #field " width")
/* Casts -1 to the field's own type: an unsigned type wraps to its maximum, so the comparison gives
   1 and matches !(0); a signed type stays below zero and gives 0, matching !(1). The cast needs a
   scalar, so arrays cannot go through here. */
#define SIGNED(type, field, yes)                                           \
    TEZ_STATIC_ASSERT(((__typeof__(MEMBER(type, field)))-1 > 0) == !(yes), \
                      #type "." #field " signedness")

/* Leaves the sign unchecked, unlike U8: C lets the platform decide whether plain char is signed. */
#define I8(t, f, o32, o64) \
    AT(t, f, o32, o64);    \
    WIDTH(t, f, 1)
#define U8(t, f, o32, o64) \
    AT(t, f, o32, o64);    \
    WIDTH(t, f, 1);        \
    SIGNED(t, f, 0)
#define I16(t, f, o32, o64) \
    AT(t, f, o32, o64);     \
    WIDTH(t, f, 2);         \
    SIGNED(t, f, 1)
#define U16(t, f, o32, o64) \
    AT(t, f, o32, o64);     \
    WIDTH(t, f, 2);         \
    SIGNED(t, f, 0)
#define U32(t, f, o32, o64) \
    AT(t, f, o32, o64);     \
    WIDTH(t, f, 4);         \
    SIGNED(t, f, 0)
/* For arrays: n is the whole size in bytes, not an index limit, and there is no sign to check. */
#define BYTES(t, f, o32, o64, n) \
    AT(t, f, o32, o64);          \
    WIDTH(t, f, n)
/* The one field macro whose width depends on the target. Each such field pushes all later 64-bit
   offsets 4 bytes further from the 32-bit ones. */
#define PTR(t, f, o32, o64) \
    AT(t, f, o32, o64);     \
    WIDTH(t, f, TEZ_LAYOUT(4, 8))
#define SIZE(t, s32, s64) TEZ_STATIC_ASSERT(sizeof(t) == TEZ_LAYOUT(s32, s64), #t " size")

/* Shared session table. */
SIZE(SharedTableHeader, 8, 8);
I16(SharedTableHeader, Initialized, 0, 0);
I16(SharedTableHeader, MaxSessions, 2, 2);
I16(SharedTableHeader, AllocatedCount, 4, 4);
U16(SharedTableHeader, SessionCount, 6, 6);

/* OwnerProcess at 42 is not a multiple of 4, so this size holds only for a packed record; natural
   alignment would move the field to 44. */
SIZE(SharedSessionEntry, 54, 54);
U8(SharedSessionEntry, Status, 0, 0);
U8(SharedSessionEntry, Connected, 1, 1);
BYTES(SharedSessionEntry, LongName, 2, 2, 33);
I8(SharedSessionEntry, ShortName, 35, 35);
U8(SharedSessionEntry, HostSession, 36, 36);
U8(SharedSessionEntry, DisplayType, 37, 37);
I16(SharedSessionEntry, PsSize, 38, 38);
U8(SharedSessionEntry, SessionClass, 40, 40);
U8(SharedSessionEntry, Reserved41, 41, 41);
U32(SharedSessionEntry, OwnerProcess, 42, 42);
I16(SharedSessionEntry, ErrRoutine, 46, 46);
I16(SharedSessionEntry, ErrFunction, 48, 48);
I16(SharedSessionEntry, ErrCode, 50, 50);
I16(SharedSessionEntry, ConnectBusy, 52, 52);

/* The header's 8 bytes and 26 entries of 54: 8 + 26 * 54 = 1412. */
SIZE(SharedSessionTable, 1412, 1412);
AT(SharedSessionTable, Header, 0, 0);
AT(SharedSessionTable, Entries, 8, 8);
/* The second and the last entry fix the stride: 8 + 54 = 62 and 8 + 25 * 54 = 1358. */
AT(SharedSessionTable, Entries[1], 62, 62);
AT(SharedSessionTable, Entries[25], 1358, 1358);
/* The failure words of entry 1 are bytes 54 to 59 of the table. */
AT(SharedSessionTable, Entries[0].ErrRoutine, 54, 54);
/* Entries[0] starts at 8 and its ErrCode lies 50 bytes in, which gives 58; the word fills bytes 58
   and 59. */
AT(SharedSessionTable, Entries[0].ErrCode, 58, 58);

/* The owners of the entries, after the table in the same shared block. */
SIZE(SharedEntryOwner, 16, 16);
U32(SharedEntryOwner, Process, 0, 0);
U32(SharedEntryOwner, User, 4, 4);
/* No macro covers an 8-byte integer, so its offset, width and sign are checked one by one. */
AT(SharedEntryOwner, StartTime, 8, 8);
WIDTH(SharedEntryOwner, StartTime, 8);
SIGNED(SharedEntryOwner, StartTime, 0);
/* Table and owners touch with no padding: 1412 + 26 * 16 = 1828. There is one owner for each table
   entry, at the same index. */
SIZE(SharedSessionBlock, 1828, 1828);
AT(SharedSessionBlock, Table, 0, 0);
AT(SharedSessionBlock, Owners, 1412, 1412);
AT(SharedSessionBlock, Owners[25], 1812, 1812);

/* Field table. */
SIZE(FieldEntry, 6, 6);
U16(FieldEntry, AttrPos, 0, 0);
U8(FieldEntry, Attr, 2, 2);
U8(FieldEntry, FieldFlags, 3, 3);
U16(FieldEntry, FieldLength, 4, 4);

/* Session record: the driver writes it at these offsets. */
SIZE(SessionRecord, 190, 202);
/* Up to ConnectBusy at 52 the offsets equal those of SharedSessionEntry, but the fields are not
   all alike: PsSize is unsigned here and signed there, and bytes 40 and 41 have other uses. */
U8(SessionRecord, Status, 0, 0);
U8(SessionRecord, Connected, 1, 1);
BYTES(SessionRecord, LongName, 2, 2, 33);
I8(SessionRecord, ShortName, 35, 35);
U8(SessionRecord, HostSession, 36, 36);
U8(SessionRecord, DisplayType, 37, 37);
U16(SessionRecord, PsSize, 38, 38);
U8(SessionRecord, Reserved40, 40, 40);
U8(SessionRecord, NeedsRefresh, 41, 41);
U32(SessionRecord, OwnerProcess, 42, 42);
I16(SessionRecord, ConnectErrRoutine, 46, 46);
I16(SessionRecord, ConnectErrFunction, 48, 48);
I16(SessionRecord, ConnectErrCode, 50, 50);
I16(SessionRecord, ConnectBusy, 52, 52);
BYTES(SessionRecord, Reserved54, 54, 54, 4);
/* Four bytes on both targets, so the value does not widen with pointers. */
U32(SessionRecord, EmulatorWindow, 58, 58);
/* The first of three pointers. The columns agree up to here, then differ by 4, by 8 after PsBuffer
   and by 12 after FieldTable, which is the difference between the sizes 190 and 202. */
PTR(SessionRecord, SavedWindowProc, 62, 62);
I16(SessionRecord, ErrRoutine, 66, 70);
I16(SessionRecord, ErrFunction, 68, 72);
I16(SessionRecord, ErrCode, 70, 74);
U16(SessionRecord, HostBusy, 72, 76);
U16(SessionRecord, EmulationOptions, 74, 78);
I16(SessionRecord, EmulationKey, 76, 80);
U32(SessionRecord, ReturnCommand, 78, 82);
U32(SessionRecord, NextKeyTime, 82, 86);
U32(SessionRecord, KeyWaitDeadline, 86, 90);
BYTES(SessionRecord, Reserved90, 90, 94, 8);
U16(SessionRecord, KeyRejectCount, 98, 102);
U16(SessionRecord, KeyInhibitCount, 100, 104);
U16(SessionRecord, KeyRetryCount, 102, 106);
U8(SessionRecord, WaitMode, 104, 108);
U8(SessionRecord, Reserved105, 105, 109);
U16(SessionRecord, WaitTimeout, 106, 110);
I16(SessionRecord, WaitPosition, 108, 112);
I16(SessionRecord, Cursor, 110, 114);
U16(SessionRecord, FieldCount, 112, 116);
U16(SessionRecord, FieldCapacity, 114, 118);
BYTES(SessionRecord, Reserved116, 116, 120, 2);
U16(SessionRecord, PsLength, 118, 122);
PTR(SessionRecord, PsBuffer, 120, 124);
PTR(SessionRecord, FieldTable, 124, 132);
BYTES(SessionRecord, Cs2Prefix, 128, 140, 9);
/* The 9-byte prefix before it puts this word at an odd offset, 128 + 9 = 137, on the 32-bit
   target, and at 149 on the other. */
I16(SessionRecord, Cs2PrefixLength, 137, 149);
U8(SessionRecord, Cs2Enabled, 139, 151);
BYTES(SessionRecord, Cs2Literal, 140, 152, 20);
U16(SessionRecord, Cs2LiteralLength, 160, 172);
I16(SessionRecord, Cs2LiteralPosition, 162, 174);
U16(SessionRecord, Cs2LiteralField, 164, 176);
BYTES(SessionRecord, Cs2SavedLiteral, 166, 178, 20);
U16(SessionRecord, Cs2SavedLength, 186, 198);
I16(SessionRecord, Cs2SavedPosition, 188, 200);

/* Per-process session table. */
SIZE(SessionTable, 112, 216);
I16(SessionTable, Initialized, 0, 0);
I16(SessionTable, MaxSessions, 2, 2);
I16(SessionTable, AllocatedCount, 4, 4);
/* Signed here, while the field of the same name in SharedTableHeader is unsigned. */
I16(SessionTable, SessionCount, 6, 6);
PTR(SessionTable, Records[0], 8, 8);
/* The last of 26 pointers: 8 + 25 * 4 = 108, or 8 + 25 * 8 = 208. */
PTR(SessionTable, Records[25], 108, 208);

/* Records of the API. */
SIZE(SessionInfo, 39, 39);
I8(SessionInfo, ShortName, 0, 0);
BYTES(SessionInfo, LongName, 1, 1, 33);
U8(SessionInfo, HostSession, 34, 34);
U8(SessionInfo, DisplayType, 35, 35);
I16(SessionInfo, PsSize, 36, 36);
U8(SessionInfo, Status, 38, 38);

SIZE(PsQueryInfo, 12, 12);
U16(PsQueryInfo, QueryFieldCount, 0, 0);
U8(PsQueryInfo, Reserved2, 2, 2);
U8(PsQueryInfo, QueryWaitMode, 3, 3);
U16(PsQueryInfo, QueryWaitTimeout, 4, 4);
/* Unsigned, as is QueryWaitPosition, although Cursor and WaitPosition of SessionRecord are signed;
   a negative value changes its reading when copied across. */
U16(PsQueryInfo, QueryCursor, 6, 6);
U16(PsQueryInfo, QueryPsLength, 8, 8);
U16(PsQueryInfo, QueryWaitPosition, 10, 10);

SIZE(ErrorInfo, 6, 6);
I16(ErrorInfo, ErrRoutine, 0, 0);
I16(ErrorInfo, ErrFunction, 2, 2);
I16(ErrorInfo, ErrCode, 4, 4);

SIZE(DriverVersion, 19, 19);
I16(DriverVersion, Major, 0, 0);
I16(DriverVersion, Minor, 2, 2);
I16(DriverVersion, EmulatorKind, 4, 4);
BYTES(DriverVersion, Date, 6, 6, 13);

SIZE(VersionInfo, 35, 35);
I16(VersionInfo, LibraryMajor, 0, 0);
I16(VersionInfo, LibraryMinor, 2, 2);
BYTES(VersionInfo, LibraryDate, 4, 4, 12);
/* The embedded DriverVersion starts at 16, after 4 + 12 bytes, so each of its offsets is 16 more
   than in its own checks above. */
I16(VersionInfo, Driver.Major, 16, 16);
I16(VersionInfo, Driver.Minor, 18, 18);
I16(VersionInfo, Driver.EmulatorKind, 20, 20);
BYTES(VersionInfo, Driver.Date, 22, 22, 13);

SIZE(ScanItem, 10, 14);
PTR(ScanItem, Text, 0, 0);
U16(ScanItem, TextLength, 4, 8);
U16(ScanItem, StartIndex, 6, 10);
U16(ScanItem, FoundIndex, 8, 12);

SIZE(ScanList, 12, 20);
U16(ScanList, ItemCount, 0, 0);
U16(ScanList, FoundCount, 2, 2);
/* At 4 on both targets, so a 64-bit pointer here is off its natural 8-byte boundary. */
PTR(ScanList, ListName, 4, 4);
PTR(ScanList, Items, 8, 12);

SIZE(MatchItem, 10, 14);
PTR(MatchItem, Text, 0, 0);
U16(MatchItem, TextLength, 4, 8);
U16(MatchItem, Row, 6, 10);
U16(MatchItem, Col, 8, 12);

SIZE(MatchRequest, 8, 12);
U16(MatchRequest, ItemCount, 0, 0);
U16(MatchRequest, MatchedItem, 2, 2);
PTR(MatchRequest, Items, 4, 4);

SIZE(MapEntry, 6, 6);
U16(MapEntry, MapPos, 0, 0);
U8(MapEntry, MapStatus, 2, 2);
U8(MapEntry, MapFlags, 3, 3);
U16(MapEntry, MapLength, 4, 4);

/* Only the count belongs to the type; the 6-byte entries follow it in memory, so sizeof does not
   give the size of a map. */
SIZE(ScreenMap, 2, 2);
U16(ScreenMap, MapCount, 0, 0);

SIZE(Cs2Result, 10, 10);
U16(Cs2Result, Cs2Pos, 0, 0);
U16(Cs2Result, Cs2Row, 2, 2);
U16(Cs2Result, Cs2Col, 4, 4);
U16(Cs2Result, Cs2Len, 6, 6);
U16(Cs2Result, Cs2AnswerPos, 8, 8);

SIZE(FormParms, 332, 332);
U16(FormParms, Value1, 0, 0);
U16(FormParms, Value2, 2, 2);
U16(FormParms, Value3, 4, 4);
BYTES(FormParms, Text1, 6, 6, 12);
U16(FormParms, Value4, 18, 18);
U16(FormParms, Value5, 20, 20);
U16(FormParms, Value6, 22, 22);
/* The texts do not lie in number order: Text4 comes before Text2, and Value16 sits between Text3
   and Text5. */
BYTES(FormParms, Text4, 24, 24, 80);
U16(FormParms, Value7, 104, 104);
U16(FormParms, Value8, 106, 106);
U16(FormParms, Value9, 108, 108);
U16(FormParms, Value10, 110, 110);
U16(FormParms, Value11, 112, 112);
U16(FormParms, Value12, 114, 114);
U16(FormParms, Value13, 116, 116);
U16(FormParms, Value14, 118, 118);
U16(FormParms, Value15, 120, 120);
BYTES(FormParms, Text2, 122, 122, 32);
BYTES(FormParms, Text3, 154, 154, 80);
U16(FormParms, Value16, 234, 234);
BYTES(FormParms, Text5, 236, 236, 32);
BYTES(FormParms, Text6, 268, 268, 32);
BYTES(FormParms, Text7, 300, 300, 32);
