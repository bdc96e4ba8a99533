#pragma once
// Firmware upload to the unit: the file is downloaded from the Corvane service, proven to be the
// one published for its kind (VL_Download), kept in DEPENDENT, and sent over the serial link by
// YModem (VL_YModem) on the thread `vl-upload-firmware`.
//
// While the transfer runs `G_YModemMode` is 1: the read loop stores no packets and hands each
// control byte the unit sends to this thread through the one-byte mailbox, and the paced writer
// refuses text commands. Every step is shown on the console; while the mode is on, each finished
// status line is also relayed to the service as a reply record.
//
// Threads: `start_firmware_upload` and `request_ymodem_cancel` on the UI thread (or the remote
// command handler's post); everything else on the upload thread. At most one upload runs.

#include "core/runtime/VL_Thread.h"
#include "service/VL_YModem.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr std::string_view UPLOAD_FIRMWARE_THREAD_NAME = "vl-upload-firmware";
inline constexpr std::string_view TQ_PGM_DOWNLOAD_PATH = "/public/TQ_PGM.BIN";
inline constexpr std::string_view KTX_FIRMWARE_DOWNLOAD_PATH = "/public/KTX04_A.TXT";
inline constexpr double FIRMWARE_DOWNLOAD_TIMEOUT_SEC = 60.0;
/// A firmware file larger than this is refused (the unit's program memory is far smaller).
inline constexpr std::size_t FIRMWARE_MAX_BYTES = 16 << 20;

/// What the upload needs of the serial link. The app fills it with the read loop's mailbox, the
/// raw writer and the reply relay; tests with a port of their own. A hook left empty counts as a
/// closed port.
struct FirmwareLinkHooks {
    /// Writes bytes to the unit unpaced and unechoed (`send_ymodem_bytes`); false when not written.
    std::function<bool(std::string_view bytes)> send_bytes;
    /// Takes the control byte from the mailbox `G_YModemRec`, emptying it.
    std::function<std::optional<unsigned char>()> take_byte;
    /// Empties the mailbox.
    std::function<void()> clear_mailbox;
    /// True while the unit's port is open.
    std::function<bool()> port_open;
    /// One finished status line of the transfer for the service (`send_command_response_to_corvane`).
    std::function<void(std::string_view line)> relay_status_line;
};

void set_firmware_link_hooks(FirmwareLinkHooks hooks);

enum class FirmwareKind { Program, Module };

/// One of the two files the unit accepts.
struct FirmwareProfile {
    std::string_view kind_name;  ///< "PROG" or "KTX"
    std::string_view file_name;  ///< block-0 name and the published name
    std::string_view path;       ///< on the service
    std::filesystem::path local_path;
    std::size_t min_size = 0;
};

FirmwareProfile firmware_upload_profile(FirmwareKind kind);

/// A firmware file in memory, ready to send.
struct FirmwareImage {
    std::string name;
    std::string bytes;
};

/// Downloads `path` and its signature, and only when the signature proves the bytes to be the
/// file published as `file_name` writes them to `local_path` (write-then-replace): a bad
/// download never replaces a good local copy. `signature` receives the signature. False after
/// any failure, with the reason on the console.
bool download_firmware_from_corvane(std::string_view file_name, std::string_view path,
                                    const std::filesystem::path& local_path, std::string* signature = nullptr);

/// Reads the local copy whole; nothing (with the reason on the console) when it is smaller than
/// `min_size` or cannot be read whole.
std::optional<FirmwareImage> load_firmware_file(const std::filesystem::path& local_path, std::string_view file_name,
                                                std::size_t min_size = 1024);

/// Download, verification and load of one kind. The loaded bytes are checked against the
/// signature once more, so that nothing unverified is ever sent.
std::optional<FirmwareImage> download_and_load_firmware(FirmwareKind kind);

/// One whole transfer on the link. The caller has emptied the mailbox and set `G_YModemMode` to 1;
/// on return the mode is 0 and the mailbox empty.
YModemOutcome send_ymodem_file(const FirmwareImage& image, const YModemTimings& timings = {});

/// Asks the running transfer to cancel: "YMODEM CANCEL REQUESTED".
void request_ymodem_cancel();

/// The UPLOAD FIRMWARE action once confirmed (the button, or the remote command with the program
/// file): while a transfer runs it requests its cancel instead; while another upload is being
/// prepared it says "UPLOAD FIRMWARE already in progress."; otherwise it starts the upload thread
/// and returns it.
ThreadHandle start_firmware_upload(FirmwareKind kind, const YModemTimings& timings = {});

}  // namespace vl
