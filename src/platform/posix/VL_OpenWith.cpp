#include "platform/VL_OpenWith.h"

#include "platform/posix/VL_Spawn.h"

namespace vl::platform {

bool open_with_default_application(const std::filesystem::path& file, std::string& error) {
    const auto opener = posix::find_program("xdg-open");
    if (opener.empty()) {
        error = "xdg-open is not installed";
        return false;
    }
    // Detached: without a desktop session xdg-open may run the viewer itself, in the foreground.
    std::error_code ec;
    return posix::start_detached(opener, {std::filesystem::absolute(file, ec).string()}, {}, error);
}

bool start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& working_folder, std::string& error) {
    return posix::start_detached(program, arguments, working_folder, error);
}

}  // namespace vl::platform
