#pragma once
// The one place where failures are caught: at the edge of a thread body, a pipeline step, a
// button or a timer. Nothing inside needs a `try`.

#include "core/runtime/VL_Log.h"

#include <source_location>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vl {

/// Runs `fn`; a failure is logged with `context` and swallowed. True when `fn` completed.
template <class F>
bool logged(std::string_view context, F&& fn, const std::source_location& where = std::source_location::current()) {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        log_exception(context, std::current_exception(), where);
        return false;
    }
}

/// Runs `fn` and returns its result; a failure is logged with `context` and gives `fallback`.
template <class F, class T = std::invoke_result_t<F>>
T logged_or(std::string_view context, T fallback, F&& fn,
            const std::source_location& where = std::source_location::current()) {
    try {
        return std::forward<F>(fn)();
    } catch (...) {
        log_exception(context, std::current_exception(), where);
        return fallback;
    }
}

}  // namespace vl
