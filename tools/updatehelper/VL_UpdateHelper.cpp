#include "updatehelper/VL_UpdateHelper.h"

#include "platform/VL_Files.h"
#include "platform/VL_OpenWith.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

namespace vl::update {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::string_view kModule = "VesperlineUpdateHelper";

std::string local_stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &seconds);
#else
    ::localtime_r(&seconds, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:03d}", text, static_cast<int>(millis));
}

/// Repeats `attempt` while it fails, for up to FILE_RETRY_SEC.
template <class F>
bool with_retries(F attempt) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(FILE_RETRY_SEC);
    for (;;) {
        if (attempt()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        pause_seconds(0.25);
    }
}

bool move_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    return with_retries([&] { return platform::replace_file(from, to, error); });
}

/// Copies `from` to `to` and pushes it to the disk, with the permissions of `like` when it exists.
bool copy_durably(const std::filesystem::path& from, const std::filesystem::path& to, const std::filesystem::path& like,
                  std::string& error) {
    FileHandle in(platform::open_file(from, "rb"));
    if (!in) {
        error = fmt::format("{} cannot be opened", from.string());
        return false;
    }
    FileHandle out(platform::open_file(to, "wb"));
    if (!out) {
        error = fmt::format("{} cannot be created", to.string());
        return false;
    }
    char buffer[64 * 1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        if (std::fwrite(buffer, 1, n, out.get()) != n) {
            error = fmt::format("{} cannot be written", to.string());
            return false;
        }
    }
    if (std::ferror(in.get()) != 0) {
        error = fmt::format("{} cannot be read", from.string());
        return false;
    }
    if (!platform::flush_to_disk(out.get()) || std::fclose(out.release()) != 0) {
        error = fmt::format("{} cannot be flushed to the disk", to.string());
        return false;
    }
    std::error_code ec;
    const auto permissions = std::filesystem::status(like, ec).permissions();
    if (!ec) {
        std::filesystem::permissions(to, permissions, ec);
    } else {
        std::filesystem::permissions(
            to,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
            std::filesystem::perm_options::add, ec);
    }
    return true;
}

bool start_program(const std::filesystem::path& target, std::string& error) {
    return platform::start_detached_process(target, {}, target.parent_path(), error);
}

/// Puts the backup back in place of whatever is at the target now, and starts it.
UpdateOutcome roll_back(const UpdateRequest& request, const HelperLog& log, bool backup_made) {
    std::error_code ec;
    const auto backup = backup_path(request.target);
    std::filesystem::remove(staged_path(request.target), ec);
    if (backup_made) {
        std::string error;
        if (!move_file(backup, request.target, error)) {
            log.error("roll_back", fmt::format("the old executable could not be put back from {}: {}; it is kept there",
                                               backup.string(), error));
            return UpdateOutcome::RolledBack;
        }
        log.info("roll_back", fmt::format("the old executable is back at {}", request.target.string()));
    }
    std::string error;
    if (start_program(request.target, error)) {
        log.info("roll_back", fmt::format("started the old program again: {}", request.target.string()));
    } else {
        log.error("roll_back", fmt::format("the old program could not be started again: {}", error));
    }
    return UpdateOutcome::RolledBack;
}

}  // namespace

std::optional<UpdateRequest> parse_arguments(const std::vector<std::string>& arguments, std::string& error) {
    UpdateRequest request;
    bool have_pid = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name != "--target" && name != "--new" && name != "--pid" && name != "--log") {
            error = fmt::format("unknown argument '{}'", name);
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = fmt::format("{} needs a value", name);
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (name == "--target") {
            request.target = std::filesystem::u8path(value);
        } else if (name == "--new") {
            request.fresh = std::filesystem::u8path(value);
        } else if (name == "--log") {
            request.log = std::filesystem::u8path(value);
        } else {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), request.pid);
            if (ec != std::errc() || end != value.data() + value.size()) {
                error = fmt::format("--pid '{}' is not a process id", value);
                return std::nullopt;
            }
            have_pid = true;
        }
    }
    if (request.target.empty() || request.fresh.empty() || !have_pid || request.log.empty()) {
        error = "--target, --new, --pid and --log are all needed";
        return std::nullopt;
    }
    return request;
}

void HelperLog::record(std::string_view level, std::string_view step, std::string_view message) const {
    const std::string line = fmt::format("{} {} {} - {}: {}", local_stamp(), level, kModule, step, message);
    std::fprintf(stderr, "%s\n", line.c_str());
    // The program's own log, opened in binary mode: its lines end as the program ends them.
#ifdef _WIN32
    constexpr const char* line_end = "\r\n";
#else
    constexpr const char* line_end = "\n";
#endif
    if (FileHandle file{platform::open_file(file_, "ab")}) {
        std::fputs((line + line_end).c_str(), file.get());
    }
}

void pause_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::filesystem::path backup_path(const std::filesystem::path& target) {
    auto path = target;
    path += ".old";
    return path;
}

std::filesystem::path staged_path(const std::filesystem::path& target) {
    auto path = target;
    path += ".new";
    return path;
}

UpdateOutcome run_update(const UpdateRequest& request, const HelperLog& log) {
    log.info("run_update", fmt::format("update helper started: target={} new={} pid={}", request.target.string(),
                                       request.fresh.string(), request.pid));
    log.info("run_update", fmt::format("waiting for process {} to end", request.pid));
    if (!wait_for_process_exit(request.pid, PROCESS_EXIT_WAIT_SEC)) {
        log.error("run_update", fmt::format("process {} did not end within {} s; nothing was replaced", request.pid,
                                            PROCESS_EXIT_WAIT_SEC));
        return UpdateOutcome::ProgramStillRunning;
    }
    log.info("run_update", fmt::format("process {} has ended", request.pid));

    std::error_code ec;
    const auto size = std::filesystem::file_size(request.fresh, ec);
    if (ec || size == 0) {
        log.error("run_update", fmt::format("the new executable {} is missing or empty", request.fresh.string()));
        return roll_back(request, log, false);
    }

    const auto staged = staged_path(request.target);
    std::string error;
    if (!copy_durably(request.fresh, staged, request.target, error) || std::filesystem::file_size(staged, ec) != size) {
        log.error("run_update", fmt::format("the new executable could not be copied beside the old one: {}",
                                            error.empty() ? std::string("sizes differ") : error));
        return roll_back(request, log, false);
    }

    const auto backup = backup_path(request.target);
    bool backup_made = false;
    if (std::filesystem::exists(request.target, ec)) {
        std::filesystem::remove(backup, ec);
        if (!move_file(request.target, backup, error)) {
            log.error("run_update", fmt::format("the old executable could not be moved aside: {}", error));
            return roll_back(request, log, false);
        }
        backup_made = true;
        log.info("run_update", fmt::format("old executable kept as {}", backup.string()));
    }

    if (!move_file(staged, request.target, error)) {
        log.error("run_update", fmt::format("the new executable could not be moved into place: {}", error));
        return roll_back(request, log, backup_made);
    }
    log.info("run_update", fmt::format("new executable in place: {} ({} bytes)", request.target.string(), size));

    if (!start_program(request.target, error)) {
        log.error("run_update", fmt::format("the new program could not be started: {}", error));
        std::filesystem::remove(request.target, ec);
        return roll_back(request, log, backup_made);
    }
    log.info("run_update", fmt::format("started the new program: {}", request.target.string()));
    if (backup_made) {
        std::filesystem::remove(backup, ec);
    }
    std::filesystem::remove(request.fresh, ec);
    log.info("run_update", "update complete");
    return UpdateOutcome::Updated;
}

}  // namespace vl::update
