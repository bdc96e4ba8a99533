#include "updatehelper/VL_UpdateHelper.h"

#include <windows.h>

namespace vl::update {

bool wait_for_process_exit(std::uint64_t pid, double seconds) {
    if (pid == 0) {
        return true;
    }
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Gone already; a process that we may not even open is not ours to wait for.
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    }
    const DWORD result = ::WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000.0));
    ::CloseHandle(process);
    return result == WAIT_OBJECT_0;
}

}  // namespace vl::update
