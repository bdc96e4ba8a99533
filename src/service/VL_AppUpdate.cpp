#include "service/VL_AppUpdate.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_UserControlText.h"
#include "platform/VL_Executable.h"
#include "platform/VL_OpenWith.h"
#include "platform/VL_Threads.h"
#include "service/VL_Download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vl {

namespace {

Guarded<AppUpdateHooks> g_hooks{AppUpdateHooks{}};

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) == 0) {
            ++pos;
        }
        if (pos > start) {
            words.push_back(text.substr(start, pos - start));
        }
    }
    return words;
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool is_serial_word(std::string_view word) {
    return word.size() == 4 &&
           std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

/// The unit serial as four digits: the last four digits of `G_UnitSerialNum`, "0000" for none.
std::string local_serial_4() {
    std::string digits;
    for (const char c : G_UnitSerialNum.get()) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            digits.push_back(c);
        }
    }
    if (digits.size() > 4) {
        digits.erase(0, digits.size() - 4);
    }
    return std::string(4 - digits.size(), '0') + digits;
}

std::string single_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

void report_update_failure(const std::string& failure) {
    log_error(single_line("Vesperline application update failed:\n" + failure));
    write("warning", "Vesperline application update failed:\n" + failure);
}

}  // namespace

void set_app_update_hooks(AppUpdateHooks hooks) {
    g_hooks.set(std::move(hooks));
}

std::optional<std::string> parse_update_software_command(std::string_view command) {
    const auto words = words_of(command);
    if (words.size() == 2 && same_word(words[0], "UPDATE") && same_word(words[1], "SOFTWARE")) {
        return std::string();
    }
    if (words.size() == 3 && is_serial_word(words[0]) && same_word(words[1], "UPDATE") &&
        same_word(words[2], "SOFTWARE")) {
        return std::string(words[0]);
    }
    return std::nullopt;
}

bool is_update_software_command(std::string_view command) {
    return parse_update_software_command(command).has_value();
}

std::optional<std::string> parse_upload_typo_command(std::string_view command) {
    const auto words = words_of(command);
    std::size_t first = 0;
    std::string serial;
    if (!words.empty() && is_serial_word(words[0])) {
        serial = std::string(words[0]);
        first = 1;
    }
    if (words.size() >= first + 2 && same_word(words[first], "UPLOAD")) {
        return serial;
    }
    return std::nullopt;
}

bool serial_ok_for_update(std::string_view serial) {
    if (serial.empty()) {
        return true;
    }
    const std::string padded =
        serial.size() >= 4 ? std::string(serial) : std::string(4 - serial.size(), '0') + std::string(serial);
    return padded == local_serial_4();
}

bool try_handle_command(std::string_view command) {
    const auto serial = parse_update_software_command(command);
    if (!serial) {
        return false;
    }
    if (!serial_ok_for_update(*serial)) {
        log_info(
            fmt::format("UPDATE SOFTWARE ignored: serial mismatch incoming={} local={}", *serial, local_serial_4()));
        write("warning",
              fmt::format("UPDATE SOFTWARE ignored (serial {} is not this unit {}).", *serial, local_serial_4()));
        return true;
    }
    start_update_from_command();
    return true;
}

bool try_reject_upload_typo(std::string_view command, bool reply_to_server) {
    const auto serial = parse_upload_typo_command(command);
    if (!serial) {
        return false;
    }
    if (!serial_ok_for_update(*serial)) {
        log_info(fmt::format("UPLOAD typo ignored: serial mismatch incoming={} local={}",
                             serial->empty() ? "(none)" : *serial, local_serial_4()));
        return true;
    }
    write("warning", MISUPLOAD_HINT);
    log_info(
        fmt::format("Rejected UPLOAD typo (not sent to device): '{}'", mask_user_control_codes_in_text(trim(command))));
    if (reply_to_server) {
        const AppUpdateHooks hooks = g_hooks.get();
        if (hooks.send_reply_to_service) {
            const std::string record = hooks.send_reply_to_service(MISUPLOAD_HINT);
            if (!record.empty()) {
                write_debug(fmt::format("[Corvane Reply] {}", record));
                log_info(fmt::format("UPLOAD typo hint sent to Corvane (incoming serial {}, local {})",
                                     serial->empty() ? "(none)" : *serial, local_serial_4()));
            }
        }
    }
    return true;
}

void start_update_from_command() {
    if (G_GUI_Ready.get()) {
        post_to_ui([] { run_update_start(); });
    } else {
        run_update_start();
    }
}

ThreadHandle run_update_start() {
    const AppUpdateHooks hooks = g_hooks.get();
    if (hooks.collect_widget_values) {
        logged("collect GUI params before app update", [&] { hooks.collect_widget_values(); });
    }
    if (hooks.save_home_info) {
        logged("save Home info before app update", [&] { hooks.save_home_info(); });
    }
    logged("save param.txt before app update", [] {
        if (!save_param()) {
            throw std::runtime_error("save_param failed");
        }
    });
    if (hooks.save_gas_chart_settings) {
        logged("save gas chart settings before app update", [&] { hooks.save_gas_chart_settings(); });
    }
    return start_thread(std::string(APP_UPDATE_THREAD_NAME), [] { perform_update_worker(); });
}

std::optional<std::filesystem::path> download_vesperline_exe(std::string& failure) {
    const std::filesystem::path target = get_base_path() / std::string(G_VESPERLINE_EXE_DOWNLOAD_NAME);
    const std::string url = published_url(VESPERLINE_EXE_DOWNLOAD_PATH);
    const std::string name = published_name(VESPERLINE_EXE_DOWNLOAD_PATH);
    // Without a key nothing could prove the download, so it is not fetched.
    if (const SignatureCheck key = publisher_key_state(); key != SignatureCheck::Valid) {
        failure = fmt::format("{} cannot be verified: {}", name, signature_check_text(key));
        return std::nullopt;
    }
    write("info", fmt::format("Downloading {} ...", url));
    log_info(fmt::format("Downloading Vesperline.exe from {}", url));
    const FetchResult answer =
        fetch_published(VESPERLINE_EXE_DOWNLOAD_PATH, EXE_DOWNLOAD_TIMEOUT_SEC, MAX_DOWNLOAD_BYTES);
    if (!answer.answered) {
        failure = fmt::format("Download failed: {}", answer.error);
        return std::nullopt;
    }
    if (answer.status != 200) {
        failure = fmt::format("Download failed with HTTP status {}", answer.status);
        return std::nullopt;
    }
    if (answer.body.size() < MIN_DOWNLOAD_BYTES) {
        failure = fmt::format("Downloaded file is too small ({} bytes)", answer.body.size());
        return std::nullopt;
    }
    if (const SignatureCheck check = verify_download(VESPERLINE_EXE_DOWNLOAD_PATH, answer.body);
        check != SignatureCheck::Valid) {
        failure = fmt::format("Downloaded {} is not the authentic published program: {}. It is not installed.", name,
                              signature_check_text(check));
        return std::nullopt;
    }
    std::string error;
    if (!write_file_replacing(target, answer.body, &error)) {
        failure = fmt::format("Download could not be written to {}: {}", target.string(), error);
        return std::nullopt;
    }
    log_info(fmt::format("Downloaded Vesperline.exe to {} ({} bytes)", target.string(), answer.body.size()));
    write("success", fmt::format("Downloaded Vesperline.exe ({} bytes)", answer.body.size()));
    return target;
}

std::vector<std::string> update_helper_arguments(const std::filesystem::path& target,
                                                 const std::filesystem::path& download, std::uint64_t pid,
                                                 const std::filesystem::path& log_file) {
    return {"--target", target.string(),     "--new", download.string(),
            "--pid",    std::to_string(pid), "--log", log_file.string()};
}

bool spawn_update_helper(const std::filesystem::path& download, std::string& failure) {
    const std::filesystem::path base = get_base_path();
    const std::filesystem::path helper = base / std::string(G_VESPERLINE_UPDATE_HELPER_EXE);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(helper, ec)) {
        failure = fmt::format("{} not found next to the Vesperline executable in {} (install it beside the program)",
                              G_VESPERLINE_UPDATE_HELPER_EXE, base.string());
        return false;
    }
    const auto arguments = update_helper_arguments(platform::executable_path(), download,
                                                   platform::current_process_id(), get_log_file_path());
    std::string command_line = helper.string();
    for (const auto& argument : arguments) {
        command_line += ' ';
        command_line += argument;
    }
    log_info(fmt::format("Starting update helper: {}", command_line));
    write("info", "Starting Vesperline update helper and shutting down this copy ...");
    std::string error;
    if (!platform::start_detached_process(helper, arguments, base, error)) {
        failure = fmt::format("the update helper could not be started: {}", error);
        return false;
    }
    return true;
}

void perform_update_worker() {
    std::string failure;
    const bool started = logged_or("Vesperline application update", false, [&] {
        const auto download = download_vesperline_exe(failure);
        return download && spawn_update_helper(*download, failure);
    });
    if (!started) {
        report_update_failure(failure.empty() ? std::string("unexpected failure (see the log)") : failure);
        return;
    }
    request_program_shutdown("application update");
    flush_logging();
    vl::sleep(UPDATE_EXIT_PAUSE_SEC);
    const AppUpdateHooks hooks = g_hooks.get();
    if (hooks.end_process) {
        hooks.end_process(0);
        return;
    }
    std::_Exit(0);
}

}  // namespace vl
