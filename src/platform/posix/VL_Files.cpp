/*
 * Wraps stdio and POSIX calls so a file can be saved durably: flush the new file, then rename it
 * over the old one.
 */
#include "platform/VL_Files.h"
#include "platform/VL_ErrorText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace vl::platform {

bool flush_to_disk(std::FILE* file) {
    // fflush only hands the stdio buffer to the kernel, so it must come before fsync, which sends
    // the kernel's copy to the disk.
    if (std::fflush(file) != 0) {
        return false;
    }
    return ::fsync(::fileno(file)) == 0;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errno_text(errno);
        return false;
    }
    // The rename itself lives in the folder's entry list: flush that too.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already taken effect here, so a folder that cannot be opened does not turn
    // the result into a failure.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

std::optional<double> file_modified_seconds(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // For example, 12 s and 500000000 ns give 12.5.
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace vl::platform
