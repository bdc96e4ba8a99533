#pragma once
// Thread naming and identity as the operating system sees them.

#include <cstdint>
#include <string>

namespace vl::platform {

/// Names the calling thread for debuggers and crash reports (Linux keeps the first 15 bytes).
void set_current_thread_name(const std::string& name);

/// The calling thread's id as the operating system numbers it (the `gettid` or `GetCurrentThreadId`).
std::uint64_t current_native_thread_id();

/// This process's id.
std::uint64_t current_process_id();

}  // namespace vl::platform
