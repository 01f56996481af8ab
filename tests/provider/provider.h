/*
 * A minimal in-process HLLAPI provider, written only from the published
 * EHLLAPI / WinHLLAPI interface descriptions, for checking TEZ against an
 * emulator library it was not written together with.
 *
 * One source, two builds:
 *   libtezprovider_enh.so  enhanced interface: 32-bit parameter words,
 *                          16-byte Query Sessions entries, 20-byte status
 *   libtezprovider_std.so  standard interface: 16-bit parameter words,
 *                          12-byte entries, 18-byte status
 * Both export hllapi, WinHLLAPI, WinHLLAPIStartup and WinHLLAPICleanup, and
 * the control entries below for the tests.
 *
 * Sessions held in memory:
 *   A "HOSTA"  3270 display 24 x 80, formatted screen (six fields)
 *   B "PRINT1" 3270 printer (no presentation space)
 *   C "HOSTC"  3270 display 24 x 80, formatted screen (six fields)
 *
 * It answers as the published descriptions say, also where they are
 * strict: the enhanced interface's Connect requires the length 4, Query
 * Session Status the length of its record (18 or 20); a printer cannot be
 * connected, and Query Sessions lists it as a host connection (type 'H',
 * size 0) unless told otherwise.  Copy Presentation Space returns the field
 * attribute bytes (0xC0 to 0xFF) unchanged only while ATTRB is set.
 */
#ifndef TEZ_TEST_PROVIDER_H
#define TEZ_TEST_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One call of an entry point as the provider saw it. */
typedef struct ProviderCall {
    char entry[20];          /* "hllapi", "WinHLLAPI", "WinHLLAPIStartup", "WinHLLAPICleanup" */
    uint32_t function;       /* HLLAPI function; for WinHLLAPIStartup the version asked for */
    uint32_t lengthIn, rcIn; /* the length and return-code words as passed */
    uint32_t lengthOut, rcOut;
    uint32_t dataCount;     /* bytes of data kept below (at most 64) */
    unsigned char data[64]; /* the data string as passed (before the call) */
} ProviderCall;

/* How Query Sessions reports a printer session. */
enum {
    kProviderPrinterAsHost = 0,  /* connection type 'H', size 0 (the IBM description) */
    kProviderPrinterUnlisted = 1 /* host screen sessions only (other WinHLLAPI descriptions) */
};

/* Forgets the calls logged so far. */
void provider_clear_log(void);
/* Number of calls logged; copies call i (0-based) to *out, 0 when out of range. */
uint32_t provider_log_count(void);
int provider_log_entry(uint32_t i, ProviderCall* out);

/* The host writes text at a 1-based position of a session's screen (a
 * presentation-space update); attribute bytes are left alone. */
void provider_host_write(char session, uint16_t position, const char* text);
/* The host replaces the session's whole screen (rows x columns bytes, the
 * field attribute bytes among them). */
void provider_host_screen(char session, const unsigned char* bytes);
/* The host changes the session's OIA (an OIA update). */
void provider_host_oia(char session);
/* The session's screen as the host holds it, rows x columns bytes with
 * the field attribute bytes in place; 0 for a session without one. */
const unsigned char* provider_screen(char session);
/* 1 while host notification is started for the session. */
int provider_notifying(char session);
/* The short name of the connected presentation space, 0 for none. */
char provider_connected(void);
/* Another application holds the session: Connect answers 11 (resource
 * unavailable) until called again with 0. */
void provider_set_held_elsewhere(char session);
/* Chooses how Query Sessions reports the printer session. */
void provider_set_printer_listing(int mode);

#ifdef __cplusplus
}
#endif

#endif
