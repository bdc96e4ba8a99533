#include "service/VL_Https.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <mutex>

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
    http_1_1_ = status_line[7] != '0';
    connection_close_ = false;
    connection_keep_alive_ = false;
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
        if (name == "connection") {
            connection_close_ = connection_close_ || value.find("close") != std::string::npos;
            connection_keep_alive_ = connection_keep_alive_ || value.find("keep-alive") != std::string::npos;
        } else if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) {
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
            // The last chunk: the answer ends with the empty line after the trailers, which are
            // skipped.
            last_chunk_ = true;
            const std::string_view rest = std::string_view(pending_).substr(size_end + 2);
            const std::size_t end = rest.starts_with("\r\n") ? 0 : rest.find("\r\n\r\n");
            if (end == std::string_view::npos) {
                return rest.size() > MAX_HEAD_BYTES ? fail("the answer's trailers are too long") : State::Incomplete;
            }
            surplus_ = rest.size() > end + (end == 0 ? 2 : 4);
            pending_.clear();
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
                surplus_ = pending_.size() > content_length_;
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
        surplus_ = surplus_ || (state_ == State::Complete && !bytes.empty());
        return state_;
    }
    pending_.append(bytes);
    return advance();
}

bool HttpResponseReader::keeps_connection() const {
    return state_ == State::Complete && framing_ != Framing::UntilClose && !surplus_ && !connection_close_ &&
           (http_1_1_ || connection_keep_alive_);
}

HttpResponseReader::State HttpResponseReader::close() {
    if (state_ != State::Incomplete) {
        return state_;
    }
    // A body to the end of the connection, or chunks whose last one came without its empty line.
    if (head_done_ && (framing_ == Framing::UntilClose || last_chunk_)) {
        surplus_ = true;  // nothing more can follow on this connection anyway
        state_ = State::Complete;
        return state_;
    }
    return fail(head_done_ ? "the connection ended inside the answer's body"
                           : "the connection ended before a complete answer");
}

// --- Kept connections ------------------------------------------------------------------------

namespace {

/// Longest wait of a kept connection for its next request, s. Servers close idle connections
/// after times of their own (often 5 to 75 s); one closed sooner is noticed and dropped.
constexpr double KEPT_IDLE_SEC = 30.0;
/// Connections kept at most; the longest idle goes first.
constexpr std::size_t KEPT_MAX = 8;

/// What a kept connection was set up and verified for.
struct ConnectionKey {
    std::string host;
    std::uint16_t port = 0;
    /// Digests of the authorities trusted beside the system's roots.
    QByteArray authorities;
    bool operator==(const ConnectionKey&) const = default;
};

ConnectionKey key_of(const HttpsRequest& request) {
    ConnectionKey key{request.host, request.port, {}};
    for (const QSslCertificate& ca : request.extra_ca) {
        key.authorities += ca.digest(QCryptographicHash::Sha256);
    }
    return key;
}

/// Idle connections between requests. A socket belongs to one thread, so an idle one belongs to
/// a thread of its own, whose event loop also notices a server closing it or sending unasked;
/// a request moves it to its own thread and gives it back once its answer is complete.
class KeptConnections {
public:
    /// Made on first use and never destroyed: requests may run while statics are destroyed.
    static KeptConnections& instance() {
        static KeptConnections* kept = new KeptConnections;
        return *kept;
    }

    /// A live connection for `key`, now belonging to the calling thread; none when none waits.
    std::unique_ptr<QSslSocket> take(const ConnectionKey& key) {
        QSslSocket* socket = nullptr;
        {
            std::lock_guard lock(mutex_);
            drop_expired();
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if (it->key == key) {
                    socket = it->socket;
                    idle_.erase(std::next(it).base());
                    break;
                }
            }
        }
        if (socket == nullptr) {
            return nullptr;
        }
        QThread* here = QThread::currentThread();
        bool alive = false;
        QMetaObject::invokeMethod(
            home_,
            [&] {
                QObject::disconnect(socket, nullptr, home_, nullptr);
                alive = socket->state() == QAbstractSocket::ConnectedState && socket->isEncrypted() &&
                        socket->bytesAvailable() == 0;
                socket->moveToThread(here);
            },
            Qt::BlockingQueuedConnection);
        std::unique_ptr<QSslSocket> taken(socket);
        if (!alive) {
            taken->abort();
            return nullptr;
        }
        return taken;
    }

    /// Keeps `socket` (of the calling thread, connected, its answer read whole) for `key`; once
    /// closed, closes it instead.
    void give(const ConnectionKey& key, std::unique_ptr<QSslSocket> owned) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            owned->abort();
            return;
        }
        QSslSocket* socket = owned.release();
        socket->moveToThread(&thread_);
        drop_expired();
        if (idle_.size() >= KEPT_MAX) {
            idle_.front().socket->deleteLater();
            idle_.erase(idle_.begin());
        }
        idle_.push_back(Idle{key, socket, monotonic()});
        // Posted under the lock, so before any take of it can post its own move: the watch is set
        // up before a take undoes it, never on a socket that another thread has taken.
        QMetaObject::invokeMethod(
            home_,
            [this, socket] {
                const auto drop = [this, socket] { discard(socket); };
                QObject::connect(socket, &QAbstractSocket::disconnected, home_, drop);
                QObject::connect(socket, &QAbstractSocket::errorOccurred, home_, drop);
                QObject::connect(socket, &QIODevice::readyRead, home_, drop);
                if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
                    discard(socket);
                }
            },
            Qt::QueuedConnection);
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return idle_.size();
    }

    /// Closes every idle connection and keeps none from now on. Their thread stays, idle, for a
    /// take still on its way to it.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        QMetaObject::invokeMethod(
            home_,
            [this] {
                std::vector<Idle> idle;
                {
                    std::lock_guard lock(mutex_);
                    idle.swap(idle_);
                }
                for (const Idle& i : idle) {
                    QObject::disconnect(i.socket, nullptr, home_, nullptr);
                    i.socket->abort();
                    delete i.socket;
                }
            },
            Qt::BlockingQueuedConnection);
    }

private:
    struct Idle {
        ConnectionKey key;
        QSslSocket* socket = nullptr;
        double since = 0.0;
    };

    KeptConnections() {
        thread_.setObjectName("vl-https-kept");
        thread_.start();
        home_ = new QObject;
        home_->moveToThread(&thread_);
    }

    /// Under the lock. The sockets go on their own thread.
    void drop_expired() {
        const double now = monotonic();
        std::erase_if(idle_, [&](const Idle& idle) {
            if (now - idle.since < KEPT_IDLE_SEC) {
                return false;
            }
            idle.socket->deleteLater();
            return true;
        });
    }

    /// On the connections' thread: a socket closed or spoken to while idle is of no more use.
    /// One taken meanwhile is the taker's.
    void discard(QSslSocket* socket) {
        {
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.socket == socket; });
            if (it == idle_.end()) {
                return;
            }
            idle_.erase(it);
        }
        QObject::disconnect(socket, nullptr, home_, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    QThread thread_;
    QObject* home_ = nullptr;
    std::mutex mutex_;
    std::vector<Idle> idle_;
    bool closed_ = false;
};

/// One request over one socket, fresh or kept.
struct Attempt {
    HttpsResponse result;
    /// A kept connection ended before a byte of the answer: the server closed it while idle, so
    /// it never took the request, which may go again on a new connection.
    bool stale = false;
};

Attempt exchange_once(const HttpsRequest& request, const std::string& wire, std::unique_ptr<QSslSocket> socket,
                      bool kept, const QDeadlineTimer& deadline) {
    Attempt attempt;
    HttpsResponse& result = attempt.result;
    result.reused_connection = kept;
    QEventLoop loop;
    // Every connection below ends with this object, so a kept socket goes back without them.
    QObject scope;

    HttpResponseReader reader(request.max_body_bytes);
    bool sent = kept;
    bool received = false;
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
    const auto ended_early = [&] {
        if (kept && !received) {
            attempt.stale = true;
            finish(HttpsFailure::Connect, "the kept connection was closed by the server");
            return true;
        }
        return false;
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
    const auto feed = [&](const QByteArray& bytes) {
        if (!bytes.isEmpty()) {
            received = true;
            take_state(reader.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        }
    };

    QSslSocket* s = socket.get();
    QObject::connect(s, &QSslSocket::encrypted, &scope, [&] {
        s->write(wire.data(), static_cast<qint64>(wire.size()));
        sent = true;
    });
    QObject::connect(s, &QSslSocket::readyRead, &scope, [&] { feed(s->readAll()); });
    QObject::connect(s, &QSslSocket::sslErrors, &scope, [&](const QList<QSslError>& errors) {
        for (const auto& e : errors) {
            tls_errors += (tls_errors.empty() ? "" : "; ") + to_std(e.errorString());
        }
    });
    QObject::connect(s, &QSslSocket::errorOccurred, &scope, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && sent) {
            feed(s->readAll());
            if (finished || ended_early()) {
                return;
            }
            take_state(reader.close());
            return;
        }
        if ((error == QAbstractSocket::NetworkError) && ended_early()) {
            return;
        }
        std::string text = to_std(s->errorString());
        if (!tls_errors.empty()) {
            text += " (" + tls_errors + ")";
        }
        finish(sent ? HttpsFailure::BadAnswer : HttpsFailure::Connect, text);
    });
    QObject::connect(s, &QSslSocket::disconnected, &scope, [&] {
        if (finished || ended_early()) {
            return;
        }
        if (sent) {
            take_state(reader.close());
        } else {
            finish(HttpsFailure::Connect, "the connection ended before the request was sent");
        }
    });

    QTimer deadline_timer;
    deadline_timer.setSingleShot(true);
    QObject::connect(&deadline_timer, &QTimer::timeout, &scope, [&] {
        finish(sent ? HttpsFailure::ReadTimeout : HttpsFailure::ConnectTimeout,
               fmt::format("timed out after {:.1f} s", request.timeout_sec));
    });
    QTimer stop_watch;
    QObject::connect(&stop_watch, &QTimer::timeout, &scope, [&] {
        if (shutdown_requested()) {
            finish(HttpsFailure::Stopped, "the program is stopping");
        }
    });

    deadline_timer.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    stop_watch.start(100);
    if (kept) {
        s->write(wire.data(), static_cast<qint64>(wire.size()));
    } else {
        s->connectToHostEncrypted(QString::fromStdString(request.host), request.port);
    }
    if (!finished) {
        loop.exec();
    }
    const bool keep = request.keep_alive && result.answered() && reader.keeps_connection() &&
                      s->state() == QAbstractSocket::ConnectedState && s->bytesAvailable() == 0 &&
                      s->bytesToWrite() == 0;
    if (keep) {
        QObject::disconnect(s, nullptr, &scope, nullptr);
        KeptConnections::instance().give(key_of(request), std::move(socket));
    } else {
        s->abort();
    }
    return attempt;
}

std::unique_ptr<QSslSocket> fresh_socket(const HttpsRequest& request) {
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!request.extra_ca.isEmpty()) {
        config.setCaCertificates(system_roots() + request.extra_ca);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    socket->setSslConfiguration(config);
    return socket;
}

}  // namespace

// --- Exchange ---------------------------------------------------------------------------------

void prepare_https_thread() {
    const QEventLoop loop;  // makes the thread's event dispatcher, which lives as long as the thread
}

void close_kept_https_connections() {
    KeptConnections::instance().close();
}

std::size_t kept_https_connection_count() {
    return KeptConnections::instance().count();
}

HttpsResponse https_exchange(const HttpsRequest& request) {
    if (!QSslSocket::supportsSsl()) {
        HttpsResponse result;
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
    // HTTP/1.1 keeps the connection unless told otherwise.
    wire += request.keep_alive ? "\r\n" : "Connection: close\r\n\r\n";
    wire += request.body;

    const QDeadlineTimer deadline(static_cast<qint64>(request.timeout_sec * 1000.0));
    if (request.keep_alive) {
        if (std::unique_ptr<QSslSocket> kept = KeptConnections::instance().take(key_of(request))) {
            Attempt attempt = exchange_once(request, wire, std::move(kept), true, deadline);
            if (!attempt.stale || deadline.hasExpired()) {
                return attempt.result;
            }
        }
    }
    return exchange_once(request, wire, fresh_socket(request), false, deadline).result;
}

}  // namespace vl
