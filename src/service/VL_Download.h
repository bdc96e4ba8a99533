#pragma once
// Files published by the Corvane service, and the proof that a download is one of them.
//
// Every GET goes through one fetch function, filled in by the app with the service's HTTPS client
// (tests give their own). Beside each published file NAME the service publishes NAME.sig: the
// 64-byte Ed25519 signature of the name, a line feed and the file's bytes, made with the maker's
// secret key. The name is signed so that one firmware cannot pass for the other. The public key
// is the setting `G_PublisherKey` (64 hexadecimal digits); without it no download is accepted.
//
// Threads: any thread. The fetch function is set before any thread starts.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr std::size_t PUBLISHER_KEY_BYTES = 32;
inline constexpr std::size_t PUBLISHER_SECRET_KEY_BYTES = 64;
inline constexpr std::size_t SIGNATURE_BYTES = 64;
inline constexpr std::string_view SIGNATURE_SUFFIX = ".sig";
/// Seconds allowed for fetching a signature.
inline constexpr double SIGNATURE_FETCH_TIMEOUT_SEC = 15.0;

// --- Fetching ---------------------------------------------------------------------------------

struct FetchRequest {
    /// "https://" + `G_CORVANE_HOST` + path, for messages.
    std::string url;
    /// The published path, beginning with "/".
    std::string path;
    double timeout_sec = 15.0;
    /// A body beyond this is a failure.
    std::size_t max_bytes = 1 << 20;
    /// "Vesperline/<version>".
    std::string user_agent;
};

struct FetchResult {
    /// False when no HTTP answer came (no host, connection, time-out, too large); `error` says why.
    bool answered = false;
    int status = 0;
    std::string body;
    std::string error;
};

/// GET of a published file; on the calling thread, within the request's time-out.
using FetchFn = std::function<FetchResult(const FetchRequest&)>;

/// Installs the fetch function (app start-up, tests). Empty: every fetch fails with "no HTTPS client".
void set_download_fetch(FetchFn fetch);

/// "https://" + `G_CORVANE_HOST` + path; empty while no host is set.
std::string published_url(std::string_view path);

/// "Vesperline/11.700".
std::string download_user_agent();

/// Fetches a published path through the installed function. Without a host, or without a
/// function, the result is not answered and says why.
FetchResult fetch_published(std::string_view path, double timeout_sec, std::size_t max_bytes);

// --- Signatures -------------------------------------------------------------------------------

enum class SignatureCheck {
    Valid,
    /// `G_PublisherKey` is empty.
    NoKey,
    /// `G_PublisherKey` is not 64 hexadecimal digits of a usable key.
    BadKey,
    /// The service published no NAME.sig, or not one of 64 bytes.
    NoSignature,
    /// The signature does not belong to these bytes under this name and key.
    BadSignature,
};

/// Words for the console and the log.
std::string_view signature_check_text(SignatureCheck check);

/// The 32 key bytes of 64 hexadecimal digits (either case, surrounding blanks allowed).
std::optional<std::array<unsigned char, PUBLISHER_KEY_BYTES>> parse_publisher_key(std::string_view hex);

/// Whether `G_PublisherKey` could prove a download: Valid, NoKey or BadKey.
SignatureCheck publisher_key_state();

/// What is signed: the name, a line feed, the bytes.
std::string signed_message(std::string_view name, std::string_view bytes);

/// Checks `signature` over `name` and `bytes` under the public key `key_hex`.
SignatureCheck check_signature(std::string_view name, std::string_view bytes, std::string_view signature,
                               std::string_view key_hex);

/// The published name of a path: its last component ("/public/TQ_PGM.BIN" gives "TQ_PGM.BIN").
std::string published_name(std::string_view path);

/// Fetches `path` + ".sig" and checks it over `bytes` under `G_PublisherKey`. The key is checked
/// first, so without one nothing is fetched. `signature` (when given) receives the signature.
SignatureCheck verify_download(std::string_view path, std::string_view bytes, std::string* signature = nullptr);

// --- Signing (the maker's provisioning program) ------------------------------------------------

struct PublisherKeyPair {
    /// 64 lower-case hexadecimal digits, the value of `G_PublisherKey`.
    std::string public_key_hex;
    /// 64 bytes; the caller wipes it.
    std::string secret_key;
};

PublisherKeyPair make_publisher_key_pair();

/// The 64-byte signature of `name` and `bytes` under a 64-byte secret key; throws
/// std::invalid_argument for a key of another length.
std::string sign_published_file(std::string_view name, std::string_view bytes, std::string_view secret_key);

/// Lower-case hexadecimal digits of bytes.
std::string to_hex(std::string_view bytes);

}  // namespace vl
