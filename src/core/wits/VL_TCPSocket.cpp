/*
 * Holds what the two loopback servers share: idle bookkeeping, status lines, input splitting,
 * thread start-up and the Qt socket wrappers. A connection enters its counter in G_WebCLI_TimeOut
 * when built, refills it on traffic and erases it when destroyed; the ticks come from outside, and
 * it is the owner of the connection that acts on a counter that has run out. Each poller registers
 * its thread's dispatcher in a mutex-guarded list, which `wake_tcp_servers` walks to cut the waits
 * short. Sockets and their signals are served inside `TcpPoller::wait`, so a server has to keep
 * calling it between passes.
 */
#include "core/wits/VL_TCPSocket.h"

#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "core/wits/VL_TCPConnection.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace vl {

// --- Idle counters ---------------------------------------------------------------------------

std::int64_t idle_timeout_reload() {
    const std::int64_t reload = G_WebCLI_TimeOutReload.get();
    // A reload of 0 would start every counter as already expired, and port 8888 would drop each
    // client on its first pass.
    return reload > 0 ? reload : 120;
}

// Counters may go below zero: an entry stays until its connection is destroyed, so readers test
// for `<= 0`, not for zero.
void tick_idle_counters() {
    G_WebCLI_TimeOut.with([](std::map<TcpClientId, std::int64_t>& counters) {
        for (auto& [id, left] : counters) {
            --left;
        }
    });
}

// --- Port-8888 status ------------------------------------------------------------------------

namespace {

// The order of the tests matters. With a reload of 120, 117 and up reads as streaming, 31 to 116
// as connected and 1 to 30 as idle with its countdown. With a reload of 20, 17 and up is streaming
// and everything below goes straight to idle. A removed counter counts as 0.
std::string client_state(std::optional<std::int64_t> idle_left, std::int64_t reload) {
    const std::int64_t left = idle_left.value_or(0);
    if (left <= 0) {
        return "closing (timeout)";
    }
    // Traffic refills the counter, so this means bytes moved within about the last three ticks; a
    // client that has just connected matches too.
    if (left >= reload - 3) {
        return "streaming WITS";
    }
    if (left > 30) {
        return "connected";
    }
    return fmt::format("idle, closes in {}s", left);
}

}  // namespace

Tcp8888Status tcp8888_status(bool listening, std::uint16_t port, const std::vector<Tcp8888ClientView>& clients,
                             std::int64_t reload) {
    Tcp8888Status status;
    if (!listening) {
        status.lines[0] = fmt::format("Port {} restarting...", port);
        return status;
    }
    // One heading and five clients fill the six-element arrays; a larger value would index past
    // their end.
    constexpr size_t shown = 5;
    status.lines[0] = fmt::format("Port {} listening \u2014 {} connected{}", port, clients.size(),
                                  clients.size() > shown ? " (showing 5)" : "");
    if (clients.empty()) {
        status.lines[1] = "No clients connected";
    }
    for (size_t i = 0; i < std::min(shown, clients.size()); ++i) {
        status.lines[i + 1] = fmt::format("{} \u2014 {}", clients[i].peer, client_state(clients[i].idle_left, reload));
        status.peers[i + 1] = clients[i].peer;
    }
    return status;
}

// --- Port-7777 input -------------------------------------------------------------------------

std::vector<std::string> split_tcp_input_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Without a line end, find_first_of gives npos, which the min turns into the end of the
        // text. "a\r\nb" yields "a", an empty piece between CR and LF that is dropped, and "b".
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = trim(text.substr(start, end - start));
        if (!line.empty()) {
            lines.emplace_back(line);
        }
        start = end + 1;
    }
    return lines;
}

ThreadHandle start_web_cli_server(WebCliHooks hooks, std::uint16_t port) {
    return start_thread(fmt::format("vl-tcp-cli-{}", port),
                        [hooks = std::move(hooks), port] { vl_tcp_cli_socket(port, hooks); });
}

ThreadHandle start_edr_wits_server(std::uint16_t port) {
    return start_thread(fmt::format("vl-tcp-edr-wits-{}", port), [port] { vl_tcp_edr_wits_socket(port); });
}

// --- Socket layer ------------------------------------------------------------------------------

namespace detail {

namespace {

/// Qt reads ahead into its own buffer; a small one leaves a flooding client's bytes in its socket.
constexpr qint64 kReadBufferBytes = 8192;
/// Bytes handed to Qt and not yet sent past which a client takes no more.
constexpr qint64 kWriteHighWaterBytes = qint64{64} * 1024;

// Shared by both servers because their counters live in one map; atomic because connections are
// made on two threads.
std::atomic<TcpClientId> g_next_client_id{1};

/// The dispatchers of the running servers' threads, for `wake_tcp_servers`; a poller leaves the
/// list before its dispatcher can go.
std::mutex g_pollers_mutex;
std::vector<QAbstractEventDispatcher*> g_poller_dispatchers;

}  // namespace

// `events_` is declared before `dispatcher_` and so is built first: constructing a QEventLoop
// creates the thread's dispatcher if it has none, and `instance()` would otherwise return null.
TcpPoller::TcpPoller() : dispatcher_(QAbstractEventDispatcher::instance()) {
    limit_.setSingleShot(true);
    const std::lock_guard lock(g_pollers_mutex);
    g_poller_dispatchers.push_back(dispatcher_);
}

// This body runs before the members are destroyed, and taking the mutex lets a wake already
// walking the list finish first.
TcpPoller::~TcpPoller() {
    const std::lock_guard lock(g_pollers_mutex);
    std::erase(g_poller_dispatchers, dispatcher_);
}

void TcpPoller::wait(std::chrono::milliseconds most) {
    if (most.count() <= 0) {
        events_.processEvents(QEventLoop::AllEvents);
        return;
    }
    // The limit is an event of its own, so the wait ends by then at the latest.
    limit_.start(most);
    events_.processEvents(QEventLoop::WaitForMoreEvents);
    // A limit left running would fire during a later wait and end it early.
    limit_.stop();
}

bool TcpListener::listen(std::uint16_t port, std::string& error) {
    close();
    server_ = std::make_unique<QTcpServer>();
    server_->setListenBacklogSize(10);
    // Only records the failure; `listening()` then turns false and the server loop binds again.
    // The lambda holds `this`, so the listener must not move while it listens.
    QObject::connect(server_.get(), &QTcpServer::acceptError, server_.get(), [this] { failed_ = true; });
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        error = server_->errorString().toStdString();
        server_.reset();
        return false;
    }
    return true;
}

void TcpListener::close() {
    server_.reset();
    failed_ = false;
}

std::unique_ptr<QTcpSocket> TcpListener::accept() {
    if (!server_ || !server_->hasPendingConnections()) {
        return nullptr;
    }
    std::unique_ptr<QTcpSocket> socket(server_->nextPendingConnection());
    if (socket) {
        // As a child of the QTcpServer the socket would be deleted along with it, leaving the
        // unique_ptr to delete it again.
        socket->setParent(nullptr);  // owned here, not by the listener
    }
    return socket;
}

// The peer text is built once, because Qt clears the peer address on disconnect and the text must
// stay the same as a key until the connection is forgotten.
TcpConnection::TcpConnection(std::unique_ptr<QTcpSocket> socket)
    : socket_(std::move(socket)), id_(g_next_client_id.fetch_add(1)) {
    const QHostAddress address = socket_->peerAddress();
    peer_ = address.isNull() ? std::string("unknown")
                             : fmt::format("{}:{}", address.toString().toStdString(), socket_->peerPort());
    socket_->setReadBufferSize(kReadBufferBytes);
    // Counts bytes that have left Qt's buffer, not bytes queued, so output piling up for a client
    // that has stopped reading does not keep it alive.
    QObject::connect(socket_.get(), &QTcpSocket::bytesWritten, socket_.get(), [this](qint64 bytes) {
        if (bytes > 0) {
            reset_idle();
        }
    });
    reset_idle();
}

TcpConnection::~TcpConnection() {
    G_WebCLI_TimeOut.with([&](std::map<TcpClientId, std::int64_t>& counters) { counters.erase(id_); });
    // `abort` closes at once and discards whatever Qt has not sent yet.
    socket_->abort();
}

void TcpConnection::reset_idle() const {
    // Read before the counters are locked, so the two locks are never nested.
    const std::int64_t reload = idle_timeout_reload();
    G_WebCLI_TimeOut.with([&](std::map<TcpClientId, std::int64_t>& counters) { counters[id_] = reload; });
}

std::string TcpConnection::receive(size_t max) {
    const QByteArray data = socket_->read(static_cast<qint64>(max));
    if (!data.isEmpty()) {
        reset_idle();
    }
    return data.toStdString();
}

size_t TcpConnection::send_room() const {
    if (!open()) {
        return 0;
    }
    // With 60000 bytes queued, 5536 more fit. The max keeps an overfull queue from becoming a huge
    // unsigned number; `send` does not check the limit itself.
    return static_cast<size_t>(std::max<qint64>(0, kWriteHighWaterBytes - socket_->bytesToWrite()));
}

void TcpConnection::send(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_->flush();  // as much as the socket takes now; the rest goes on later polls
}

bool TcpConnection::open() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

bool TcpConnection::finished() const {
    return !open() && socket_->bytesAvailable() == 0;
}

bool TcpConnection::failed() const {
    const auto error = socket_->error();
    // UnknownSocketError is the value a QAbstractSocket starts with, so here it means that no
    // error has been set.
    return error != QAbstractSocket::UnknownSocketError && error != QAbstractSocket::RemoteHostClosedError;
}

std::optional<std::int64_t> TcpConnection::idle_left() const {
    return G_WebCLI_TimeOut.with([&](const std::map<TcpClientId, std::int64_t>& counters) {
        const auto it = counters.find(id_);
        return it == counters.end() ? std::nullopt : std::optional(it->second);
    });
}

std::string drop_invalid_utf8(std::string_view text) {
    // Each byte that is not UTF-8 comes back as U+FFFD; what the client sent as U+FFFD goes too.
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string repaired = repair_utf8(text);
    // The search resumes at the erased position, so adjacent replacement characters are all found.
    for (size_t at = repaired.find(replacement); at != std::string::npos; at = repaired.find(replacement, at)) {
        repaired.erase(at, replacement.size());
    }
    return repaired;
}

void append_newest_chars(std::string& text, std::string_view more, size_t max_chars) {
    text.append(more);
    if (text.size() <= max_chars) {
        return;  // no more characters than bytes
    }
    size_t chars = 0;
    // Walks back counting only bytes that start a character, so the cut never splits one. For
    // "aéb" with a maximum of 2, 'b' counts 1, the second byte of 'é' is skipped, its first byte
    // counts 2, and "éb" remains. `max_chars` must be at least 1.
    for (size_t i = text.size(); i-- > 0;) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars == max_chars) {
            text.erase(0, i);
            return;
        }
    }
}

}  // namespace detail

void wake_tcp_servers() {
    // Held across the loop so that no poller can leave, and take its dispatcher with it, during a
    // `wakeUp`.
    const std::lock_guard lock(detail::g_pollers_mutex);
    for (QAbstractEventDispatcher* dispatcher : detail::g_poller_dispatchers) {
        dispatcher->wakeUp();
    }
}

}  // namespace vl
