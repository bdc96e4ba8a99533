#include "service/VL_FirmwareUpload.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "service/VL_Download.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>

namespace vl {

namespace {

Guarded<FirmwareLinkHooks> g_hooks{FirmwareLinkHooks{}};
/// Set by a cancel request (UI thread), read by the transfer.
std::atomic<bool> g_abort{false};
/// An upload thread is preparing or running a transfer.
std::atomic<bool> g_busy{false};

void show(std::string_view text) {
    if (!text.empty()) {
        write("info", text, "");
    }
}

/// The transfer's status text: on the console as it comes, and while the transfer mode is on,
/// each finished line relayed to the service. The pieces of one exchange are shown without line
/// breaks between them, so a relayed line reads "XMODEM PACKET NUMBER 001 SENT - 6 - ACK 00128
/// TOTAL".
class StatusDisplay {
public:
    explicit StatusDisplay(const FirmwareLinkHooks& hooks) : hooks_(hooks) {}

    void show_text(std::string_view text) {
        if (text.empty()) {
            return;
        }
        show(text);
        if (G_YModemMode.get() == 0) {
            return;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\r') {
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
                relay_line();
            } else if (c == '\n') {
                relay_line();
            } else {
                pending_.push_back(c);
            }
        }
    }

private:
    void relay_line() {
        const std::string line(trim(pending_));
        pending_.clear();
        if (line.empty() || !hooks_.relay_status_line) {
            return;
        }
        logged(fmt::format("YModem status corvane upload failed for '{}'", line),
               [&] { hooks_.relay_status_line(line); });
    }

    const FirmwareLinkHooks& hooks_;
    std::string pending_;
};

void clear_mailbox(const FirmwareLinkHooks& hooks) {
    if (hooks.clear_mailbox) {
        hooks.clear_mailbox();
    }
}

/// Polls the mailbox for one step's wait. `polls_left` carries over into a continued wait.
YModemEvent wait_for_reply(const FirmwareLinkHooks& hooks, const YModemTimings& t, bool ack_only, int& polls_left) {
    YModemEvent event;
    while (polls_left > 0) {
        --polls_left;
        if (const auto byte = hooks.take_byte ? hooks.take_byte() : std::nullopt) {
            event.kind = YModemEvent::Kind::Byte;
            event.byte = *byte;
            return event;
        }
        if (!ack_only && (G_YModemMode.get() == 0 || g_abort.load())) {
            event.kind = YModemEvent::Kind::Abort;
            clear_mailbox(hooks);
            return event;
        }
        vl::sleep(t.poll_sec);
    }
    event.kind = YModemEvent::Kind::Timeout;
    return event;
}

void upload_worker(FirmwareKind kind, const YModemTimings& timings) {
    const FirmwareProfile profile = firmware_upload_profile(kind);
    const auto image = download_and_load_firmware(kind);
    if (!image) {
        return;
    }
    const FirmwareLinkHooks hooks = g_hooks.get();
    if (!hooks.port_open || !hooks.port_open()) {
        write("warning", "Vesperline not connected — command not sent.");
        return;
    }
    clear_mailbox(hooks);
    G_YModemMode.set(1);
    log_info(fmt::format("Instrument UPLOAD FIRMWARE ({}): entering YModem mode", profile.kind_name));
    const YModemOutcome outcome = send_ymodem_file(*image, timings);
    log_info(
        fmt::format("Instrument UPLOAD FIRMWARE ({}): transfer {}", profile.kind_name, ymodem_outcome_name(outcome)));
}

}  // namespace

void set_firmware_link_hooks(FirmwareLinkHooks hooks) {
    g_hooks.set(std::move(hooks));
}

FirmwareProfile firmware_upload_profile(FirmwareKind kind) {
    if (kind == FirmwareKind::Module) {
        return {"KTX", G_KTX_FIRMWARE_FILENAME, KTX_FIRMWARE_DOWNLOAD_PATH, get_ktx_firmware_file_path(), 64};
    }
    return {"PROG", G_TQ_PGM_FILENAME, TQ_PGM_DOWNLOAD_PATH, get_tq_pgm_file_path(), 1024};
}

bool download_firmware_from_corvane(std::string_view file_name, std::string_view path,
                                    const std::filesystem::path& local_path, std::string* signature) {
    const std::string url = published_url(path);
    return logged_or(fmt::format("download_firmware_from_corvane failed for {}", url), false, [&] {
        show(fmt::format("Downloading {} from {}...\r\n", file_name, trim(G_CORVANE_HOST.get())));
        // Without a key nothing could prove the file, so nothing is fetched.
        if (const SignatureCheck key = publisher_key_state(); key != SignatureCheck::Valid) {
            show(fmt::format("ERROR: {} cannot be verified — {}. It is not downloaded.\r\n", file_name,
                             signature_check_text(key)));
            log_warning(fmt::format("download_firmware_from_corvane: {} not fetched: {}", file_name,
                                    signature_check_text(key)));
            return false;
        }
        ensure_dependent_dir();
        const FetchResult answer = fetch_published(path, FIRMWARE_DOWNLOAD_TIMEOUT_SEC, FIRMWARE_MAX_BYTES);
        if (!answer.answered || answer.status != 200) {
            const std::string why =
                answer.answered ? fmt::format("HTTP status {}", answer.status) : std::string(answer.error);
            show(fmt::format("ERROR: failed to download {} — {}\r\n", file_name, why));
            log_warning(fmt::format("download_firmware_from_corvane failed for {}: {}", url, why));
            return false;
        }
        if (answer.body.empty()) {
            show(fmt::format("ERROR: {} download returned empty data.\r\n", file_name));
            return false;
        }
        std::string verified_signature;
        const SignatureCheck check = verify_download(path, answer.body, &verified_signature);
        if (check != SignatureCheck::Valid) {
            show(fmt::format("ERROR: {} is not the authentic published file — {}. It is not used.\r\n", file_name,
                             signature_check_text(check)));
            log_warning(
                fmt::format("download_firmware_from_corvane: {} refused: {}", file_name, signature_check_text(check)));
            return false;
        }
        std::string error;
        if (!write_file_replacing(local_path, answer.body, &error)) {
            show(fmt::format("ERROR: failed to download {} — {}\r\n", file_name, error));
            log_warning(fmt::format("download_firmware_from_corvane failed for {}: {}", url, error));
            return false;
        }
        show(fmt::format("{} downloaded successfully ({} bytes).\r\n", file_name, answer.body.size()));
        log_info(fmt::format("download_firmware_from_corvane: saved {} bytes to {}", answer.body.size(),
                             local_path.string()));
        if (signature != nullptr) {
            *signature = std::move(verified_signature);
        }
        return true;
    });
}

std::optional<FirmwareImage> load_firmware_file(const std::filesystem::path& local_path, std::string_view file_name,
                                                std::size_t min_size) {
    show(fmt::format("Loading {}...\r\n", local_path.string()));
    std::error_code ec;
    const auto size = std::filesystem::file_size(local_path, ec);
    std::string bytes;
    if (ec || (size >= min_size && !read_file_bytes(local_path, bytes))) {
        log_error(fmt::format("load_firmware_file failed for {}: {}", local_path.string(),
                              ec ? ec.message() : std::string("cannot be read")));
        show(fmt::format("ERROR: failed to load {}.\r\n", file_name));
        return std::nullopt;
    }
    if (size < min_size) {
        show(fmt::format("ERROR: {} size {} is too small — abort.\r\n", file_name, size));
        return std::nullopt;
    }
    if (bytes.size() != size) {
        show(fmt::format("ERROR: {} read size mismatch — abort.\r\n", file_name));
        return std::nullopt;
    }
    show(fmt::format("Firmware file loaded: {} bytes.\r\n", bytes.size()));
    log_info(fmt::format("load_firmware_file: {} bytes from {}", bytes.size(), local_path.string()));
    return FirmwareImage{std::string(file_name), std::move(bytes)};
}

std::optional<FirmwareImage> download_and_load_firmware(FirmwareKind kind) {
    const FirmwareProfile profile = firmware_upload_profile(kind);
    std::string signature;
    if (!download_firmware_from_corvane(profile.file_name, profile.path, profile.local_path, &signature)) {
        return std::nullopt;
    }
    auto image = load_firmware_file(profile.local_path, profile.file_name, profile.min_size);
    if (image &&
        check_signature(profile.file_name, image->bytes, signature, G_PublisherKey.get()) != SignatureCheck::Valid) {
        show(fmt::format("ERROR: {} changed on disk after it was verified — abort.\r\n", profile.file_name));
        log_warning(fmt::format("load_firmware_file: {} no longer matches its signature", profile.local_path.string()));
        return std::nullopt;
    }
    return image;
}

YModemOutcome send_ymodem_file(const FirmwareImage& image, const YModemTimings& timings) {
    const FirmwareLinkHooks hooks = g_hooks.get();
    g_abort.store(false);
    StatusDisplay display(hooks);
    YModemSender sender(image.name, image.bytes, timings);
    YModemStep step = sender.start();
    int polls_left = 0;
    bool ack_only = false;
    for (;;) {
        display.show_text(step.show);
        if (step.mode_off) {
            G_YModemMode.set(0);
        }
        if (step.clear_mailbox) {
            clear_mailbox(hooks);
        }
        YModemEvent event;
        if (!step.send.empty() && !(hooks.send_bytes && hooks.send_bytes(step.send))) {
            event.kind = YModemEvent::Kind::SendFailed;
        }
        if (step.finished) {
            break;
        }
        if (event.kind != YModemEvent::Kind::SendFailed) {
            switch (step.wait) {
                case YModemStep::Wait::Reply:
                case YModemStep::Wait::AckOnly:
                    ack_only = step.wait == YModemStep::Wait::AckOnly;
                    polls_left = std::max(1, static_cast<int>(std::lround(step.seconds / timings.poll_sec)));
                    event = wait_for_reply(hooks, timings, ack_only, polls_left);
                    break;
                case YModemStep::Wait::Continue:
                    event = wait_for_reply(hooks, timings, ack_only, polls_left);
                    break;
                case YModemStep::Wait::Pause:
                    sleep_interruptible(step.seconds);
                    break;
                case YModemStep::Wait::None:
                    break;
            }
        }
        event.cancel_requested = g_abort.load();
        event.stop_requested = shutdown_requested();
        step = sender.next(event);
    }
    clear_mailbox(hooks);
    G_YModemMode.set(0);
    return sender.outcome();
}

void request_ymodem_cancel() {
    g_abort.store(true);
    show("YMODEM CANCEL REQUESTED\r\n");
    const FirmwareLinkHooks hooks = g_hooks.get();
    if (G_YModemMode.get() != 0 && hooks.relay_status_line) {
        logged("YModem status corvane upload failed for 'YMODEM CANCEL REQUESTED'",
               [&] { hooks.relay_status_line("YMODEM CANCEL REQUESTED"); });
    }
}

ThreadHandle start_firmware_upload(FirmwareKind kind, const YModemTimings& timings) {
    if (G_YModemMode.get() == 1) {
        request_ymodem_cancel();
        return {};
    }
    bool idle = false;
    if (!g_busy.compare_exchange_strong(idle, true)) {
        write("warning", "UPLOAD FIRMWARE already in progress.");
        return {};
    }
    return start_thread(std::string(UPLOAD_FIRMWARE_THREAD_NAME), [kind, timings] {
        const bool ok = logged("UPLOAD FIRMWARE worker failed", [&] { upload_worker(kind, timings); });
        if (!ok) {
            const FirmwareLinkHooks hooks = g_hooks.get();
            G_YModemMode.set(0);
            clear_mailbox(hooks);
        }
        g_busy.store(false);
    });
}

}  // namespace vl
