/*
 * Runs an HTTPS server on the loopback address that records posted forms, serves signed files and
 * can be told to misbehave. start() makes the keys and certificates and creates a Server in a
 * thread of its own; a request then passes from incomingConnection() through serve_if_complete()
 * to answer(), which replies according to the current behaviour. Posts, queued answers and
 * behaviour are shared with the caller's thread under one mutex, while work on sockets is handed
 * to the server's thread by in_thread(). start() must come before publish(), vanish() and
 * reappear().
 */
#include "standin/VL_StandIn.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <sodium.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace vl::standin {

namespace {

// Beyond this, record() drops the oldest post, so wait_for_posts() cannot reach a higher count.
constexpr std::size_t MAX_POSTS_KEPT = 100000;
// 4 << 20 is 4,194,304 bytes. It bounds what one connection may pile up in its buffer, headers
// included, before it is aborted.
constexpr std::size_t MAX_REQUEST_BYTES = 4 << 20;
/// More than a client should take; sent without a length, so it runs to the end of the connection.
constexpr std::size_t BABBLE_BYTES = 2 << 20;

std::string to_hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

void run_openssl(const QStringList& arguments, const QString& folder) {
#ifdef Q_OS_UNIX
    // A plain fork: children that share our memory until they run the program (QProcess,
    // posix_spawn) are more than the thread checker of the sanitized test builds can follow.
    std::vector<std::string> args{"openssl"};
    for (const auto& a : arguments) {
        args.push_back(a.toStdString());
    }
    // Strings and pointers are prepared before the fork, because the child of a process with
    // several threads should not allocate: another thread may have held the allocator's lock. argv
    // points into args, so args must not change from here on.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string dir = folder.toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        // With its input on /dev/null, openssl cannot wait for someone to type. Its messages are
        // lost too, so the exception names the arguments instead.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // If chdir or exec fails, the child leaves through _exit(127), which skips the exit
        // handlers and buffered output inherited from the parent. The parent takes 127 as a
        // failure.
        if (::chdir(dir.c_str()) == 0) {
            ::execvp("openssl", argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed (is the openssl program installed?)");
    }
#else
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", arguments);
    // A program that does not start, runs longer than 30 seconds, crashes or returns non-zero ends
    // in the same exception, with its merged output in the message.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed: " + process.readAll().toStdString() + process.errorString().toStdString());
    }
#endif
}

/// Takes the authority and the server's certificate and key from a folder where they were made
/// beforehand, for a system without the `openssl` program (the Windows build's tests, whose runner
/// makes them on the build machine). The authority's own key is not needed and not copied.
void copy_ready_certificates(const QString& from, const QString& folder) {
    for (const char* name : {"ca.pem", "server.pem", "server.key"}) {
        const QString source = from + '/' + name;
        // QFile::copy() does not overwrite, so the folder must not hold these names yet.
        if (!QFile::copy(source, folder + '/' + name)) {
            throw std::runtime_error("the ready-made certificate " + source.toStdString() + " cannot be copied");
        }
    }
}

// Content-Length tells the client where the body ends, which a kept connection needs because no
// close marks it. Without `keep`, the header announces the close that send() then carries out.
QByteArray http_answer(int status, std::string_view reason, const QByteArray& body, bool keep = false) {
    QByteArray out =
        QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' +
        QByteArray(reason.data(), static_cast<qsizetype>(reason.size())) +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
        (keep ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    return out + body;
}

}  // namespace

// Gives no verdict for a record type without a checksum and false for a malformed record. The sum
// stands between the last two commas: in "*,86," the text before it is "*,", which adds up to 42 +
// 44 = 86, so the record passes.
std::optional<bool> check_record_checksum(std::string_view record) {
    const bool has_checksum = record.starts_with("*,") || record.starts_with("$$,") || record.starts_with("^,") ||
                              record.starts_with("@,") || record.starts_with("!,");
    if (!has_checksum) {
        return std::nullopt;
    }
    if (record.size() < 3 || record.back() != ',') {
        return false;
    }
    const std::string_view body = record.substr(0, record.size() - 1);
    const auto cut = body.rfind(',');
    if (cut == std::string_view::npos) {
        return false;
    }
    const std::string_view sum_text = body.substr(cut + 1);
    // Three digits at most keep stoi() within range, and the digit test keeps it from throwing.
    // Leading zeros pass; values from 256 to 999 cannot match a remainder of 256.
    if (sum_text.empty() || sum_text.size() > 3 ||
        !std::all_of(sum_text.begin(), sum_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    unsigned sum = 0;
    // Adds up Unicode code points, not bytes: "é" counts 233, whereas its UTF-8 bytes would give
    // 195 + 169 = 364, which is 108 modulo 256.
    for (const char32_t c : QString::fromUtf8(body.data(), static_cast<qsizetype>(cut) + 1).toStdU32String()) {
        sum += static_cast<unsigned>(c);
    }
    return std::stoi(std::string(sum_text)) == static_cast<int>(sum % 256);
}

// Keeps the pairs in order, duplicates included. "a=1&b" gives ("a", "1") and ("b", "").
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto decode = [](std::string_view text) {
        QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
        // Must come before the percent decoding; the other way round, a real plus sent as %2B
        // would turn into a space as well.
        bytes.replace('+', ' ');
        return QByteArray::fromPercentEncoding(bytes).toStdString();
    };
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        out.emplace_back(decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    }
    return out;
}

// --- Server -----------------------------------------------------------------------------------

class Server;

// State that the caller's thread and the server's thread share. The mutex guards posts, answers
// and behaviour. Certificates, signing keys, port and on_post are set in start() and read
// afterwards without a lock.
struct StandIn::Impl {
    QTemporaryDir folder;
    QThread thread;
    QObject* context = nullptr;  // lives in `thread`
    Server* server = nullptr;    // lives in `thread`
    QSslCertificate certificate;
    QList<QSslCertificate> chain;
    QSslKey key;
    std::uint16_t port = 0;
    unsigned char sign_public[crypto_sign_PUBLICKEYBYTES]{};
    unsigned char sign_secret[crypto_sign_SECRETKEYBYTES]{};

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::deque<ReceivedPost> posts;
    std::deque<std::string> answers;
    Behaviour behaviour = Behaviour::Normal;
    std::function<void(const ReceivedPost&)> on_post;
    std::atomic<std::size_t> connections{0};

    template <class F>
    void in_thread(F&& fn) {
        // Waits until fn has run, so fn may capture the caller's locals by reference. Called from
        // the server's own thread it would wait for itself, so an on_post handler must not call
        // stop(), vanish(), reappear() or drop_connections().
        QMetaObject::invokeMethod(context, std::forward<F>(fn), Qt::BlockingQueuedConnection);
    }

    Behaviour current_behaviour() {
        std::lock_guard lock(mutex);
        return behaviour;
    }

    std::string next_answer() {
        std::lock_guard lock(mutex);
        // An empty queue is no error: in normal behaviour the post gets status 200 with an empty
        // body.
        if (answers.empty()) {
            return {};
        }
        std::string a = std::move(answers.front());
        answers.pop_front();
        return a;
    }

    void record(const ReceivedPost& post) {
        {
            // The lock ends with this block, before on_post runs, because a handler may call
            // posts(), queue_answer() or set_behaviour(), which take the same non-recursive mutex.
            std::lock_guard lock(mutex);
            posts.push_back(post);
            if (posts.size() > MAX_POSTS_KEPT) {
                posts.pop_front();
            }
        }
        arrived.notify_all();
        // Runs in the server's thread and ahead of the reply, so an answer queued by the handler
        // can still serve this post.
        if (on_post) {
            on_post(post);
        }
    }
};

class Server final : public QTcpServer {
public:
    explicit Server(StandIn::Impl& impl) : impl_(impl) {}

    void drop_connections() {
        for (const auto& socket : sockets_) {
            if (socket) {
                // abort() closes at once and discards unsent data. deleteLater() leaves the
                // deletion to the event loop, so that a socket is not destroyed in the middle of
                // its own signals.
                socket->abort();
                socket->deleteLater();
            }
        }
        sockets_.clear();
    }

protected:
    // Overridden to wrap the descriptor in a TLS socket, where QTcpServer would make a plain one.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        sockets_.emplace_back(socket);
        // Counted before the TLS handshake, so connections that fail it or are left silent count
        // as well.
        ++impl_.connections;
        // Clears out sockets that have been deleted, so that the list does not grow with each
        // connection of a long run.
        std::erase_if(sockets_, [](const QPointer<QSslSocket>& s) { return s.isNull(); });
        // One buffer per connection, kept alive by the lambda below, because a request may arrive
        // spread over several readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (static_cast<std::size_t>(buffer->size()) > MAX_REQUEST_BYTES) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            serve_if_complete(socket, *buffer);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::errorOccurred, socket,
                [socket](QAbstractSocket::SocketError) { socket->deleteLater(); });
        // Read once per connection: one accepted while Silent gets no handshake even if the
        // behaviour changes later.
        if (impl_.current_behaviour() == Behaviour::Silent) {
            return;  // the client's handshake never gets an answer
        }
        // The authority goes with the server's certificate: Wine's schannel (the Windows build
        // under test) trusts a private authority only when the server sends it in its chain.
        socket->setLocalCertificateChain(impl_.chain);
        socket->setPrivateKey(impl_.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }

private:
    // Called whenever data arrives, and does nothing until a whole request is there. keep_ is
    // shared by the connections, which works because a request is parsed and answered in one go on
    // a single thread.
    void serve_if_complete(QSslSocket* socket, QByteArray& buffer) {
        const auto head_end = buffer.indexOf("\r\n\r\n");
        if (head_end < 0) {
            return;
        }
        const QByteArray head = buffer.left(head_end);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-length:")) {
                length = l.mid(15).trimmed().toLongLong();
            }
        }
        // Without a Content-Length the body counts as empty. With head_end at 100 and a length of
        // 20, the request is complete at 124 bytes.
        if (buffer.size() < head_end + 4 + length) {
            return;
        }
        const QByteArray body = buffer.mid(head_end + 4, length);
        const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
        // head and body are copies, so the request can be cut off here. The next one on a kept
        // connection then starts at the front of the buffer.
        buffer.remove(0, head_end + 4 + length);
        // An HTTP/1.1 client keeps the connection for its next request unless it asks otherwise.
        keep_ = request_line.value(2) == "HTTP/1.1" && !head.toLower().contains("\nconnection: close");
        // value() gives an empty array for a missing part, so a broken request line ends in the
        // 404 below.
        const QByteArray method = request_line.value(0);
        const QByteArray path = request_line.value(1);

        if (method == "POST" && path == "/Zizuve/collect.x") {
            ReceivedPost post;
            for (const auto& [name, value] : parse_form(std::string_view(body.constData(), body.size()))) {
                if (name == "key") {
                    post.key = value;
                } else if (name == "SerialNum") {
                    post.serial = value;
                }
            }
            post.checksum_ok = check_record_checksum(post.key);
            impl_.record(post);
            // next_answer() is wrapped in a lambda so that it runs when a body is really sent: a
            // refused or stalled post leaves the queue as it was.
            answer(socket, [this] { return QByteArray::fromStdString(impl_.next_answer()); });
        } else if (method == "GET" && path.startsWith("/public/")) {
            // 8 is the length of "/public/". Decoding comes first, so that an encoded slash (%2F)
            // meets the name tests below.
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(8)));
            QFile file(impl_.folder.filePath("public/" + name));
            if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.') ||
                !file.open(QIODevice::ReadOnly)) {
                send(socket, http_answer(404, "Not Found", "not published"));
                return;
            }
            QByteArray bytes = file.readAll();
            answer(socket, [bytes] { return bytes; });
        } else {
            send(socket, http_answer(404, "Not Found", "no such endpoint"));
        }
    }

    template <class Body>
    void answer(QSslSocket* socket, Body&& body) {
        switch (impl_.current_behaviour()) {
            case Behaviour::Normal:
            // Reached when Silent was set after the connection had begun its handshake; such a
            // connection is still served.
            case Behaviour::Silent:
                send(socket, http_answer(200, "OK", body(), keep_), keep_);
                return;
            case Behaviour::Stall:
                return;  // the connection stays open, unanswered
            case Behaviour::Refuse:
                send(socket, http_answer(503, "Service Unavailable", "refused"));
                return;
            case Behaviour::BabbleHuge:
                send(socket, QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") +
                                 QByteArray(static_cast<qsizetype>(BABBLE_BYTES), 'A'));
                return;
            case Behaviour::BabbleMalformed:
                send(socket, QByteArray("\x16\x03 this is no HTTP \xff\xfe\r\n\r\nMANUALTYPED:VER\r\n"));
                return;
        }
    }

    void send(QSslSocket* socket, const QByteArray& bytes, bool keep = false) {
        socket->write(bytes);
        if (!keep) {
            // Unlike abort(), this lets the pending bytes go out before the connection closes, so
            // the reply is not cut short.
            socket->disconnectFromHost();
        }
    }

    StandIn::Impl& impl_;
    // The Server owns the sockets as their parent. These pointers turn null when a socket deletes
    // itself after a disconnect or an error.
    std::vector<QPointer<QSslSocket>> sockets_;
    /// The request being answered leaves its connection open.
    bool keep_ = false;
};

// --- StandIn ----------------------------------------------------------------------------------

StandIn::StandIn() : impl_(std::make_unique<Impl>()) {}

StandIn::~StandIn() {
    // The thread has to end before impl_ is freed: the Server refers to it, and a QThread must not
    // be destroyed while it runs.
    stop();
}

// Port 0 lets the system pick a free port, which port() then reports. Each failed step throws.
void StandIn::start(std::uint16_t port) {
    if (!impl_->folder.isValid()) {
        throw std::runtime_error("no temporary folder for the stand-in's certificates");
    }
    // Needed before the key pair is made. A return of 1 means that the library was already
    // initialised, so just a negative value is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot start");
    }
    crypto_sign_keypair(impl_->sign_public, impl_->sign_secret);
    // Copied before the thread starts, so a handler set on this object later has no effect until
    // the next start().
    impl_->on_post = on_post;

    // A certificate authority and a server certificate it signs, made fresh for this run.
    const QString dir = impl_->folder.path();
    {
        // The enclosing block closes the file, and so flushes it, before openssl reads it.
        QFile ext(dir + "/server.ext");
        if (!ext.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write the certificate extensions");
        }
        ext.write(
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    }
    if (const QString ready = qEnvironmentVariable("VL_STANDIN_CERTS"); !ready.isEmpty()) {
        copy_ready_certificates(ready, dir);
    } else {
        // -nodes leaves the keys unencrypted, since no one can enter a passphrase. The key type
        // must agree with QSsl::Ec, used to load the key below; this holds for ready-made keys
        // too.
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // Three steps, each needing files from the ones before: a self-signed authority, the
        // server's key and request, and the authority's signature on that request.
        run_openssl(QStringList{"req", "-x509"} + ec +
                        QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "7", "-subj",
                                    "/CN=Vesperline stand-in CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                    dir);
        run_openssl(QStringList{"req"} + ec +
                        QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
                    dir);
        run_openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.pem", "-days", "7", "-extfile", "server.ext"},
                    dir);
    }
    QFile cert_file(dir + "/server.pem");
    QFile key_file(dir + "/server.key");
    if (!cert_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the stand-in's certificate files cannot be read");
    }
    impl_->certificate = QSslCertificate(&cert_file, QSsl::Pem);
    // The server's own certificate must come first in the chain, followed by its issuer.
    impl_->chain = {impl_->certificate};
    impl_->chain += QSslCertificate::fromPath(dir + "/ca.pem", QSsl::Pem);
    impl_->key = QSslKey(&key_file, QSsl::Ec, QSsl::Pem);
    // Qt reports a PEM it cannot read as a null object, so the failure is caught here and not at
    // the first handshake.
    if (impl_->certificate.isNull() || impl_->key.isNull()) {
        throw std::runtime_error("the stand-in's certificate or key does not load");
    }

    impl_->thread.setObjectName("vl-standin");
    impl_->context = new QObject;
    impl_->context->moveToThread(&impl_->thread);
    impl_->thread.start();
    bool listening = false;
    QString error;
    impl_->in_thread([&] {
        // Created inside the thread so that the server and its sockets belong to it and receive
        // their events there.
        impl_->server = new Server(*impl_);
        listening = impl_->server->listen(QHostAddress::LocalHost, port);
        error = impl_->server->errorString();
        impl_->port = impl_->server->serverPort();
    });
    if (!listening) {
        // The thread is already running, so it must be taken down before the exception leaves.
        stop();
        throw std::runtime_error("the stand-in cannot listen: " + error.toStdString());
    }
}

// Returns at once when the thread is not running, so the destructor may call it again after an
// explicit stop.
void StandIn::stop() {
    if (!impl_->thread.isRunning()) {
        return;
    }
    impl_->in_thread([&] {
        impl_->server->close();
        impl_->server->drop_connections();
        // Server and context are deleted in the thread they belong to. quit() then ends its event
        // loop, and wait() holds the caller until the thread has finished.
        delete impl_->server;
        impl_->server = nullptr;
        delete impl_->context;
        impl_->context = nullptr;
        QThread::currentThread()->quit();
    });
    impl_->thread.wait();
}

// Removes the whole folder, ca.pem and published files included. Handshakes go on working from the
// certificate and key in memory, but a GET for a file published before then ends in 404.
void StandIn::remove_certificates() {
    impl_->folder.remove();
}

std::uint16_t StandIn::port() const {
    return impl_->port;
}

std::string StandIn::host() const {
    return "127.0.0.1:" + std::to_string(impl_->port);
}

std::filesystem::path StandIn::ca_certificate_path() const {
    return std::filesystem::path(impl_->folder.path().toStdString()) / "ca.pem";
}

// 32 bytes give 64 digits. Each start() makes a new pair, so read the key after it.
std::string StandIn::publisher_key_hex() const {
    return to_hex(impl_->sign_public, sizeof impl_->sign_public);
}

// Takes effect at the next connection or answer; a request already left stalled is not answered
// later.
void StandIn::set_behaviour(Behaviour behaviour) {
    std::lock_guard lock(impl_->mutex);
    impl_->behaviour = behaviour;
}

void StandIn::queue_answer(std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers.push_back(std::move(body));
}

// The thread and the stored port remain, so that reappear() can listen at the same address.
void StandIn::vanish() {
    impl_->in_thread([&] {
        impl_->server->close();
        impl_->server->drop_connections();
    });
}

void StandIn::drop_connections() {
    // The server goes on listening, so clients can connect again at once.
    impl_->in_thread([&] { impl_->server->drop_connections(); });
}

std::size_t StandIn::connections() const {
    // A running total of accepted connections, not the number open now.
    return impl_->connections.load();
}

void StandIn::reappear() {
    impl_->in_thread([&] { impl_->server->listen(QHostAddress::LocalHost, impl_->port); });
}

void StandIn::publish(const std::string& name, std::string_view bytes) {
    const QString dir = impl_->folder.path() + "/public";
    std::filesystem::create_directories(dir.toStdString());
    // The signature covers the name, a newline and the content, so it does not fit the same bytes
    // under another name. It is stored raw, 64 bytes, in a ".sig" file that clients fetch like any
    // published file.
    const std::string message = name + "\n" + std::string(bytes);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         impl_->sign_secret);
    QFile file(dir + "/" + QString::fromStdString(name));
    QFile sig(dir + "/" + QString::fromStdString(name) + ".sig");
    if (!file.open(QIODevice::WriteOnly) || !sig.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot publish " + name);
    }
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    sig.write(reinterpret_cast<const char*>(signature), sizeof signature);
}

std::vector<ReceivedPost> StandIn::posts() const {
    std::lock_guard lock(impl_->mutex);
    // A copy made under the lock, so posts that arrive later do not change what the caller holds.
    return {impl_->posts.begin(), impl_->posts.end()};
}

bool StandIn::wait_for_posts(std::size_t count, double timeout_sec) const {
    std::unique_lock lock(impl_->mutex);
    // Counts the posts kept so far, not those since the call, so it returns at once if there are
    // enough. The condition is tested again at each wake-up, and false means that the time ran
    // out.
    return impl_->arrived.wait_for(lock, std::chrono::duration<double>(timeout_sec),
                                   [&] { return impl_->posts.size() >= count; });
}

}  // namespace vl::standin
