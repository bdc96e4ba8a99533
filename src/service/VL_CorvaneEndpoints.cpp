#include "service/VL_CorvaneEndpoints.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <cctype>
#include <system_error>

namespace vl {

namespace {

struct CaCache {
    std::filesystem::file_time_type mtime{};
    std::uintmax_t size = 0;
    bool present = false;
    QList<QSslCertificate> certificates;
};

Guarded<CaCache>& ca_cache() {
    static Guarded<CaCache> cache;
    return cache;
}

bool valid_host_chars(std::string_view host) {
    for (const unsigned char c : host) {
        if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_')) {
            return false;
        }
    }
    return !host.empty();
}

}  // namespace

std::optional<ServiceHost> parse_service_host(std::string_view text) {
    text = trim(text);
    ServiceHost out;
    std::string_view port_text;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        out.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) {
                return std::nullopt;
            }
            port_text = rest.substr(1);
        }
        for (const unsigned char c : out.host) {
            if (!(std::isxdigit(c) || c == ':' || c == '.')) {
                return std::nullopt;
            }
        }
        if (out.host.empty()) {
            return std::nullopt;
        }
    } else {
        const auto colon = text.find(':');
        out.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = text.substr(colon + 1);
            if (port_text.empty()) {
                return std::nullopt;
            }
        }
        if (!valid_host_chars(out.host)) {
            return std::nullopt;
        }
    }
    if (!port_text.empty()) {
        for (const unsigned char c : port_text) {
            if (!std::isdigit(c)) {
                return std::nullopt;
            }
        }
        const auto port = parse_int(port_text);
        if (!port || *port < 1 || *port > 65535) {
            return std::nullopt;
        }
        out.port = static_cast<std::uint16_t>(*port);
    }
    return out;
}

std::optional<ServiceHost> corvane_service_host() {
    return parse_service_host(G_CORVANE_HOST.get());
}

std::string corvane_host_text() {
    return std::string(trim(G_CORVANE_HOST.get()));
}

std::string corvane_url(std::string_view path) {
    return fmt::format("https://{}{}", corvane_host_text(), path);
}

std::filesystem::path corvane_ca_file_path() {
    return get_dependent_dir() / CORVANE_CA_FILENAME;
}

QList<QSslCertificate> corvane_extra_ca_certificates() {
    const std::filesystem::path path = corvane_ca_file_path();
    std::error_code ec;
    const bool present = std::filesystem::is_regular_file(path, ec);
    const auto mtime = present ? std::filesystem::last_write_time(path, ec) : std::filesystem::file_time_type{};
    const auto size = present ? std::filesystem::file_size(path, ec) : 0;
    const bool changed =
        ca_cache().with([&](CaCache& c) { return c.present != present || c.mtime != mtime || c.size != size; });
    if (!changed) {
        return ca_cache().with([](CaCache& c) { return c.certificates; });
    }
    QList<QSslCertificate> certificates;
    if (present) {
        certificates = QSslCertificate::fromPath(QString::fromStdString(path_to_utf8(path)), QSsl::Pem,
                                                 QSslCertificate::PatternSyntax::FixedString);
        if (certificates.isEmpty()) {
            log_warning(
                fmt::format("{} holds no PEM certificate; only the system's roots are trusted", path_to_utf8(path)));
        } else {
            log_info(fmt::format("Corvane service: trusting {} certificate(s) of {} beside the system's roots",
                                 certificates.size(), path_to_utf8(path)));
        }
    }
    ca_cache().with([&](CaCache& c) { c = CaCache{mtime, size, present, certificates}; });
    return certificates;
}

HttpsResponse corvane_get(std::string_view path, double timeout_sec, std::size_t max_body_bytes) {
    const auto host = corvane_service_host();
    if (!host) {
        HttpsResponse none;
        none.failure = HttpsFailure::Connect;
        none.error = corvane_host_text().empty() ? "no Corvane service host is set (G_CORVANE_HOST)"
                                                 : "the Corvane service host is not valid: " + corvane_host_text();
        return none;
    }
    HttpsRequest request;
    request.method = "GET";
    request.host = host->host;
    request.port = host->port;
    request.path = std::string(path);
    request.headers = {{"User-Agent", fmt::format("Vesperline/{}", G_SoftwareVersion)}};
    request.timeout_sec = timeout_sec;
    request.max_body_bytes = max_body_bytes;
    request.extra_ca = corvane_extra_ca_certificates();
    return https_exchange(request);
}

}  // namespace vl
