/*
 * Finds the running program's full path, enlarging the buffer until it fits.
 */
#include "platform/VL_Executable.h"

#include <windows.h>

#include <vector>

namespace vl::platform {

std::filesystem::path executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return std::filesystem::current_path() / "Vesperline.exe";
        }
        if (n < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), n));
        }
        // A full buffer means the path was cut, so 260 characters become 520, then 1040.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vl::platform
