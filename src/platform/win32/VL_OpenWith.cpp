#include "platform/VL_OpenWith.h"

#include "platform/win32/VL_Win32Text.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

namespace vl::platform {

bool open_with_default_application(const std::filesystem::path& file, std::string& error) {
    // The shell may hand the file to a COM extension, which needs COM on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    const DWORD code = ::GetLastError();
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    if (result > 32) {
        return true;
    }
    error = result == SE_ERR_NOASSOC ? "no application is associated with this kind of file"
                                     : win32::error_text(code != 0 ? code : static_cast<DWORD>(result));
    return false;
}

bool start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& working_folder, std::string& error) {
    std::vector<std::string> argv{win32::from_wide(program.wstring())};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::wstring command_text = win32::to_wide(windows_command_line(argv));
    const std::wstring folder = working_folder.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    auto create = [&](DWORD creation_flags) {
        std::wstring command_line = command_text;  // the call may write into its copy
        return ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr,
                                folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    };
    // Out of our job where it allows that, so that the helper is not ended together with us.
    BOOL started = create(flags | CREATE_BREAKAWAY_FROM_JOB);
    if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
        started = create(flags);
    }
    if (!started) {
        error = "cannot start " + argv.front() + ": " + win32::error_text(::GetLastError());
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

}  // namespace vl::platform
