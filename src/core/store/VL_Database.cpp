#include "core/store/VL_Database.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

namespace vl {

ReadResult<std::string> get_latest_ser_num_job_num(const std::filesystem::path& db) {
    try {
        Database conn(db, VL_STORE_BUSY_TIMEOUT_SEC, Database::Mode::ReadWrite);
        if (!conn.table_exists(VL_PACKETS_TABLE)) {
            return ReadResult<std::string>::empty();
        }
        // Walks back from the newest key and stops at the first row that carries the field.
        Statement st = conn.prepare(
            "SELECT SerNumJobNum FROM VLPackets WHERE TRIM(SerNumJobNum,' '||char(9,10,13))<>'' "
            "ORDER BY PktKey DESC LIMIT 1");
        if (!st.step()) {
            return ReadResult<std::string>::empty();
        }
        return ReadResult<std::string>::ok(std::string(trim(st.column_text(0))));
    } catch (...) {
        log_exception(fmt::format("get_latest_ser_num_job_num failed for {}", path_to_utf8(db)));
        return ReadResult<std::string>::failed();
    }
}

}  // namespace vl
