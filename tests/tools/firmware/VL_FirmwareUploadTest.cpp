// A whole firmware upload, from the published file to the simulated unit's boot loader, over a
// real pseudo-terminal opened as a serial port. A small reader stands in for the read loop: it
// puts each control byte the unit sends into the one-byte mailbox, dropping it when full.
#include "service/VL_FirmwareUpload.h"
#include "service/VL_PublishFixture.h"
#include "simunit/VL_SimUnit.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Thread.h"
#include "platform/VL_SerialPort.h"
#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace vl {

namespace {

// Test content that can be recomputed from the position. The first term alone would repeat every
// 256 bytes, or two blocks of 128; the second adds one every 300 bytes. Byte 44 is 92, for
// example, while byte 300 is 93, so content shifted by 256 bytes does not compare equal.
std::string firmware_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 37 + i / 300) & 0xFF);
    }
    return bytes;
}

// The ASCII codes SOH, STX, EOT, ACK, NAK, CAN and ESC, and the letter C, with which a YMODEM
// receiver asks for data. The reader thread discards anything else the unit sends.
bool is_control(unsigned char b) {
    return b == 0x01 || b == 0x02 || b == 0x04 || b == 0x06 || b == 0x15 || b == 0x18 || b == 0x1B || b == 0x43;
}

/// Short pauses, so a transfer of hundreds of blocks takes a moment; the waits stay long enough
/// for a loaded machine.
YModemTimings quick_timings() {
    YModemTimings t;
    t.ready_wait_sec = 3.0;
    t.reply_wait_sec = 1.0;
    t.block_pause_sec = 0.0;
    t.cancel_ack_wait_sec = 0.2;
    t.cancel_settle_sec = 0.01;
    t.cancel_gap_sec = 0.01;
    t.cancelled_pause_sec = 0.01;
    t.finish_pause_sec = 0.05;
    t.eot_pause_sec = 0.01;
    t.poll_sec = 0.002;
    return t;
}

// Joins the upload to the simulated unit. Blocks go out through the write hook and the port;
// answers come back through the reader thread and the mailbox, from which the upload takes them by
// another hook. Console text and relayed lines are gathered under a mutex each, because the test
// thread reads them while other threads may add to them.
class FirmwareUpload : public ::testing::Test {
protected:
    // The unit starts first because its device path is what the port opens, and the port is open
    // before the reader uses it. The hooks, the published file and the console mirror are in place
    // before a test starts an upload.
    void SetUp() override {
        sim::UnitConfig config;
        config.pacing = sim::Pacing::Manual;
        unit = std::make_unique<sim::SimUnit>(config);
        unit->start();
        port.open(unit->device_path());
        reader = start_thread("test-link-reader", [this] {
            while (!stop.load()) {
                for (const char c : port.read(512)) {
                    // Set afresh for each byte, because a failed exchange writes the mailbox's
                    // present value into it. Kept from one byte to the next, it would then match
                    // the full mailbox and let a later byte overwrite the waiting one.
                    int empty = -1;
                    if (is_control(static_cast<unsigned char>(c))) {
                        mailbox.compare_exchange_strong(empty, static_cast<unsigned char>(c));
                    }
                }
            }
        });
        // In order, the hooks send bytes, take the waiting control byte, empty the mailbox, tell
        // whether the port is open, and receive a relayed line.
        set_firmware_link_hooks({
            [this](std::string_view bytes) {
                // A serial error becomes a false result here instead of an exception inside the
                // upload.
                try {
                    port.write(bytes);
                    return true;
                } catch (const platform::SerialError&) {
                    return false;
                }
            },
            [this]() -> std::optional<unsigned char> {
                // Taking the byte and emptying the mailbox is one atomic step, so a byte the
                // reader stores at that moment is not wiped out.
                const int b = mailbox.exchange(-1);
                return b < 0 ? std::nullopt : std::optional<unsigned char>(static_cast<unsigned char>(b));
            },
            [this] { mailbox.store(-1); },
            [this] { return port.is_open(); },
            [this](std::string_view line) {
                std::lock_guard lock(relay_mutex);
                relayed.emplace_back(line);
            },
        });
        publisher.publish("/public/TQ_PGM.BIN", file);
        register_mirror_callback(mirror);
    }
    // The mirror and the hooks capture this fixture, so they are withdrawn first. The reader is
    // told to stop and waited for before the port it reads is closed, and the unit goes last.
    void TearDown() override {
        unregister_mirror_callback(mirror);
        set_firmware_link_hooks({});
        stop.store(true);
        reader.join_for(5);
        port.close();
        unit->stop();
    }

    /// Runs one upload of the program file to its end; the console text it wrote.
    std::string upload(const YModemTimings& timings = quick_timings()) {
        // Discards text from before, so that the result holds this upload's output alone.
        take_console();
        const ThreadHandle worker = start_firmware_upload(FirmwareKind::Program, timings);
        EXPECT_TRUE(worker);
        EXPECT_TRUE(worker.join_for(120));
        return take_console();
    }
    /// The console text written since the last call.
    std::string take_console() {
        std::lock_guard lock(console_mutex);
        return std::exchange(console, {});
    }
    bool relayed_line(std::string_view text) {
        std::lock_guard lock(relay_mutex);
        return std::find(relayed.begin(), relayed.end(), text) != relayed.end();
    }

    test::ProgramFolder folder;
    test::Publisher publisher;
    // 40000 bytes are 312 full blocks of 128 and one half-filled block. Counted in one byte,
    // number 313 becomes 57.
    const std::string file = firmware_bytes(40000);  // 313 blocks: the block number wraps
    std::unique_ptr<sim::SimUnit> unit;
    platform::SerialPort port;
    // -1 means empty; otherwise it holds one byte as 0 to 255.
    std::atomic<int> mailbox{-1};
    std::atomic<bool> stop{false};
    ThreadHandle reader;
    std::mutex relay_mutex;
    std::vector<std::string> relayed;
    std::mutex console_mutex;
    std::string console;
    const ConsoleMirror mirror =
        std::make_shared<const ConsoleMirrorCallback>([this](std::string_view, std::string_view text) {
            std::lock_guard lock(console_mutex);
            console.append(text);
        });
};

}  // namespace

TEST_F(FirmwareUpload, EveryByteReachesTheUnitAlsoAfterRefusedBlocks) {
    // Both rounds use the same running unit, which is put back into its boot loader each time.
    for (const int refusals : {0, 3}) {
        sim::LoaderScript script;
        script.refuse_blocks = refusals;
        unit->enter_boot_loader(script);
        const std::string console = upload();
        const auto taken = unit->last_firmware();
        ASSERT_TRUE(taken.has_value()) << refusals;
        EXPECT_TRUE(taken->complete) << refusals;
        EXPECT_EQ(taken->name, "TQ_PGM.BIN");
        EXPECT_EQ(taken->size, file.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print 40000 bytes twice.
        EXPECT_TRUE(taken->bytes == file) << "refusals " << refusals;
        // Still 313 after three refusals: a refused block is sent again and counted separately.
        EXPECT_EQ(taken->blocks_taken, 313);
        EXPECT_EQ(taken->refusals, refusals);
        EXPECT_TRUE(taken->end_block_seen);
        EXPECT_EQ(taken->eot_bytes, 3);
        EXPECT_NE(console.find("YMODEM TRANSFER COMPLETE"), std::string::npos) << refusals;
        EXPECT_EQ(G_YModemMode.get(), 0);
        EXPECT_FALSE(unit->in_boot_loader()) << "the unit runs on after its new firmware";
    }
    // The relayed lines of both rounds are kept together, so either round may have supplied these.
    // The 6 is the code of ACK, and 128 bytes is one block.
    EXPECT_TRUE(relayed_line("XMODEM PACKET NUMBER 001 SENT - 6 - ACK 00128 TOTAL"));
    EXPECT_TRUE(relayed_line("YMODEM TRANSFER COMPLETE"));
}

TEST_F(FirmwareUpload, TheUnitCancellingOrFallingSilentEndsTheTransferAsAborted) {
    sim::LoaderScript cancels;
    // Cancelling at block 5 leaves four blocks taken.
    cancels.cancel_at_block = 5;
    unit->enter_boot_loader(cancels);
    std::string console = upload();
    ASSERT_TRUE(unit->last_firmware().has_value());
    EXPECT_TRUE(unit->last_firmware()->cancelled_by_loader);
    EXPECT_EQ(unit->last_firmware()->blocks_taken, 4);
    // The line end matters: without it, the text would also match "ABORTED FROM THIS END", the
    // message for a unit that never asks.
    EXPECT_NE(console.find("YMODEM TRANSFER ABORTED\r\n"), std::string::npos);
    // The unit ended the transfer, so this side must not report a cancel of its own.
    EXPECT_EQ(console.find("CANCEL SENT TO REMOTE"), std::string::npos);

    sim::LoaderScript silent;
    silent.silent_at_block = 4;
    unit->enter_boot_loader(silent);
    YModemTimings t = quick_timings();
    // The sender retries before it gives up, so a shorter reply wait keeps the silent case brief.
    t.reply_wait_sec = 0.2;
    console = upload(t);
    const auto progress = unit->firmware_progress();
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->blocks_taken, 3);
    EXPECT_NE(console.find("RETRY: 6"), std::string::npos);
    EXPECT_NE(console.find("YMODEM TRANSFER ABORTED\r\n"), std::string::npos);
    EXPECT_EQ(G_YModemMode.get(), 0);
}

TEST_F(FirmwareUpload, ACancelRequestStopsTheUnitWithCans) {
    unit->enter_boot_loader();
    YModemTimings t = quick_timings();
    t.block_pause_sec = 0.01;  // time to cancel in
    take_console();
    const ThreadHandle worker = start_firmware_upload(FirmwareKind::Program, t);
    // Waits until the transfer is well under way but far from its 313 blocks. Progress may still
    // be absent at first, hence the check before it is read.
    ASSERT_TRUE(test::wait_until([&] {
        const auto p = unit->firmware_progress();
        return p && p->blocks_taken >= 10;
    }));
    // Pressed again while the transfer runs: the same button cancels.
    EXPECT_FALSE(start_firmware_upload(FirmwareKind::Program, t));
    ASSERT_TRUE(worker.join_for(60));
    const auto taken = unit->last_firmware();
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(taken->cancelled_by_sender);
    EXPECT_FALSE(taken->complete);
    const std::string console = take_console();
    EXPECT_NE(console.find("YMODEM CANCEL REQUESTED"), std::string::npos);
    // Searched as one string, so the two lines must follow each other directly and in this order.
    EXPECT_NE(console.find("CANCEL SENT TO REMOTE\r\nYMODEM TRANSFER CANCELLED\r\n"), std::string::npos);
    EXPECT_FALSE(relayed_line("YMODEM TRANSFER CANCELLED")) << "shown after the transfer mode ended";
    EXPECT_EQ(G_YModemMode.get(), 0);
}

TEST_F(FirmwareUpload, AUnitThatNeverAsksIsGivenUpFromThisEnd) {
    sim::LoaderScript mute;
    mute.never_ready = true;
    unit->enter_boot_loader(mute);
    YModemTimings t = quick_timings();
    // This wait is certain to run out, so it is kept short.
    t.ready_wait_sec = 0.1;
    const std::string console = upload(t);
    EXPECT_NE(console.find("YMODEM WAITING FOR C - NOT RECEIVED"), std::string::npos);
    EXPECT_NE(console.find("YMODEM TRANSFER ABORTED FROM THIS END"), std::string::npos);
    EXPECT_EQ(G_YModemMode.get(), 0);
}

TEST_F(FirmwareUpload, AnUnprovenFileIsNeverSent) {
    // Replaces the file published in SetUp with the same bytes signed under another name, so the
    // content alone gives no reason to refuse it.
    publisher.publish_signed_as("/public/TQ_PGM.BIN", file, "KTX04_A.TXT");
    unit->enter_boot_loader();
    const std::string console = upload();
    EXPECT_NE(console.find("TQ_PGM.BIN is not the authentic published file"), std::string::npos);
    EXPECT_EQ(console.find("SENDING YMODEM FILE NOW"), std::string::npos);
    const auto progress = unit->firmware_progress();
    // Having no progress record and having seen no block both mean that nothing of the file
    // arrived.
    EXPECT_TRUE(!progress || progress->blocks_seen == 0);
    EXPECT_EQ(G_YModemMode.get(), 0);
}

}  // namespace vl
