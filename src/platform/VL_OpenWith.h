#pragma once
// Handing a file to the desktop (a PDF report to its viewer, a rules file to the editor), and
// starting a program that outlives this one (the update helper, which replaces our executable
// after we have exited). Neither goes through a shell: a path is always one argument.

#include <filesystem>
#include <string>
#include <vector>

namespace vl::platform {

/// Opens `file` in the application the desktop associates with its type and returns without
/// waiting for it (Windows: the shell's "open"; elsewhere xdg-open, detached). False with the
/// reason when it could not be handed over.
bool open_with_default_application(const std::filesystem::path& file, std::string& error);

/// Starts `program` with `arguments` as a process of its own: no console, a process group
/// (Windows) or session (elsewhere) of its own, `working_folder` as its working folder (empty:
/// ours), and none of our handles. It is not waited for and leaves no zombie behind. False with
/// the reason when it could not be started.
bool start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& working_folder, std::string& error);

/// The Windows command line that gives a program exactly `arguments` as its argv, quoted by the
/// rules of the C runtime's parser (backslashes count only before a quote). UTF-8.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace vl::platform
