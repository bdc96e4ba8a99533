#include "platform/VL_SingleInstance.h"

#include "platform/win32/VL_Win32Text.h"

#include <windows.h>

namespace vl::platform {

SingleInstanceResult claim_single_instance(const std::string& mutex_name) {
    using Outcome = SingleInstanceResult::Outcome;
    ::SetLastError(ERROR_SUCCESS);
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, win32::to_wide(mutex_name).c_str());
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        return {Outcome::CreateFailed, error};
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return {Outcome::AlreadyRunning, error};
    }
    return {Outcome::Only, 0};  // held on purpose until the process ends
}

}  // namespace vl::platform
