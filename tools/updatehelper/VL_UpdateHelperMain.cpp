// VesperlineUpdateHelper --target PROGRAM --new DOWNLOAD --pid PID --log LOGFILE
//
// Exit codes: 0 updated and started; 1 rolled back (the old program is in place); 2 wrong
// arguments; 3 the program did not end, nothing touched.
#include "updatehelper/VL_UpdateHelper.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#endif

namespace {

/// The arguments as UTF-8. Windows hands narrow arguments over in the ANSI code page, which cannot
/// hold every user name, so they are read as UTF-16 there.
std::vector<std::string> utf8_arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1) {
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        }
        arguments.push_back(std::move(text));
    }
    ::LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vl::update;
    const std::vector<std::string> arguments = utf8_arguments(argc, argv);
    std::string error;
    const auto request = parse_arguments(arguments, error);
    if (!request) {
        std::fprintf(stderr,
                     "VesperlineUpdateHelper: %s\nusage: VesperlineUpdateHelper --target PROGRAM --new DOWNLOAD "
                     "--pid PID --log LOGFILE\n",
                     error.c_str());
        return 2;
    }
    const HelperLog log(request->log);
    switch (run_update(*request, log)) {
        case UpdateOutcome::Updated:
            return 0;
        case UpdateOutcome::RolledBack:
            return 1;
        case UpdateOutcome::ProgramStillRunning:
            return 3;
    }
    return 1;
}
