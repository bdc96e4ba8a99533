#pragma once
// Where the Corvane service is and whom to trust. Every address is "https://", the host of the
// setting `G_CORVANE_HOST` (`host` or `host:port`) and a fixed path; without a host no request is
// made. `DEPENDENT/corvane_ca.pem`, when present, is trusted beside the system's roots; the
// certificate and the host name are always verified.
//
// Threads: any thread.

#include "service/VL_Https.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr std::string_view CORVANE_COLLECT_PATH = "/Zizuve/collect.x";
inline constexpr std::string_view CORVANE_VERSION_PATH = "/public/Vesperline_Version.txt";
inline constexpr std::string_view CORVANE_EXECUTABLE_PATH = "/public/Vesperline.exe";
inline constexpr std::string_view CORVANE_TQ_PGM_PATH = "/public/TQ_PGM.BIN";
inline constexpr std::string_view CORVANE_KTX_FIRMWARE_PATH = "/public/KTX04_A.TXT";
inline constexpr double CORVANE_VERSION_TIMEOUT_SEC = 15.0;
inline constexpr double CORVANE_EXECUTABLE_TIMEOUT_SEC = 120.0;
inline constexpr double CORVANE_FIRMWARE_TIMEOUT_SEC = 60.0;
inline constexpr std::string_view CORVANE_CA_FILENAME = "corvane_ca.pem";

struct ServiceHost {
    /// Name or address (an IPv6 address without its brackets).
    std::string host;
    std::uint16_t port = 443;
};

/// `host`, `host:port` or `[v6-address]:port`; nothing when blank or malformed (a port outside
/// 1 to 65535, blanks or a path inside).
std::optional<ServiceHost> parse_service_host(std::string_view text);

/// The host of `G_CORVANE_HOST`, or nothing when none (or no valid one) is set.
std::optional<ServiceHost> corvane_service_host();

/// `G_CORVANE_HOST` as it is set, for texts that name the service host.
std::string corvane_host_text();

/// "https://" + host + path.
std::string corvane_url(std::string_view path);

/// `DEPENDENT/corvane_ca.pem`.
std::filesystem::path corvane_ca_file_path();

/// The certificates of `corvane_ca.pem` (none when the file is absent); read again when the file
/// changes. A file that holds no certificate is logged once per change.
QList<QSslCertificate> corvane_extra_ca_certificates();

/// A GET of a published path with the User-Agent "Vesperline/<version>". Without a host the
/// answer is a Connect failure saying that no host is set.
HttpsResponse corvane_get(std::string_view path, double timeout_sec, std::size_t max_body_bytes);

}  // namespace vl
