// Error codes of the original platform and their system message texts.
#include <cerrno>
#include <string_view>

#include "internal.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

// Keeps the last error code of the calling thread and translates in two directions: from errno
// values to platform codes, and from platform codes to message texts. Fail and PlatSetLastError
// store a code, and PlatLastError reads it back. CodeFromErrno only computes a code, so its result
// has to go through one of those two to be recorded. The variable is thread-local: a failure in
// one thread is not seen in another, and each new thread starts with the success code.
thread_local uint32_t g_lastError = PLAT_ERROR_SUCCESS;

// The text is a view of a string literal, which lives as long as the program, so an entry owns
// nothing and the table can be constexpr.
struct ErrorText {
    uint32_t code;
    std::string_view text;
};

// The texts are the original system's, default language, with its CR LF.
constexpr ErrorText kErrorTexts[] = {
    {PLAT_ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {PLAT_ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {PLAT_ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {PLAT_ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {PLAT_ERROR_TOO_MANY_OPEN, "The system cannot open the file.\r\n"},
    {PLAT_ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {PLAT_ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {PLAT_ERROR_NOT_ENOUGH_MEMORY,
     "Not enough memory resources are available to process this command.\r\n"},
    {PLAT_ERROR_NOT_READY, "The device is not ready.\r\n"},
    {PLAT_ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {PLAT_ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the "
     "file.\r\n"},
    {PLAT_ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
    {PLAT_ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {PLAT_ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {PLAT_ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {PLAT_ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {PLAT_ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {PLAT_ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {PLAT_ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {PLAT_ERROR_NOT_LOCKED, "The segment is already unlocked.\r\n"},
    {PLAT_ERROR_BAD_PATHNAME, "The specified path is invalid.\r\n"},
    {PLAT_ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {PLAT_ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {PLAT_ERROR_MORE_DATA, "More data is available.\r\n"},
    {PLAT_ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    {PLAT_ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller.\r\n"},
    {PLAT_ERROR_IO_DEVICE,
     "The request could not be performed because of an I/O device error.\r\n"},
    {PLAT_ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
    {PLAT_ERROR_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
};

}  // namespace

// Returns the code it stores, so a caller can record and return in one expression:
// Fail(CodeFromErrno(ENOENT)) stores and returns PLAT_ERROR_FILE_NOT_FOUND.
uint32_t Fail(uint32_t code) {
    g_lastError = code;
    return code;
}

// Several errno values share one code, so the errno cannot be recovered from the result. Pass
// errno before another library call can change it.
uint32_t CodeFromErrno(int error) {
    switch (error) {
    case 0: return PLAT_ERROR_SUCCESS;
    case ENOENT: return PLAT_ERROR_FILE_NOT_FOUND;
    // A path component that is not a directory arrives here, while a missing directory gives
    // ENOENT and so reports a missing file.
    case ENOTDIR: return PLAT_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return PLAT_ERROR_ACCESS_DENIED;
    case EBADF: return PLAT_ERROR_INVALID_HANDLE;
    case ENOMEM: return PLAT_ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return PLAT_ERROR_TOO_MANY_OPEN;
    case EBUSY:
    case ETXTBSY: return PLAT_ERROR_SHARING_VIOLATION;
    case EEXIST: return PLAT_ERROR_FILE_EXISTS;
    case EINVAL: return PLAT_ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    // A quota or file size limit counts as a full disk, even if the disk itself has room.
    case EFBIG: return PLAT_ERROR_DISK_FULL;
    case ENAMETOOLONG: return PLAT_ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return PLAT_ERROR_BAD_PATHNAME;
    case EIO: return PLAT_ERROR_IO_DEVICE;
    case ETIMEDOUT: return PLAT_ERROR_TIMEOUT;
    // Any errno not listed, such as EPIPE, ends up here.
    default: return PLAT_ERROR_INVALID_FUNCTION;
    }
}

}  // namespace tezplat

using namespace tezplat;

extern "C" {

// Reading does not reset the code; it stays until the same thread stores another.
uint32_t PlatLastError(void) { return g_lastError; }

void PlatSetLastError(uint32_t code) { g_lastError = code; }

uint32_t PlatErrorText(uint32_t code, char* buffer, uint32_t size) {
    for (const auto& entry : kErrorTexts) {
        if (entry.code == code) return CopyCut(entry.text, buffer, size);
    }
    // A code without a table entry goes through the same copy with an empty text.
    return CopyCut({}, buffer, size);
}

}  // extern "C"
