#include "service/VL_Download.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>
#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace vl {

namespace {

Guarded<FetchFn> g_fetch{FetchFn{}};

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::sodium_init() < 0) {
            throw std::runtime_error("the cryptography library could not be initialised");
        }
    });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

void set_download_fetch(FetchFn fetch) {
    g_fetch.set(std::move(fetch));
}

std::string published_url(std::string_view path) {
    const std::string host(trim(G_CORVANE_HOST.get()));
    if (host.empty()) {
        return {};
    }
    return "https://" + host + std::string(path);
}

std::string download_user_agent() {
    return fmt::format("Vesperline/{}", G_SoftwareVersion);
}

FetchResult fetch_published(std::string_view path, double timeout_sec, std::size_t max_bytes) {
    FetchRequest request{published_url(path), std::string(path), timeout_sec, max_bytes, download_user_agent()};
    if (request.url.empty()) {
        return FetchResult{false, 0, {}, "no service host is set (G_CORVANE_HOST)"};
    }
    const FetchFn fetch = g_fetch.get();
    if (!fetch) {
        return FetchResult{false, 0, {}, "no HTTPS client is installed"};
    }
    return fetch(request);
}

std::string_view signature_check_text(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Valid:
            return "signature valid";
        case SignatureCheck::NoKey:
            return "no publisher key is set (G_PublisherKey), so no download can be trusted";
        case SignatureCheck::BadKey:
            return "the publisher key G_PublisherKey is not 64 hexadecimal digits of an Ed25519 key";
        case SignatureCheck::NoSignature:
            return "the service published no signature for it";
        case SignatureCheck::BadSignature:
            return "its signature does not match the publisher key";
    }
    return "unknown signature state";
}

std::optional<std::array<unsigned char, PUBLISHER_KEY_BYTES>> parse_publisher_key(std::string_view hex) {
    hex = trim(hex);
    if (hex.size() != 2 * PUBLISHER_KEY_BYTES) {
        return std::nullopt;
    }
    std::array<unsigned char, PUBLISHER_KEY_BYTES> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

SignatureCheck publisher_key_state() {
    const std::string key = G_PublisherKey.get();
    if (trim(key).empty()) {
        return SignatureCheck::NoKey;
    }
    return parse_publisher_key(key) ? SignatureCheck::Valid : SignatureCheck::BadKey;
}

std::string signed_message(std::string_view name, std::string_view bytes) {
    std::string message;
    message.reserve(name.size() + 1 + bytes.size());
    message.append(name);
    message.push_back('\n');
    message.append(bytes);
    return message;
}

SignatureCheck check_signature(std::string_view name, std::string_view bytes, std::string_view signature,
                               std::string_view key_hex) {
    if (trim(key_hex).empty()) {
        return SignatureCheck::NoKey;
    }
    const auto key = parse_publisher_key(key_hex);
    if (!key) {
        return SignatureCheck::BadKey;
    }
    if (signature.size() != SIGNATURE_BYTES) {
        return SignatureCheck::NoSignature;
    }
    ensure_sodium();
    const std::string message = signed_message(name, bytes);
    // The library refuses keys of small order and non-canonical signatures itself.
    const int verdict = ::crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                                      reinterpret_cast<const unsigned char*>(message.data()),
                                                      message.size(), key->data());
    return verdict == 0 ? SignatureCheck::Valid : SignatureCheck::BadSignature;
}

std::string published_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

SignatureCheck verify_download(std::string_view path, std::string_view bytes, std::string* signature) {
    const SignatureCheck key = publisher_key_state();
    if (key != SignatureCheck::Valid) {
        return key;
    }
    const FetchResult sig =
        fetch_published(std::string(path) + std::string(SIGNATURE_SUFFIX), SIGNATURE_FETCH_TIMEOUT_SEC, 4096);
    if (!sig.answered || sig.status != 200 || sig.body.size() != SIGNATURE_BYTES) {
        return SignatureCheck::NoSignature;
    }
    const SignatureCheck check = check_signature(published_name(path), bytes, sig.body, G_PublisherKey.get());
    if (check == SignatureCheck::Valid && signature != nullptr) {
        *signature = sig.body;
    }
    return check;
}

PublisherKeyPair make_publisher_key_pair() {
    ensure_sodium();
    std::array<unsigned char, PUBLISHER_KEY_BYTES> public_key{};
    std::string secret(PUBLISHER_SECRET_KEY_BYTES, '\0');
    ::crypto_sign_keypair(public_key.data(), reinterpret_cast<unsigned char*>(secret.data()));
    return PublisherKeyPair{
        to_hex(std::string_view(reinterpret_cast<const char*>(public_key.data()), public_key.size())),
        std::move(secret)};
}

std::string sign_published_file(std::string_view name, std::string_view bytes, std::string_view secret_key) {
    if (secret_key.size() != PUBLISHER_SECRET_KEY_BYTES) {
        throw std::invalid_argument(
            fmt::format("a publisher secret key has {} bytes, not {}", PUBLISHER_SECRET_KEY_BYTES, secret_key.size()));
    }
    ensure_sodium();
    const std::string message = signed_message(name, bytes);
    std::string signature(SIGNATURE_BYTES, '\0');
    ::crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           reinterpret_cast<const unsigned char*>(secret_key.data()));
    return signature;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace vl
