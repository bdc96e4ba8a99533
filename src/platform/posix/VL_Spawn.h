#pragma once
// Starting other programs without a shell: the path to run and each argument are handed to the
// new program exactly as given, so that no file name is ever read as a command.

#include <filesystem>
#include <string>
#include <vector>

namespace vl::platform::posix {

/// `program` found on PATH, or `program` itself when it names a path; empty when there is no
/// such executable file.
std::filesystem::path find_program(const std::string& program);

struct ChildResult {
    bool started = false;
    int exit_code = -1;  // when it exited
    int signal = 0;      // when a signal ended it
    std::string error;   // why it could not be started
};

/// Runs `program` with `arguments` (argv[1] on), its standard streams on /dev/null, and waits
/// for it to end.
ChildResult run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

/// Starts `program` in a session of its own, reparented to the system (no zombie is left for
/// us to reap), in `working_folder` (empty: ours), with its standard streams on /dev/null and
/// none of our other descriptors. False with the reason when it could not be executed.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_folder, std::string& error);

}  // namespace vl::platform::posix
