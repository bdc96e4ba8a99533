#pragma once
// One HTTPS request and its answer, on the calling thread: a TLS socket with the peer's
// certificate and host name always verified, driven by a local event loop so that it also works
// on threads that have none. The whole exchange has one deadline; the answer's size has a limit;
// redirects are never followed (a 3xx is just an answer). The stop flag ends it within 0.1 s.
//
// A request may ask to keep its connection for the next one to the same host, port and
// authorities: the verified TLS connection then waits, up to 30 s, for the next such request from
// any thread, and neither TCP nor TLS is set up again. A kept connection that the server closed
// before it took the request is replaced by a new one within the same deadline.
//
// Threads: any thread; a Qt application object must exist.

#include <QList>
#include <QSslCertificate>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

struct HttpsRequest {
    std::string method = "GET";
    std::string host;
    std::uint16_t port = 443;
    /// Path and query, beginning with "/".
    std::string path = "/";
    /// Extra header lines (Host, Content-Length and, unless the connection is kept, Connection are
    /// always written).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeout_sec = 2.0;
    std::size_t max_body_bytes = 1 << 20;
    /// Trusted beside the system's roots.
    QList<QSslCertificate> extra_ca;
    /// Use a kept connection when one waits, and keep this one when the answer allows it.
    /// Otherwise the request asks the server to close the connection after its answer.
    bool keep_alive = false;
};

enum class HttpsFailure {
    None,
    /// Host lookup, connection, TLS handshake or sending failed.
    Connect,
    /// The deadline struck before the request was sent.
    ConnectTimeout,
    /// The deadline struck while the answer was awaited or read.
    ReadTimeout,
    /// The answer is not HTTP, or the connection ended inside it.
    BadAnswer,
    /// The answer's body is larger than allowed.
    TooLarge,
    /// The stop flag was set.
    Stopped,
};

struct HttpsResponse {
    HttpsFailure failure = HttpsFailure::None;
    int status = 0;
    std::string reason;
    std::string body;
    /// What went wrong, in words, when `failure` is not None.
    std::string error;
    /// The request went over a connection kept from an earlier one.
    bool reused_connection = false;
    bool answered() const { return failure == HttpsFailure::None; }
};

HttpsResponse https_exchange(const HttpsRequest& request);

/// Sets up on the calling thread what every exchange on it runs on (its event dispatcher, with a
/// descriptor of its own), so that a thread that makes requests takes it when it starts rather
/// than at its first request, which may come days later in a burst of uploads.
void prepare_https_thread();

/// Closes the connections kept between requests and keeps none from now on. The program calls it
/// on its way out, before the application object goes, which the kept sockets' thread relies on.
void close_kept_https_connections();

/// Connections waiting between requests for the next one, each with its descriptor.
std::size_t kept_https_connection_count();

/// `application/x-www-form-urlencoded` of name/value pairs, UTF-8.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

/// Reads an HTTP/1.x answer as its bytes arrive: status line, headers, and a body framed by
/// Content-Length, chunked transfer coding, or the end of the connection. Interim 1xx answers are
/// skipped.
class HttpResponseReader {
public:
    enum class State { Incomplete, Complete, Malformed, TooLarge };

    explicit HttpResponseReader(std::size_t max_body_bytes) : max_body_(max_body_bytes) {}

    State feed(std::string_view bytes);
    /// The connection has ended: completes a body that runs to the end, else Malformed.
    State close();

    State state() const { return state_; }
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }
    const std::string& body() const { return body_; }
    /// What made the answer Malformed.
    const std::string& problem() const { return problem_; }
    /// A complete answer after which the connection may carry another request: HTTP/1.1 without
    /// "Connection: close" (HTTP/1.0 only with "keep-alive"), framed by its length or by chunks,
    /// and nothing read past its end.
    bool keeps_connection() const;

private:
    State advance();
    State fail(std::string problem);
    bool parse_head(std::string_view head);
    State take_chunks();

    enum class Framing { Length, Chunked, UntilClose };
    std::size_t max_body_;
    std::string pending_;
    bool head_done_ = false;
    Framing framing_ = Framing::UntilClose;
    std::size_t content_length_ = 0;
    int status_ = 0;
    std::string reason_;
    std::string body_;
    std::string problem_;
    State state_ = State::Incomplete;
    bool http_1_1_ = false;
    bool connection_close_ = false;
    bool connection_keep_alive_ = false;
    /// Bytes arrived past the end of the answer.
    bool surplus_ = false;
    bool last_chunk_ = false;
};

}  // namespace vl
