#pragma once
// The socket layer under both local servers: a loopback listener and client connections, used
// from one thread in passes without an event loop. Qt's sockets need an event dispatcher in
// their thread; `TcpPoller` provides it and, between passes, waits for socket work or a wake.
//
// Only the server thread that made these objects may touch them.

#include "core/wits/VL_TCPSocket.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QAbstractEventDispatcher;

namespace vl::detail {

/// How long a server waits between passes when nothing wakes it: the longest a stop or a client's
/// idle time running out goes unseen.
inline constexpr std::chrono::milliseconds kLongestWaitBetweenPasses{100};

/// The event dispatcher of the calling thread. Make one before any socket and keep it while they live.
class TcpPoller {
public:
    TcpPoller();
    ~TcpPoller();
    TcpPoller(const TcpPoller&) = delete;
    TcpPoller& operator=(const TcpPoller&) = delete;

    /// Runs the pending socket work (accepts, reads, writes, closes). With none pending, waits up
    /// to `most` for some: traffic on any of this thread's sockets or `wake_tcp_servers` ends the
    /// wait at once. Zero never waits.
    void wait(std::chrono::milliseconds most);

private:
    QEventLoop events_;
    QTimer limit_;
    QAbstractEventDispatcher* dispatcher_;
};

/// A listening socket on 127.0.0.1.
class TcpListener {
public:
    /// Binds and listens (backlog 10). False with `error` set when the port cannot be had.
    bool listen(std::uint16_t port, std::string& error);
    void close();
    /// False once the listening socket has failed or been closed.
    bool listening() const { return server_ && server_->isListening() && !failed_; }
    std::uint16_t port() const { return server_ ? server_->serverPort() : 0; }
    /// The next accepted connection, or nullptr when none is waiting.
    std::unique_ptr<QTcpSocket> accept();

private:
    std::unique_ptr<QTcpServer> server_;
    bool failed_ = false;
};

/// One client connection with its idle counter in G_WebCLI_TimeOut (set on connect, reset on
/// traffic either way, removed on destruction, which also closes the socket).
class TcpConnection {
public:
    explicit TcpConnection(std::unique_ptr<QTcpSocket> socket);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    TcpClientId id() const { return id_; }
    /// "host:port" of the client, or "unknown".
    const std::string& peer() const { return peer_; }

    /// Up to `max` received bytes (empty when none have arrived). Resets the idle counter.
    std::string receive(size_t max);
    /// How many bytes `send` takes now: a client that does not read stops taking any.
    size_t send_room() const;
    /// Hands bytes to the socket; the idle counter is reset once they have gone out.
    void send(std::string_view bytes);

    /// Received bytes are waiting to be read.
    bool has_unread() const { return socket_->bytesAvailable() > 0; }
    /// Still connected.
    bool open() const;
    /// Closed by the peer or failed, and nothing received is left unread: time to let it go.
    bool finished() const;
    /// Closed because of an error rather than by the peer.
    bool failed() const;
    /// The idle counter, or nothing when it has been removed.
    std::optional<std::int64_t> idle_left() const;

private:
    void reset_idle() const;
    std::unique_ptr<QTcpSocket> socket_;
    TcpClientId id_;
    std::string peer_;
};

/// Bytes of `text` that are valid UTF-8; everything else dropped.
std::string drop_invalid_utf8(std::string_view text);

/// Appends `more` to `text` and keeps only its newest `max_chars` characters.
void append_newest_chars(std::string& text, std::string_view more, size_t max_chars);

}  // namespace vl::detail
