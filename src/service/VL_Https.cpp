#include "service/VL_Https.h"

#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vl {

namespace {

/// Status line and headers together; a longer head is no answer of a sane service.
constexpr std::size_t MAX_HEAD_BYTES = std::size_t{64} * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string to_std(const QString& text) {
    return text.toStdString();
}

/// The system's roots, read once. Needed as a list when certificates are added: a configuration
/// with added authorities no longer loads the system's roots on demand.
const QList<QSslCertificate>& system_roots() {
    static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    return roots;
}

}  // namespace

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
    const auto encode = [](std::string_view text) {
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += fmt::format("%{:02X}", c);
            }
        }
        return out;
    };
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) {
            out += '&';
        }
        out += encode(name) + '=' + encode(value);
    }
    return out;
}

// --- Answer reader ----------------------------------------------------------------------------

HttpResponseReader::State HttpResponseReader::fail(std::string problem) {
    problem_ = std::move(problem);
    state_ = State::Malformed;
    return state_;
}

bool HttpResponseReader::parse_head(std::string_view head) {
    const auto line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    if (status_line.size() < 12 || !status_line.starts_with("HTTP/1.") || status_line[8] != ' ') {
        problem_ = "the answer does not begin with an HTTP/1.x status line";
        return false;
    }
    const auto code = parse_int(status_line.substr(9, 3));
    if (!code || *code < 100 || *code > 599 || (status_line.size() > 12 && status_line[12] != ' ')) {
        problem_ = "the answer's status line holds no status code";
        return false;
    }
    status_ = static_cast<int>(*code);
    reason_ = std::string(trim(status_line.substr(std::min<std::size_t>(12, status_line.size()))));
    framing_ = Framing::UntilClose;
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string value = lower(trim(line.substr(colon + 1)));
        if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) {
            framing_ = Framing::Chunked;
        } else if (name == "content-length" && framing_ != Framing::Chunked) {
            const auto length = parse_int(value);
            if (!length || *length < 0) {
                problem_ = "the answer's Content-Length is no number";
                return false;
            }
            content_length_ = static_cast<std::size_t>(*length);
            framing_ = Framing::Length;
        }
    }
    if (status_ == 204 || status_ == 304) {
        framing_ = Framing::Length;
        content_length_ = 0;
    }
    return true;
}

HttpResponseReader::State HttpResponseReader::take_chunks() {
    for (;;) {
        const auto size_end = pending_.find("\r\n");
        if (size_end == std::string::npos) {
            return pending_.size() > 1024 ? fail("a chunk size line is too long") : State::Incomplete;
        }
        std::string_view size_text = std::string_view(pending_).substr(0, size_end);
        size_text = size_text.substr(0, size_text.find(';'));
        size_text = trim(size_text);
        std::size_t size = 0;
        if (size_text.empty() || size_text.size() > 8) {
            return fail("a chunk size is not a hexadecimal number");
        }
        for (const char c : size_text) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                          : -1;
            if (digit < 0) {
                return fail("a chunk size is not a hexadecimal number");
            }
            size = size * 16 + static_cast<std::size_t>(digit);
        }
        if (size == 0) {
            // The last chunk; trailers are not read.
            state_ = State::Complete;
            return state_;
        }
        if (body_.size() + size > max_body_) {
            state_ = State::TooLarge;
            return state_;
        }
        if (pending_.size() < size_end + 2 + size + 2) {
            return State::Incomplete;
        }
        body_.append(pending_, size_end + 2, size);
        pending_.erase(0, size_end + 2 + size + 2);
    }
}

HttpResponseReader::State HttpResponseReader::advance() {
    while (!head_done_) {
        const auto end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return pending_.size() > MAX_HEAD_BYTES ? fail("the answer's head is too long") : State::Incomplete;
        }
        if (!parse_head(std::string_view(pending_).substr(0, end))) {
            state_ = State::Malformed;
            return state_;
        }
        pending_.erase(0, end + 4);
        if (status_ >= 100 && status_ < 200) {
            continue;  // an interim answer: the real one follows
        }
        head_done_ = true;
    }
    switch (framing_) {
        case Framing::Length:
            if (content_length_ > max_body_) {
                state_ = State::TooLarge;
                return state_;
            }
            if (pending_.size() >= content_length_) {
                body_ = pending_.substr(0, content_length_);
                pending_.clear();
                state_ = State::Complete;
            }
            return state_;
        case Framing::Chunked:
            return take_chunks();
        case Framing::UntilClose:
            body_ += pending_;
            pending_.clear();
            if (body_.size() > max_body_) {
                state_ = State::TooLarge;
            }
            return state_;
    }
    return state_;
}

HttpResponseReader::State HttpResponseReader::feed(std::string_view bytes) {
    if (state_ != State::Incomplete) {
        return state_;
    }
    pending_.append(bytes);
    return advance();
}

HttpResponseReader::State HttpResponseReader::close() {
    if (state_ != State::Incomplete) {
        return state_;
    }
    if (head_done_ && framing_ == Framing::UntilClose) {
        state_ = State::Complete;
        return state_;
    }
    return fail(head_done_ ? "the connection ended inside the answer's body"
                           : "the connection ended before a complete answer");
}

// --- Exchange ---------------------------------------------------------------------------------

HttpsResponse https_exchange(const HttpsRequest& request) {
    HttpsResponse result;
    if (!QSslSocket::supportsSsl()) {
        result.failure = HttpsFailure::Connect;
        result.error = "TLS is not available on this computer";
        return result;
    }

    // An IPv6 literal goes in brackets; the default port is left out.
    const std::string host_header =
        (request.host.find(':') != std::string::npos ? "[" + request.host + "]" : request.host) +
        (request.port == 443 ? std::string() : fmt::format(":{}", request.port));
    std::string wire = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", request.method, request.path, host_header);
    for (const auto& [name, value] : request.headers) {
        wire += fmt::format("{}: {}\r\n", name, value);
    }
    if (!request.body.empty() || request.method == "POST") {
        wire += fmt::format("Content-Length: {}\r\n", request.body.size());
    }
    wire += "Connection: close\r\n\r\n";
    wire += request.body;

    QEventLoop loop;
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!request.extra_ca.isEmpty()) {
        config.setCaCertificates(system_roots() + request.extra_ca);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    socket.setSslConfiguration(config);

    HttpResponseReader reader(request.max_body_bytes);
    bool sent = false;
    bool finished = false;
    std::string tls_errors;
    const auto finish = [&](HttpsFailure failure, std::string error) {
        if (finished) {
            return;
        }
        finished = true;
        result.failure = failure;
        result.error = std::move(error);
        loop.quit();
    };
    const auto take_state = [&](HttpResponseReader::State state) {
        switch (state) {
            case HttpResponseReader::State::Incomplete:
                return;
            case HttpResponseReader::State::Complete:
                result.status = reader.status();
                result.reason = reader.reason();
                result.body = reader.body();
                finish(HttpsFailure::None, {});
                return;
            case HttpResponseReader::State::Malformed:
                finish(HttpsFailure::BadAnswer, "malformed answer: " + reader.problem());
                return;
            case HttpResponseReader::State::TooLarge:
                finish(HttpsFailure::TooLarge,
                       fmt::format("answer larger than {} bytes refused", request.max_body_bytes));
                return;
        }
    };

    QObject::connect(&socket, &QSslSocket::encrypted, [&] {
        socket.write(wire.data(), static_cast<qint64>(wire.size()));
        sent = true;
    });
    QObject::connect(&socket, &QSslSocket::readyRead, [&] {
        const QByteArray bytes = socket.readAll();
        take_state(reader.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    });
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
        for (const auto& e : errors) {
            tls_errors += (tls_errors.empty() ? "" : "; ") + to_std(e.errorString());
        }
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && sent) {
            const QByteArray rest = socket.readAll();
            reader.feed(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())));
            take_state(reader.close());
            return;
        }
        std::string text = to_std(socket.errorString());
        if (!tls_errors.empty()) {
            text += " (" + tls_errors + ")";
        }
        finish(sent ? HttpsFailure::BadAnswer : HttpsFailure::Connect, text);
    });
    QObject::connect(&socket, &QSslSocket::disconnected, [&] {
        if (sent) {
            take_state(reader.close());
        } else {
            finish(HttpsFailure::Connect, "the connection ended before the request was sent");
        }
    });

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        finish(sent ? HttpsFailure::ReadTimeout : HttpsFailure::ConnectTimeout,
               fmt::format("timed out after {:.1f} s", request.timeout_sec));
    });
    QTimer stop_watch;
    QObject::connect(&stop_watch, &QTimer::timeout, [&] {
        if (shutdown_requested()) {
            finish(HttpsFailure::Stopped, "the program is stopping");
        }
    });

    deadline.start(static_cast<int>(request.timeout_sec * 1000.0));
    stop_watch.start(100);
    socket.connectToHostEncrypted(QString::fromStdString(request.host), request.port);
    if (!finished) {
        loop.exec();
    }
    socket.abort();
    return result;
}

}  // namespace vl
