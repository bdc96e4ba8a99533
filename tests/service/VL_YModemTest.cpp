/*
 * Drives YModemSender without a port. The sender works step by step: it hands out a YModemStep
 * with bytes to send, text to show and what to wait for, and takes a YModemEvent back through
 * next(). run() plays that exchange against a scripted unit and collects a Transcript, which the
 * tests then search. willing() supplies a cooperative unit, so a test scripts just the replies it
 * cares about, placing them by the number of blocks sent so far. The last test begins by calling
 * start() and next() by hand, to make one particular write fail.
 */
#include "service/VL_YModem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vl {

namespace {

using namespace ymodem;
using Kind = YModemEvent::Kind;
using Wait = YModemStep::Wait;

// The i / 251 term keeps apart blocks that would otherwise be alike. i * 7 alone repeats after 256
// bytes, so block 3 would hold the same data as block 1; with the term, offset 256 gives 1792 + 1,
// whose low byte is 1, where offset 0 gives 0.
std::string file_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

YModemEvent byte(unsigned char b) {
    return {Kind::Byte, b};
}
YModemEvent timeout() {
    return {Kind::Timeout};
}

/// One transfer carried out against a scripted unit, with everything it sent and showed.
struct Transcript {
    std::vector<YModemStep> steps;
    std::vector<std::string> sent;
    std::string shown;
    YModemOutcome outcome = YModemOutcome::Running;

    // Block 0 as run() expects it, kept so that data_blocks() can leave it out by its full
    // content. The number byte would not do: the 256th data block carries number 0 as well.
    std::string header;

    /// The data blocks sent, in order (resends included).
    std::vector<std::string> data_blocks() const {
        std::vector<std::string> out;
        for (const auto& s : sent) {
            // The end block is also 133 bytes long but starts with EOT, so the SOH test drops it.
            // Lone CANs and the closing EOTs already fail the size test.
            if (s.size() == YMODEM_BLOCK_BYTES && s[0] == SOH && s != header) {
                out.push_back(s);
            }
        }
        return out;
    }
    int cans() const {
        int n = 0;
        for (const auto& s : sent) {
            // Counts writes that consist of one CAN and nothing else, so a CAN byte inside a
            // block's data is not taken for a cancel.
            n += s == std::string(1, static_cast<char>(CAN)) ? 1 : 0;
        }
        return n;
    }
    // Searches the text of all steps joined together, so a line that the sender builds up over
    // several steps is still found.
    bool shows(std::string_view text) const { return shown.find(text) != std::string::npos; }
};

/// The unit's answer to each wait: given the step and how many blocks (block 0 included) were
/// sent so far. Pauses are answered Done.
using Unit = std::function<YModemEvent(const YModemStep&, std::size_t blocks_sent)>;

/// A unit that asks with "C" and acknowledges every block; `override` may answer first.
Unit willing(std::function<std::optional<YModemEvent>(const YModemStep&, std::size_t)> first = {}) {
    // An empty `first` and an answer of nullopt both fall through to the default reply. The
    // function is copied in, but counters that a test's lambda captures by reference remain the
    // test's own and must outlive the run.
    return [first](const YModemStep& step, std::size_t blocks) -> YModemEvent {
        if (first) {
            if (auto e = first(step, blocks)) {
                return *e;
            }
        }
        return blocks == 0 ? byte(C) : byte(ACK);
    };
}

// Each pass records the step, counts its block and then asks for the event, so the unit is told of
// the block it is answering: while data block 1 awaits its reply, the count is 2. Resends raise
// the count too. Pauses take no real time here; after_pause is handed over at once.
Transcript run(const std::string& file, const Unit& unit, YModemEvent after_pause = {}) {
    YModemSender sender("TQ_PGM.BIN", file);
    Transcript t;
    t.header = ymodem_header_block("TQ_PGM.BIN", file.size());
    std::size_t blocks = 0;
    YModemStep step = sender.start();
    // The bound turns a sender that never finishes into a test failure instead of a hang; the
    // outcome then stays Running.
    for (int guard = 0; guard < 100000; ++guard) {
        t.steps.push_back(step);
        t.shown += step.show;
        if (!step.send.empty()) {
            t.sent.push_back(step.send);
            if (step.send.size() == YMODEM_BLOCK_BYTES && step.send[0] == SOH) {
                ++blocks;
            }
        }
        // Checked after the step has been recorded, because the finishing step can still carry
        // text, such as the closing line of the transfer.
        if (step.finished) {
            t.outcome = sender.outcome();
            return t;
        }
        YModemEvent event;
        if (step.wait == Wait::Reply || step.wait == Wait::AckOnly || step.wait == Wait::Continue) {
            event = unit(step, blocks);
        } else if (step.wait == Wait::Pause) {
            event = after_pause;
        }
        step = sender.next(event);
    }
    ADD_FAILURE() << "the transfer never ended";
    return t;
}

}  // namespace

TEST(YModemBlocks, AreFramedWithNumberComplementAndCrc) {
    EXPECT_EQ(crc16_xmodem("123456789"), 0x31C3);  // the CRC's check value
    // Zeros give 0 because this CRC starts from 0; a start value of 0xFFFF would give another
    // result. The zero CRC bytes of the end block below agree with this.
    EXPECT_EQ(crc16_xmodem(std::string(128, '\0')), 0x0000);

    const std::string header = ymodem_header_block("TQ_PGM.BIN", 1025);
    // Asserted, since the substr and index calls below need all 133 bytes: 3 of framing, 128 of
    // payload and 2 of CRC.
    ASSERT_EQ(header.size(), YMODEM_BLOCK_BYTES);
    EXPECT_EQ(header.substr(0, 3), std::string("\x01\x00\xFF", 3));
    // The literal is split because "\01025" would be read as the octal escape \010 followed by 25.
    // The length is given because the string holds zeros: 10 + 1 for the name, 4 + 1 for the size.
    EXPECT_EQ(header.substr(3, 16), std::string("TQ_PGM.BIN\0"
                                                "1025\0",
                                                16));
    EXPECT_EQ(header.substr(19, 112), std::string(112, '\0'));
    // The CRC covers the 128 payload bytes, not the three framing bytes, and goes out high byte
    // first.
    const std::uint16_t crc = crc16_xmodem(header.substr(3, 128));
    EXPECT_EQ(static_cast<unsigned char>(header[131]), crc >> 8);
    EXPECT_EQ(static_cast<unsigned char>(header[132]), crc & 0xFF);

    // A name of 128 or more characters fills block 0 alone; characters outside ASCII are dropped.
    EXPECT_EQ(ymodem_header_block(std::string(130, 'A'), 5).substr(3, 128), std::string(128, 'A'));
    // Both UTF-8 bytes of the one character go, which leaves F.BIN: 6 bytes with its zero, then 2
    // for the size.
    EXPECT_EQ(ymodem_header_block("F\xC3\xBC.BIN", 5).substr(3, 8), std::string("F.BIN\0"
                                                                                "5\0",
                                                                                8));

    const std::string last = ymodem_data_block(9, "x");
    // 0xF6 is 255 - 9, the complement of the block number. The escape ends at the x, which is no
    // hex digit, so x is the first data byte.
    EXPECT_EQ(last.substr(0, 4), std::string("\x01\x09\xF6x", 4));
    EXPECT_EQ(last.substr(4, 127), std::string(127, '\0')) << "filled with 0x00, not 0x1A";
    // The cast is needed where char is signed: the byte would read as -1 and not equal 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(ymodem_data_block(0, "x")[2]), 0xFF);

    const std::string end = ymodem_end_block();
    EXPECT_EQ(end, std::string("\x04\x00\xFF", 3) + std::string(130, '\0'));
}

TEST(YModemSender, SendsTheWholeFileThenTheEndSequence) {
    // 1024 is exactly 8 blocks and must not bring an empty ninth. 1025 needs a ninth block with
    // one byte of data and 127 zeros, since 9 * 128 = 1152.
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1025}}) {
        const std::string file = file_of(size);
        const Transcript t = run(file, willing());
        EXPECT_EQ(t.outcome, YModemOutcome::Complete) << size;
        const auto blocks = t.data_blocks();
        ASSERT_EQ(blocks.size(), size == 1024 ? 8u : 9u) << size;
        std::string received;
        for (const auto& b : blocks) {
            received += b.substr(3, 128);
        }
        EXPECT_EQ(received.substr(0, size), file);
        EXPECT_EQ(received.substr(size), std::string(received.size() - size, '\0'));
        EXPECT_TRUE(t.shows("XMODEM PACKET NUMBER 001 SENT - 6 - ACK 00128 TOTAL\r\n"));
        EXPECT_TRUE(t.shows("01024 TOTAL\r\n"));
        EXPECT_TRUE(t.shows("YMODEM NULL BLOCK SENT - END OF TRANS LENGTH 133\r\n"));
        EXPECT_TRUE(t.shows("YMODEM TRANSFER COMPLETE\r\n"));
        ASSERT_GE(t.sent.size(), 2u);
        // The end block is the last write but one, and the three EOTs go out together as a single
        // write.
        EXPECT_EQ(t.sent[t.sent.size() - 2], ymodem_end_block());
        EXPECT_EQ(t.sent.back(), std::string(3, static_cast<char>(EOT)));
        EXPECT_TRUE(t.steps.back().mode_off && t.steps.back().clear_mailbox);
    }
}

TEST(YModemSender, EmptiesTheMailboxBeforeEveryBlockSoAQuickReplyIsKept) {
    const Transcript t = run(file_of(600), willing());
    int blocks = 0;
    for (const auto& step : t.steps) {
        if (step.send.size() == YMODEM_BLOCK_BYTES && step.send[0] == SOH) {
            ++blocks;
            // The flag has to be on the step that carries the block. Emptying the mailbox on the
            // step after it would throw away a reply that came in right behind the block.
            EXPECT_TRUE(step.clear_mailbox) << "block " << blocks;
            EXPECT_EQ(step.wait, Wait::Reply);
        }
    }
    EXPECT_EQ(blocks, 6);  // block 0 and five data blocks
}

TEST(YModemSender, BlockNumbersWrapAfter255) {
    const std::string file = file_of(300 * 128);
    const Transcript t = run(file, willing());
    ASSERT_EQ(t.outcome, YModemOutcome::Complete);
    const auto blocks = t.data_blocks();
    // The full 300 also proves that data block 256, numbered 0 like block 0, was not filtered out
    // as the header.
    ASSERT_EQ(blocks.size(), 300u);
    std::string received;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto number = static_cast<unsigned char>(blocks[i][1]);
        // Index 254 holds number 255, index 255 holds 0 and index 256 holds 1, so the count wraps
        // through 0 and does not skip it.
        ASSERT_EQ(number, (i + 1) % 256) << i;
        ASSERT_EQ(static_cast<unsigned char>(blocks[i][2]), 255 - number) << i;
        received += blocks[i].substr(3, 128);
    }
    EXPECT_EQ(received, file);
    EXPECT_TRUE(t.shows("XMODEM PACKET NUMBER 255 SENT -"));
    EXPECT_TRUE(t.shows("XMODEM PACKET NUMBER 000 SENT -"));
}

TEST(YModemSender, ARefusedBlockIsSentAgainUnchangedWithinItsLimit) {
    // (block refused, how many refusals, whether the transfer goes on)
    const struct {
        std::size_t block;
        int refusals;
        YModemEvent refusal;
        YModemOutcome outcome;
        const char* last_retry;
    } cases[] = {
        {2, 2, byte(NAK), YModemOutcome::Complete, "RETRY: 3\r\n"},
        {2, 1, byte(C), YModemOutcome::Complete, "RETRY: 2\r\n"},
        {2, 5, timeout(), YModemOutcome::Complete, "RETRY: 6\r\n"},  // the sixth send is honoured
        {2, 6, byte(NAK), YModemOutcome::Aborted, "RETRY: 6\r\n"},
        {1, 6, byte(NAK), YModemOutcome::Complete, "RETRY: 6\r\n"},  // block 1 has a seventh send
        {1, 7, byte(NAK), YModemOutcome::Aborted, "RETRY: 6\r\n"},
    };
    for (const auto& c : cases) {
        int refused = 0;
        const Transcript t = run(file_of(5 * 128), willing([&](const YModemStep& step, std::size_t blocks) {
                                     // A count above 1 rules out block 0. The size is tested
                                     // before send[1] is read, because a step may send nothing.
                                     // Byte 1 is the block number, so resends of the same block
                                     // match again.
                                     const bool in_flight = blocks > 1 && step.send.size() == YMODEM_BLOCK_BYTES &&
                                                            static_cast<unsigned char>(step.send[1]) == c.block;
                                     if (in_flight && refused < c.refusals) {
                                         ++refused;
                                         return std::optional<YModemEvent>(c.refusal);
                                     }
                                     return std::optional<YModemEvent>();
                                 }));
        const std::string what = "block " + std::to_string(c.block) + " refused " + std::to_string(c.refusals);
        EXPECT_EQ(t.outcome, c.outcome) << what;
        EXPECT_TRUE(t.shows(c.last_retry)) << what;
        const auto blocks = t.data_blocks();
        // Just one block is refused in each case, so the list is in order up to its first send,
        // and index c.block - 1 finds it. Whole blocks are compared; a resend that differed in one
        // byte would lower the count.
        const auto sends = std::count(blocks.begin(), blocks.end(), blocks[c.block - 1]);
        // One send more than the refusals, up to the limit. Block 2 refused twice goes out 3
        // times; refused 6 times it stops at 6, while block 1 refused 7 times stops at 7.
        EXPECT_EQ(sends, std::min(c.refusals + 1, c.block == 1 ? 7 : 6)) << what;
        if (c.outcome == YModemOutcome::Aborted) {
            EXPECT_EQ(t.cans(), 0) << what << ": retries spent cancel nothing";
            EXPECT_TRUE(t.shows("YMODEM TRANSFER ABORTED\r\n")) << what;
            EXPECT_FALSE(t.shows("COMPLETE")) << what;
        }
    }
}

TEST(YModemSender, ACancelWaitsForALateAckThenSendsThreeCans) {
    const Transcript t = run(file_of(4 * 128), [](const YModemStep& step, std::size_t blocks) {
        // Must be tested before the block count, which is still 3 during this wait; otherwise the
        // late wait would get the cancel again instead of an ACK.
        if (step.wait == Wait::AckOnly) {
            return byte(ACK);
        }
        if (blocks == 3) {  // block 2 is in flight
            YModemEvent cancel{Kind::Abort};
            cancel.cancel_requested = true;
            return cancel;
        }
        return blocks == 0 ? byte(C) : byte(ACK);
    });
    EXPECT_EQ(t.outcome, YModemOutcome::Cancelled);
    EXPECT_TRUE(t.shows("XMODEM PACKET NUMBER 002 SENT -ABORT\r\nACK "));
    EXPECT_FALSE(t.shows("00256 TOTAL")) << "the late ACK does not advance the position";
    EXPECT_EQ(t.cans(), 3);
    // CAN, 0.3 s, CAN, 0.3 s, CAN, 0.3 s; the mode ends before the last line, which is not relayed.
    int can_steps = 0;
    for (const auto& step : t.steps) {
        if (step.send == std::string(1, static_cast<char>(CAN))) {
            ++can_steps;
            EXPECT_EQ(step.wait, Wait::Pause);
            EXPECT_DOUBLE_EQ(step.seconds, 0.3);
        }
    }
    EXPECT_EQ(can_steps, 3);
    // Looks for a step whose text begins with the cancel line, so that its own flags and pause can
    // be checked. The assertion that follows guards the dereferences after it.
    const auto cancelled = std::find_if(t.steps.begin(), t.steps.end(),
                                        [](const YModemStep& s) { return s.show.find("CANCEL SENT") == 0; });
    ASSERT_NE(cancelled, t.steps.end());
    EXPECT_TRUE(cancelled->mode_off);
    EXPECT_DOUBLE_EQ(cancelled->seconds, 1.5);
    EXPECT_EQ(t.steps.back().show, "YMODEM TRANSFER CANCELLED\r\n");
}

TEST(YModemSender, TheUnitEndingTheDataPhaseAbortsWithoutCans) {
    for (const unsigned char b : {CAN, EOT, ESC}) {
        const Transcript t =
            run(file_of(4 * 128), willing([b](const YModemStep&, std::size_t blocks) {
                    // A count of 2 means data block 1 awaits its reply, so the data phase has
                    // begun. The same CAN in answer to block 0 ends differently, with three CANs
                    // from this end, as the next test shows.
                    return blocks == 2 ? std::optional<YModemEvent>(byte(b)) : std::optional<YModemEvent>();
                }));
        EXPECT_EQ(t.outcome, YModemOutcome::Aborted) << int(b);
        EXPECT_EQ(t.cans(), 0) << int(b);
        EXPECT_TRUE(t.shows("YMODEM TRANSFER ABORTED\r\n")) << int(b);
    }
}

TEST(YModemSender, WithoutReadySignalOrHeaderAckItGivesUpFromThisEnd) {
    // No "C" in three waits.
    Transcript t = run(file_of(2048), [](const YModemStep&, std::size_t) { return timeout(); });
    EXPECT_EQ(t.outcome, YModemOutcome::AbortedFromThisEnd);
    int not_received = 0;
    // Each search resumes one character past the last match, so the loop counts the occurrences
    // and ends at npos.
    for (std::size_t at = 0; (at = t.shown.find("YMODEM WAITING FOR C - NOT RECEIVED\r\n", at)) != std::string::npos;
         ++at) {
        ++not_received;
    }
    EXPECT_EQ(not_received, 3);
    EXPECT_EQ(t.cans(), 3);
    EXPECT_TRUE(t.shows("CANCEL SENT TO REMOTE\r\nYMODEM TRANSFER ABORTED FROM THIS END\r\n"));
    EXPECT_TRUE(t.data_blocks().empty());

    // Block 0 answered with "C" three times: sent three times, then given up.
    t = run(file_of(2048), [](const YModemStep&, std::size_t) { return byte(C); });
    EXPECT_EQ(t.outcome, YModemOutcome::AbortedFromThisEnd);
    // Counted in t.sent, because data_blocks() leaves block 0 out.
    EXPECT_EQ(std::count(t.sent.begin(), t.sent.end(), ymodem_header_block("TQ_PGM.BIN", 2048)), 3);

    // The unit cancels before the data: this end still sends its CANs.
    t = run(file_of(2048), [](const YModemStep&, std::size_t blocks) { return blocks == 0 ? byte(C) : byte(CAN); });
    EXPECT_EQ(t.outcome, YModemOutcome::AbortedFromThisEnd);
    EXPECT_EQ(t.cans(), 3);
}

TEST(YModemSender, UnexpectedBytesAreSkippedUntilTheSixthCancels) {
    int junk = 0;
    const Transcript t = run(file_of(4 * 128), willing([&](const YModemStep& step, std::size_t blocks) {
                                 // No late ACK may come here, or willing() would supply one by
                                 // default; the timeout shows that the cancel goes through without
                                 // it.
                                 if (step.wait == Wait::AckOnly) {
                                     return std::optional<YModemEvent>(timeout());
                                 }
                                 if (blocks == 2 && junk < 6) {
                                     ++junk;
                                     return std::optional<YModemEvent>(byte(SOH));
                                 }
                                 return std::optional<YModemEvent>();
                             }));
    // Also shows that junk causes no resend: another send would raise the block count to 3 and
    // stop the script before its sixth byte.
    EXPECT_EQ(junk, 6);
    // The number shown is the byte's decimal value, 1 for SOH.
    EXPECT_TRUE(t.shows(" 1 - UNKNOWN\r\n 1 - UNKNOWN\r\n"));
    EXPECT_TRUE(t.shows("UNKNOWN\r\nABORT\r\n"));
    EXPECT_EQ(t.outcome, YModemOutcome::Cancelled);
    EXPECT_EQ(t.cans(), 3);

    // Five are only noise: the sixth reply is the unit's ACK.
    junk = 0;
    const Transcript calm = run(file_of(4 * 128), willing([&](const YModemStep&, std::size_t blocks) {
                                    if (blocks == 2 && junk < 5) {
                                        ++junk;
                                        return std::optional<YModemEvent>(byte(STX));
                                    }
                                    return std::optional<YModemEvent>();
                                }));
    EXPECT_EQ(calm.outcome, YModemOutcome::Complete);
}

TEST(YModemSender, CompleteOnlyWhenTheWholeEndSequenceWasWritten) {
    // The end block's write fails.
    YModemSender sender("TQ_PGM.BIN", file_of(128));
    // A 128-byte file gives the shortest full path: C, block 0, pause, block 1, pause, end block.
    // Each next() answers the step before it, so the order of these calls is the transfer itself.
    YModemStep step = sender.start();
    step = sender.next(byte(C));
    step = sender.next(byte(ACK));
    step = sender.next({});  // the pause before block 1
    ASSERT_EQ(step.send.size(), YMODEM_BLOCK_BYTES);
    step = sender.next(byte(ACK));
    ASSERT_NE(step.show.find("FINISHING TRANSFER"), std::string::npos);
    step = sender.next({});
    ASSERT_EQ(step.send, ymodem_end_block());
    // Takes the place of the event that would report the end block as written; the sender must
    // finish right here, without the closing EOTs.
    step = sender.next({Kind::SendFailed});
    EXPECT_TRUE(step.finished);
    EXPECT_EQ(step.show, "YMODEM TRANSFER ABORTED\r\n");
    EXPECT_EQ(sender.outcome(), YModemOutcome::Aborted);

    // The program stops during the pause before the end block.
    YModemEvent stop;
    // run() hands this event to each step that waits on Wait::Pause, while the unit itself stays
    // willing.
    stop.stop_requested = true;
    const Transcript t = run(file_of(128), willing(), stop);
    EXPECT_EQ(t.outcome, YModemOutcome::Aborted);
    EXPECT_FALSE(t.shows("COMPLETE"));
}

}  // namespace vl
