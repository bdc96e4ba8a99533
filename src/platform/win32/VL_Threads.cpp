#include "platform/VL_Threads.h"

#include <windows.h>

namespace vl::platform {

namespace {

// SetThreadDescription exists from Windows 10 1607; it is looked up so that older systems still start.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

std::wstring utf8_to_wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

void set_current_thread_name(const std::string& name) {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    const auto fn = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
    if (fn != nullptr) {
        fn(::GetCurrentThread(), utf8_to_wide(name).c_str());
    }
}

std::uint64_t current_native_thread_id() {
    return ::GetCurrentThreadId();
}

std::uint64_t current_process_id() {
    return ::GetCurrentProcessId();
}

}  // namespace vl::platform
