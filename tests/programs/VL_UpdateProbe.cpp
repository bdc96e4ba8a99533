// A small program that updates itself the way Vesperline does, built as two versions for the
// self-update test. Started plainly, it notes "<version>" in ran.txt beside itself and exits.
// Started with --update, it takes the executable published in its folder's publish/ (with the
// publisher key in publisher.key) through the program's own download, verification and helper
// start, and ends as the program does; when the update fails it exits with 1.
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "platform/VL_Executable.h"
#include "service/VL_AppUpdate.h"
#include "service/VL_Download.h"

#include <cstdio>
#include <string>

#ifndef VL_PROBE_VERSION
#error "VL_PROBE_VERSION names the version"
#endif

int main(int argc, char** argv) {
    const std::filesystem::path folder = vl::platform::executable_path().parent_path();
    const bool update = argc > 1 && std::string(argv[1]) == "--update";
    if (std::FILE* ran = std::fopen((folder / "ran.txt").c_str(), "a")) {
        std::fprintf(ran, "%s%s\n", VL_PROBE_VERSION, update ? " --update" : "");
        std::fclose(ran);
    }
    if (!update) {
        return 0;
    }
    vl::open_log_file(vl::get_log_file_path());
    std::string key;
    vl::read_file_bytes(folder / "publisher.key", key);
    vl::G_PublisherKey.set(key);
    vl::G_CORVANE_HOST.set("publish.local");
    vl::set_download_fetch([folder](const vl::FetchRequest& request) {
        vl::FetchResult result{true, 404, {}, {}};
        if (vl::read_file_bytes(folder / "publish" / vl::published_name(request.path), result.body)) {
            result.status = 200;
        }
        return result;
    });
    vl::perform_update_worker();
    return 1;  // reached only when the update failed
}
