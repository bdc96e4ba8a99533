#include "platform/VL_Files.h"

#include "platform/win32/VL_Win32Text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace vl::platform {

namespace {

// A file the program opens must not keep another thread's (or its own) write-then-replace from
// moving a new file over it, so every open shares reading, writing and deletion, as a POSIX
// open does. The C runtime's fopen shares no deletion.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return EIO;
    }
}

/// Errors that another program's passing handle on the target causes (an editor saving, a
/// virus scanner or a backup reading it); they clear once that handle is closed.
bool is_transient(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// FILE_RENAME_INFO as FileRenameInfoEx takes it (Windows 10 1709 on), spelt out because the
// headers declare it only for newer target versions than this program asks for.
struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;  // in bytes, without the terminating zero
    WCHAR file_name[1];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

/// Renames `from` over `to` with POSIX semantics: the name passes to the new file at once even
/// while a reader still has the old one open (shared for deletion); the reader keeps the old
/// bytes. False, with the error, where the system or the volume (FAT) lacks it.
bool rename_over_open_target(const std::filesystem::path& from, const std::filesystem::path& to, DWORD& code) {
    std::error_code ec;
    const std::wstring target = std::filesystem::absolute(to, ec).wstring();
    if (ec) {
        code = ERROR_INVALID_NAME;
        return false;
    }
    const HANDLE file = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        code = ::GetLastError();
        return false;
    }
    const DWORD name_bytes = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::string buffer(sizeof(RenameInfoEx) + name_bytes, '\0');
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info->root_directory = nullptr;
    info->file_name_length = name_bytes;
    std::memcpy(info->file_name, target.c_str(), name_bytes + sizeof(WCHAR));
    const bool renamed =
        ::SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
    code = renamed ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(file);
    return renamed;
}

}  // namespace

bool flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    DWORD code = ERROR_SUCCESS;
    if (rename_over_open_target(from, to, code)) {
        // The rename is in the volume's journal; MoveFileEx below writes it through itself.
        return true;
    }
    // The classic replace, refused while any handle on the target is open: up to about two
    // seconds of retries for the program's own readers and passing ones of other programs.
    constexpr int kAttempts = 40;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            ::Sleep(attempt < 10 ? 10 : 60);
        }
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        code = ::GetLastError();
        if (!is_transient(code)) {
            break;
        }
    }
    error = "MoveFileExW failed: " + win32::error_text(code);
    return false;
}

std::optional<double> file_modified_seconds(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info) == 0) {
        return std::nullopt;
    }
    // 100-nanosecond steps since 1601.
    const auto ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
    return (static_cast<double>(ticks) - static_cast<double>(kTicksFrom1601To1970)) / 1e7;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    // The modes of fopen: r, w or a, then any of "+" and "b".
    const std::string m(mode);
    const bool update = m.find('+') != std::string::npos;
    DWORD access = 0;
    DWORD disposition = 0;
    int flags = m.find('b') != std::string::npos ? _O_BINARY : _O_TEXT;
    switch (m.empty() ? '\0' : m.front()) {
        case 'r':
            access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
            disposition = OPEN_EXISTING;
            flags |= update ? 0 : _O_RDONLY;
            break;
        case 'w':
            access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
            disposition = CREATE_ALWAYS;
            break;
        case 'a':
            access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
            disposition = OPEN_ALWAYS;
            flags |= _O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    const HANDLE handle =
        ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(::GetLastError());
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd == -1) {
        ::CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, mode);
    if (file == nullptr) {
        ::_close(fd);  // closes the handle too
    }
    return file;
}

}  // namespace vl::platform
