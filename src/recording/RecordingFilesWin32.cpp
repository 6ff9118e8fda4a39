// The recording's file calls that differ by system: Windows. Files are
// flushed with FlushFileBuffers (what fsync and fdatasync stand for there,
// src/platform/PosixOnWindows.h); names are replaced here.
#include <windows.h>

#include <cerrno>
#include <string>

#include "recording/RecordingFiles.h"

namespace {

// A path in the C library's narrow code page (the one _open reads), for the
// wide calls.
std::wstring WidePath(const std::string& path)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
    return wide;
}

// The errno the C library would give for a system error.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

}  // namespace

bool SyncDirectory(const std::string&)
{
    // No folder can be flushed on Windows; renames are written through.
    return true;
}

bool ReplaceByRename(const std::string& from, const std::string& to)
{
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = ErrnoOf(GetLastError());
    return false;
}
