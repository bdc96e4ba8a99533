#include "platform/VL_ConsoleWindow.h"

#include "platform/win32/VL_Win32Text.h"

#include <windows.h>

#include <mutex>

namespace vl::platform {

namespace {

struct ConsoleEvents {
    std::mutex mutex;
    std::function<void(ConsoleEvent)> handler;
};

ConsoleEvents& console_events() {
    static ConsoleEvents events;
    return events;
}

// The system calls this on a thread it starts for the purpose.
BOOL WINAPI on_console_control(DWORD type) {
    ConsoleEvent event{};
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            event = ConsoleEvent::Interrupt;
            break;
        case CTRL_CLOSE_EVENT:
            event = ConsoleEvent::Closed;
            break;
        default:
            return FALSE;
    }
    std::function<void(ConsoleEvent)> handler;
    {
        std::lock_guard lock(console_events().mutex);
        handler = console_events().handler;
    }
    if (!handler) {
        return FALSE;
    }
    handler(event);
    return TRUE;
}

bool add_virtual_terminal(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_CHAR ||
        !::GetConsoleMode(h, &mode)) {
        return false;
    }
    ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

// The window belongs to the console host, another process: a hung host must not hang us.
void send_icon(HWND window, WPARAM which, HICON icon) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon), SMTO_ABORTIFHUNG, 1000, &ignored);
}

}  // namespace

bool prepare_console_output() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || ::GetFileType(out) != FILE_TYPE_CHAR ||
        !::GetConsoleMode(out, &mode)) {
        return false;  // redirected to a file or a pipe: plain bytes, code page left alone
    }
    ::SetConsoleOutputCP(CP_UTF8);
    add_virtual_terminal(STD_OUTPUT_HANDLE);
    add_virtual_terminal(STD_ERROR_HANDLE);
    return true;
}

bool set_console_title(const std::string& title) {
    return ::SetConsoleTitleW(win32::to_wide(title).c_str()) != 0;
}

std::uintptr_t console_window_id() {
    return reinterpret_cast<std::uintptr_t>(::GetConsoleWindow());
}

ConsoleIconResult set_console_icon(const std::filesystem::path& ico_file) {
    const HWND window = ::GetConsoleWindow();
    if (window == nullptr) {
        return ConsoleIconResult::NoWindow;
    }
    const auto big =
        static_cast<HICON>(::LoadImageW(nullptr, ico_file.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (big == nullptr) {
        return ConsoleIconResult::LoadFailed;
    }
    auto small = static_cast<HICON>(::LoadImageW(nullptr, ico_file.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
    send_icon(window, ICON_BIG, big);
    send_icon(window, ICON_SMALL, small != nullptr ? small : big);
    // The window keeps using the icons: they live as long as the process (set once at start).
    return ConsoleIconResult::Applied;
}

bool show_console_window() {
    const HWND window = ::GetConsoleWindow();
    if (window == nullptr) {
        return false;
    }
    ::ShowWindow(window, SW_SHOWNORMAL);
    return true;
}

bool hide_console_window() {
    const HWND window = ::GetConsoleWindow();
    if (window == nullptr) {
        return false;
    }
    ::ShowWindow(window, SW_HIDE);
    return true;
}

bool set_console_close_button_enabled(bool enabled) {
    const HWND window = ::GetConsoleWindow();
    if (window == nullptr) {
        return false;
    }
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        return false;
    }
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : (MF_GRAYED | MF_DISABLED)));
    ::DrawMenuBar(window);
    return true;
}

void set_console_event_handler(std::function<void(ConsoleEvent)> handler) {
    {
        std::lock_guard lock(console_events().mutex);
        console_events().handler = std::move(handler);
    }
    static std::once_flag installed;
    std::call_once(installed, [] {
        // A parent that started us in a process group of our own also told us to ignore Ctrl+C;
        // typed in our console window it must still reach the handler.
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        ::SetConsoleCtrlHandler(on_console_control, TRUE);
    });
}

}  // namespace vl::platform
