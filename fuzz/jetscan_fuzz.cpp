// libFuzzer target over the Jet reader: any bytes must end in a database, a skipped row or a JetError,
// within bounded time and memory, and never in a read outside the buffer or undefined behaviour.
//
// fuzz/run.sh builds and runs it (docs/fuzzing.md). With the real file among the seeds (slower:
// each input is megabytes):
//   cp ../shared/data/sakila.mdb build/fuzz/corpus-big/ && build/fuzz/bin/jetscan_fuzz build/fuzz/corpus-big \
//       -max_len=4194304 -timeout=30 -rss_limit_mb=4096 -runs=20000
#include "las/jetscan/VL_JetDatabase.h"

#include <cstddef>
#include <cstdint>

using namespace vl::jetscan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto db = Database::from_bytes(Bytes(data, data + size), [](Severity, const std::string&) {});
        for (const auto& [name, page] : db.catalog()) {
            try {
                const auto table = db.table(name);
                if (!table) {
                    continue;
                }
                table->count_rows();
                Row row;
                for (auto cursor = table->rows(); cursor.next(row);) {
                }
            } catch (const JetError&) {
                // A table whose structures do not parse; the others are still read.
            }
        }
    } catch (const JetError&) {
        // Not a Jet file, or its catalog does not parse.
    }
    return 0;
}
