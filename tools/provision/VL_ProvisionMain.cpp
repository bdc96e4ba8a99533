// VesperlineProvision: what the maker gives an installation.
//
//   seal-user-control [--base DIR]          reads the USER CONTROL key from standard input (one
//                                           line) and seals it into DIR/DEPENDENT for this user
//   code [--base DIR] [--date YYYYMMDD]     prints the day's USER CONTROL code of the sealed key
//   make-publisher-key --secret FILE        writes a new Ed25519 secret key to FILE (never
//                                           overwritten) and prints the public key, the value
//                                           of G_PublisherKey
//   sign --secret FILE [--name NAME] FILE.. writes FILE.sig beside each file: the signature of
//                                           its published name (NAME, or the file's own name),
//                                           a line feed and its bytes
//
// DIR is the program's folder (the one that holds Vesperline); by default this program's own.
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_Download.h"
#include "service/VL_UserControl.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <sys/stat.h>
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: VesperlineProvision seal-user-control [--base DIR]\n"
    "       VesperlineProvision code [--base DIR] [--date YYYYMMDD]\n"
    "       VesperlineProvision make-publisher-key --secret FILE\n"
    "       VesperlineProvision sign --secret FILE [--name NAME] FILE...\n";

struct Options {
    std::string command;
    std::optional<std::string> base, date, secret, name;
    std::vector<std::string> files;
};

[[noreturn]] void usage_error(const std::string& why) {
    std::fprintf(stderr, "VesperlineProvision: %s\n%.*s", why.c_str(), static_cast<int>(kUsage.size()), kUsage.data());
    std::exit(2);  // NOLINT(concurrency-mt-unsafe): the tool runs no other thread
}

Options parse(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        usage_error("a command is needed");
    }
    options.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage_error(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--base") {
            options.base = value();
        } else if (arg == "--date") {
            options.date = value();
        } else if (arg == "--secret") {
            options.secret = value();
        } else if (arg == "--name") {
            options.name = value();
        } else if (arg.starts_with("--")) {
            usage_error("unknown option " + arg);
        } else {
            options.files.push_back(arg);
        }
    }
    return options;
}

/// The secret key wiped from memory when it goes.
struct Secret {
    std::string bytes;
    ~Secret() {
        if (!bytes.empty()) {
            ::sodium_memzero(bytes.data(), bytes.size());
        }
    }
};

int seal_user_control() {
    Secret key;
    std::getline(std::cin, key.bytes);
    while (!key.bytes.empty() && (key.bytes.back() == '\r' || key.bytes.back() == '\n')) {
        key.bytes.pop_back();
    }
    if (key.bytes.empty()) {
        std::fputs("VesperlineProvision: no key on standard input\n", stderr);
        return 1;
    }
    if (key.bytes.size() != 29) {
        std::fprintf(stderr, "VesperlineProvision: note: the key has %zu characters; installation keys have 29\n",
                     key.bytes.size());
    }
    vl::provision_user_control_key(key.bytes);
    std::printf("USER CONTROL key sealed into %s\n", vl::user_control_sealed_file_path().string().c_str());
    return 0;
}

int print_code(const Options& options) {
    const std::string date = options.date.value_or(vl::local_date_yyyymmdd());
    if (date.size() != 8 || vl::user_control_digits(date) != date) {
        usage_error("--date takes eight digits, YYYYMMDD");
    }
    const auto code = vl::compute_user_control_code(date);
    if (!code) {
        std::fprintf(stderr, "VesperlineProvision: %s\n", vl::user_control_key_problem().c_str());
        return 1;
    }
    std::printf("%s\n", code->c_str());
    return 0;
}

int make_publisher_key(const Options& options) {
    if (!options.secret) {
        usage_error("make-publisher-key needs --secret FILE");
    }
    const std::filesystem::path file = vl::path_from_utf8(*options.secret);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::fprintf(stderr, "VesperlineProvision: %s exists; a secret key is never overwritten\n",
                     file.string().c_str());
        return 1;
    }
    vl::PublisherKeyPair pair = vl::make_publisher_key_pair();
    Secret secret{std::move(pair.secret_key)};
    std::string error;
    if (!vl::write_file_replacing(file, secret.bytes, &error)) {
        std::fprintf(stderr, "VesperlineProvision: %s cannot be written: %s\n", file.string().c_str(), error.c_str());
        return 1;
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    std::printf("%s\n", pair.public_key_hex.c_str());
    return 0;
}

int sign(const Options& options) {
    if (!options.secret || options.files.empty()) {
        usage_error("sign needs --secret FILE and the files to sign");
    }
    if (options.name && options.files.size() != 1) {
        usage_error("--name names one file");
    }
    Secret secret;
    if (!vl::read_file_bytes(vl::path_from_utf8(*options.secret), secret.bytes) ||
        secret.bytes.size() != vl::PUBLISHER_SECRET_KEY_BYTES) {
        std::fprintf(stderr, "VesperlineProvision: %s is not a publisher secret key\n", options.secret->c_str());
        return 1;
    }
    for (const auto& name : options.files) {
        const std::filesystem::path file = vl::path_from_utf8(name);
        std::string bytes;
        if (!vl::read_file_bytes(file, bytes)) {
            std::fprintf(stderr, "VesperlineProvision: %s cannot be read\n", name.c_str());
            return 1;
        }
        const std::string published = options.name.value_or(vl::path_to_utf8(file.filename()));
        std::filesystem::path sig_file = file;
        sig_file += std::string(vl::SIGNATURE_SUFFIX);
        std::string error;
        if (!vl::write_file_replacing(sig_file, vl::sign_published_file(published, bytes, secret.bytes), &error)) {
            std::fprintf(stderr, "VesperlineProvision: %s cannot be written: %s\n", sig_file.string().c_str(),
                         error.c_str());
            return 1;
        }
        std::printf("%s signed as %s\n", sig_file.string().c_str(), published.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    ::umask(077);  // the key files this program makes are the user's alone
#endif
#ifdef _WIN32
    // Windows hands narrow arguments over in the ANSI code page, which cannot hold every folder
    // name: they are taken as UTF-16 and turned into UTF-8.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> utf8;
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1) {
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        }
        utf8.push_back(std::move(text));
    }
    ::LocalFree(wide);
    std::vector<char*> utf8_argv;
    for (auto& a : utf8) {
        utf8_argv.push_back(a.data());
    }
    utf8_argv.push_back(nullptr);
    if (!utf8.empty()) {
        argc = static_cast<int>(utf8.size());
        argv = utf8_argv.data();
    }
#endif
    const Options options = parse(argc, argv);
    if (options.base) {
        vl::set_base_path(vl::path_from_utf8(*options.base));
    }
    try {
        if (options.command == "seal-user-control") {
            return seal_user_control();
        }
        if (options.command == "code") {
            return print_code(options);
        }
        if (options.command == "make-publisher-key") {
            return make_publisher_key(options);
        }
        if (options.command == "sign") {
            return sign(options);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VesperlineProvision: %s\n", e.what());
        return 1;
    }
    usage_error("unknown command " + options.command);
}
