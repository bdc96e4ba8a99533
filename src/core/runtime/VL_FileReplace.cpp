/*
 * Writes or reads a file whole and reports failure by return value. A write goes to a uniquely
 * named sibling, and only once that is written, flushed and closed without error does the platform
 * layer put it in the target's place.
 */
#include "core/runtime/VL_FileReplace.h"

#include "platform/VL_ErrorText.h"
#include "platform/VL_Files.h"
#include "platform/VL_Threads.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

namespace vl {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

/// A name beside `target` that no other writer of this process or another uses at the same time.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    // Process id and counter together keep names apart: the third call in process 4120 for
    // `param.txt` yields `param.txt.tmp4120-2`.
    tmp += ".tmp" + std::to_string(platform::current_process_id()) + "-" + std::to_string(counter.fetch_add(1));
    return tmp;
}

}  // namespace

bool write_file_replacing(const std::filesystem::path& target, std::string_view bytes, std::string* error) {
    const std::filesystem::path tmp = temporary_beside(target);
    std::string why;
    bool ok = false;
    {
        FileHandle file(platform::open_file(tmp, "wb"));
        const bool written =
            file && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size()) &&
            platform::flush_to_disk(file.get());
        if (!written) {
            why = platform::errno_text(errno);
        } else {
            // `release` comes first so the handle does not close the file a second time. The
            // result counts because closing can still report a failed write.
            ok = std::fclose(file.release()) == 0;
            if (!ok) {
                why = platform::errno_text(errno);
            }
        }
    }
    if (ok) {
        ok = platform::replace_file(tmp, target, why);
    }
    if (!ok) {
        std::error_code ignored;
        // The block above has closed the file by now, on either path. The error-code overload
        // keeps a failed removal from throwing.
        std::filesystem::remove(tmp, ignored);
        if (error != nullptr) {
            *error = why.empty() ? "unknown error" : why;
        }
    }
    return ok;
}

bool read_file_bytes(const std::filesystem::path& path, std::string& out) {
    FileHandle file(platform::open_file(path, "rb"));
    if (!file) {
        return false;
    }
    std::string data;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        data.append(buffer, n);
    }
    if (std::ferror(file.get()) != 0) {
        return false;
    }
    // Assigned last, so a failed read leaves `out` as it was.
    out = std::move(data);
    return true;
}

}  // namespace vl
