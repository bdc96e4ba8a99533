#pragma once
// The stand-in service: the remote service's side of the protocol, for tests and the demo. It
// listens with TLS on 127.0.0.1 with a certificate authority and a server certificate (for
// "localhost" and 127.0.0.1) made at start, takes form posts on "/Zizuve/collect.x", checks each
// record's checksum, records the posts, answers each with the next queued answer (commands) or an
// empty body, and serves published files (each with its signature NAME.sig) under "/public/".
//
// It can be told to misbehave: go silent (accept connections and never speak TLS), stall (take
// the request and never answer), refuse (answer 503), vanish (close its listening socket and
// every connection), or babble (a huge answer, or one that is no HTTP).
//
// Threads: the server runs on a thread of its own, `vl-standin`; every method is safe from any
// other thread. `on_post` runs on the server's thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::standin {

struct ReceivedPost {
    std::string key;
    std::string serial;
    /// The record's checksum matched (true) or not (false); nothing for records that carry none
    /// ("KeepAlive", `$`, `~`).
    std::optional<bool> checksum_ok;
};

enum class Behaviour { Normal, Silent, Stall, Refuse, BabbleHuge, BabbleMalformed };

/// The checksum verdict of one record, as the service checks it: records of kinds `*`, `$$`,
/// `^`, `@` and `!` end in ",<sum>," where the sum is the code points of everything up to and
/// including the comma before it, modulo 256.
std::optional<bool> check_record_checksum(std::string_view record);

/// The fields of an `application/x-www-form-urlencoded` body.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body);

class StandIn {
public:
    StandIn();
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    /// Makes the certificates (with the `openssl` program) and starts listening on 127.0.0.1 at
    /// `port` (0: a free one). Throws std::runtime_error when either fails. When the environment
    /// variable VL_STANDIN_CERTS names a folder, its `ca.pem`, `server.pem` and `server.key`
    /// (made beforehand, for a system without that program) are used instead.
    void start(std::uint16_t port = 0);
    /// Closes everything and ends the server thread.
    void stop();
    /// Deletes the folder of the certificates at once (the destructor does too): for a program
    /// that leaves with `std::_Exit`, once the authority has been copied where it is needed.
    void remove_certificates();

    std::uint16_t port() const;
    /// "127.0.0.1:<port>", as `G_CORVANE_HOST` takes it.
    std::string host() const;
    /// The certificate authority that signed the server's certificate (PEM).
    std::filesystem::path ca_certificate_path() const;
    /// Ed25519 public key of the published files' signatures, 64 hexadecimal digits.
    std::string publisher_key_hex() const;

    void set_behaviour(Behaviour behaviour);
    /// The answer body of a later post, in order; posts without a queued answer get an empty body.
    void queue_answer(std::string body);
    /// Closes the listening socket and drops every connection: connections are then refused.
    void vanish();
    /// Closes every open connection, as a server does with idle ones, and goes on listening.
    void drop_connections();
    /// Connections accepted so far (HTTP/1.1 clients keep theirs for more requests).
    std::size_t connections() const;
    /// Listens again on the same port after `vanish`.
    void reappear();

    /// Publishes `bytes` as /public/NAME, with NAME.sig: the signature of NAME, a line feed and
    /// the bytes.
    void publish(const std::string& name, std::string_view bytes);

    /// Every post received so far (the newest 100000).
    std::vector<ReceivedPost> posts() const;
    /// Waits until at least `count` posts have arrived; false after `timeout_sec`.
    bool wait_for_posts(std::size_t count, double timeout_sec) const;
    /// Called with each post as it arrives (set before `start`).
    std::function<void(const ReceivedPost&)> on_post;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vl::standin
