#pragma once
// The update program's work, apart from its entry point so that tests can drive it.
//
// Order, each step logged: wait for the program's process to end; copy the new executable beside
// the old one; move the old one aside as a backup; move the copy into its place; start it. A
// failure at any step puts the old executable back and starts it again, so the computer is never
// left without a working program. The backup and the download go only once the new program runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::update {

struct UpdateRequest {
    std::filesystem::path target;  ///< the program's executable
    std::filesystem::path fresh;   ///< the downloaded new executable
    std::uint64_t pid = 0;         ///< the program's process, waited for
    std::filesystem::path log;     ///< the program's log file, appended to
};

/// Reads --target, --new, --pid and --log (each followed by its value, in any order). Nothing,
/// with `error` set, when one is missing or the pid is not a number.
std::optional<UpdateRequest> parse_arguments(const std::vector<std::string>& arguments, std::string& error);

/// Appends records to the program's log in its layout ("YYYY-MM-DD HH:MM:SS.mmm LEVEL module -
/// function: message"), opening the file for each record, and echoes them on standard error.
class HelperLog {
public:
    explicit HelperLog(std::filesystem::path file) : file_(std::move(file)) {}
    void info(std::string_view step, std::string_view message) const { record("INFO", step, message); }
    void warning(std::string_view step, std::string_view message) const { record("WARNING", step, message); }
    void error(std::string_view step, std::string_view message) const { record("ERROR", step, message); }

private:
    void record(std::string_view level, std::string_view step, std::string_view message) const;
    std::filesystem::path file_;
};

/// Seconds the program is given to end.
inline constexpr double PROCESS_EXIT_WAIT_SEC = 120.0;
/// A file that the system still holds a moment after its process ended (a virus scanner, say) is
/// tried again for this long.
inline constexpr double FILE_RETRY_SEC = 10.0;

/// Waits at most `seconds` for process `pid` to end; true once it has (or never existed).
bool wait_for_process_exit(std::uint64_t pid, double seconds);

/// Sleeps on the real clock.
void pause_seconds(double seconds);

/// The backup name beside the target: "<target>.old".
std::filesystem::path backup_path(const std::filesystem::path& target);
/// The staged copy beside the target: "<target>.new".
std::filesystem::path staged_path(const std::filesystem::path& target);

enum class UpdateOutcome {
    /// The new executable is in place and was started.
    Updated,
    /// Something failed; the old executable is in place (and was started again when it could be).
    RolledBack,
    /// The program did not end; nothing was touched.
    ProgramStillRunning,
};

/// The whole update. The exit code of the program follows from the outcome (0, 1, 3).
UpdateOutcome run_update(const UpdateRequest& request, const HelperLog& log);

}  // namespace vl::update
