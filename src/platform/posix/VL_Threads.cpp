/*
 * Names the calling thread and reads its kernel thread id and process id.
 */
#include "platform/VL_Threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vl::platform {

// Linux refuses names over 15 bytes, so longer ones are cut.
void set_current_thread_name(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::uint64_t current_native_thread_id() {
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

}  // namespace vl::platform
