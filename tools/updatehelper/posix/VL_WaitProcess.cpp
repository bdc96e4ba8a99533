#include "updatehelper/VL_UpdateHelper.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

namespace vl::update {

namespace {

/// True while `pid` names a process that has not ended. A zombie (ended, not yet reaped by its
/// parent) counts as ended.
bool alive(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (stat && std::getline(stat, line)) {
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() &&
            (line[close + 2] == 'Z' || line[close + 2] == 'X')) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool wait_for_process_exit(std::uint64_t pid, double seconds) {
    if (pid == 0) {
        return true;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (alive(static_cast<pid_t>(pid))) {
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        pause_seconds(0.05);
    }
    return true;
}

}  // namespace vl::update
