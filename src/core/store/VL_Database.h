#pragma once
// The job database: its five tables, their creation, and every read and write of its rows.
// Each operation opens its own connection to the path it is given, does its work in one
// transaction, commits where it writes and closes the connection on every path; no connection
// outlives an operation. Reads never create a file.

#include "core/store/VL_ReadResult.h"

#include <filesystem>
#include <string>

namespace vl {

/// Busy time-out of the packet, sensor, WITS and chromatograph stores, seconds.
inline constexpr double VL_STORE_BUSY_TIMEOUT_SEC = 30.0;

/// The serial-and-job field of the newest gas row that carries one, trimmed. Empty when no row
/// carries one; Failed when the database cannot be read.
ReadResult<std::string> get_latest_ser_num_job_num(const std::filesystem::path& db);

}  // namespace vl
