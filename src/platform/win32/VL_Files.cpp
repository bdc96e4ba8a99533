#include "platform/VL_Files.h"

#include <io.h>
#include <windows.h>

#include <string>

namespace vl::platform {

namespace {

std::wstring widen(const char* text) {
    std::wstring out;
    for (; *text != '\0'; ++text) {
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    }
    return out;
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
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = "MoveFileExW failed, error " + std::to_string(::GetLastError());
        return false;
    }
    return true;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return ::_wfopen(path.c_str(), widen(mode).c_str());
}

}  // namespace vl::platform
