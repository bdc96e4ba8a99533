#include "core/runtime/VL_Log.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Guarded.h"
#include "platform/VL_Files.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vl {

namespace {

constexpr std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARNING";
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Critical:
            return "CRITICAL";
    }
    return "INFO";
}

#if defined(_WIN32)
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

struct LogSink {
    std::FILE* file = nullptr;
};

Guarded<LogSink> g_sink;

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

std::string_view module_name_of(std::string_view file_name) {
    const auto slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        file_name.remove_prefix(slash + 1);
    }
    const auto dot = file_name.find('.');
    return file_name.substr(0, dot);
}

std::string_view function_name_of(std::string_view pretty) {
    // Lambdas show as "...::<lambda()>": name them by their enclosing function.
    const auto lambda = pretty.find("<lambda");
    if (lambda != std::string_view::npos) {
        pretty = pretty.substr(0, lambda);
        while (!pretty.empty() && (pretty.back() == ':' || pretty.back() == ' ')) {
            pretty.remove_suffix(1);
        }
    }
    const auto paren = pretty.find('(');
    if (paren != std::string_view::npos) {
        pretty = pretty.substr(0, paren);
    }
    const auto start = pretty.find_last_of(": ");
    return start == std::string_view::npos ? pretty : pretty.substr(start + 1);
}

std::string format_log_record(LogLevel level, std::string_view module, std::string_view function,
                              std::string_view message) {
    return fmt::format("{} {} {} - {}: {}", format_log_stamp(now()), level_name(level), module, function, message);
}

void open_log_file(const std::filesystem::path& path) {
    g_sink.with([&](LogSink& sink) {
        if (sink.file != nullptr) {
            std::fclose(sink.file);
        }
        sink.file = platform::open_file(path, "ab");
    });
}

void log_record(LogLevel level, std::string_view message, const std::source_location& where) {
    std::string line =
        format_log_record(level, module_name_of(where.file_name()), function_name_of(where.function_name()), message);
    line += kLineEnd;
    g_sink.with([&](LogSink& sink) {
        if (sink.file == nullptr) {
            return;
        }
        std::fwrite(line.data(), 1, line.size(), sink.file);
        std::fflush(sink.file);
    });
}

std::string exception_type_name(const std::exception_ptr& failure) {
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangle(type->name()) : std::string("unknown");
    }
}

std::string exception_text(const std::exception_ptr& failure) {
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "non-standard exception";
    }
}

void log_exception(std::string_view context, std::exception_ptr failure, const std::source_location& where) {
    if (!failure) {
        log_record(LogLevel::Error, context, where);
        return;
    }
    log_record(LogLevel::Error,
               fmt::format("{}: {}\n{}", context, exception_text(failure), exception_type_name(failure)), where);
}

}  // namespace vl
