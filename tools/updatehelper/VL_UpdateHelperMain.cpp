// VesperlineUpdateHelper --target PROGRAM --new DOWNLOAD --pid PID --log LOGFILE
//
// Exit codes: 0 updated and started; 1 rolled back (the old program is in place); 2 wrong
// arguments; 3 the program did not end, nothing touched.
#include "updatehelper/VL_UpdateHelper.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vl::update;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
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
