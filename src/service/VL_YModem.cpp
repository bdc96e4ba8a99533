#include "service/VL_YModem.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vl {

namespace {

using namespace ymodem;

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> CRC_TABLE = make_crc_table();

std::string framed(unsigned char lead, std::uint8_t number, std::string payload) {
    payload.resize(YMODEM_DATA_BYTES, '\0');
    const std::uint16_t crc = crc16_xmodem(payload);
    std::string block;
    block.reserve(YMODEM_BLOCK_BYTES);
    block.push_back(static_cast<char>(lead));
    block.push_back(static_cast<char>(number));
    block.push_back(static_cast<char>(0xFF - number));
    block += payload;
    block.push_back(static_cast<char>(crc >> 8));
    block.push_back(static_cast<char>(crc & 0xFF));
    return block;
}

bool ends_wait_by_unit(int status) {
    return status == EOT || status == CAN || status == ESC;
}

}  // namespace

std::uint16_t crc16_xmodem(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (const char c : bytes) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ static_cast<unsigned char>(c)) & 0xFF]);
    }
    return crc;
}

std::string ymodem_header_block(std::string_view name, std::size_t size) {
    std::string payload;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x80) {
            payload.push_back(c);
        }
    }
    payload.push_back('\0');
    payload += std::to_string(size);
    if (payload.size() > YMODEM_DATA_BYTES) {
        payload.resize(YMODEM_DATA_BYTES);
    }
    return framed(SOH, 0, std::move(payload));
}

std::string ymodem_data_block(std::uint8_t number, std::string_view data) {
    return framed(SOH, number, std::string(data.substr(0, YMODEM_DATA_BYTES)));
}

std::string ymodem_end_block() {
    return framed(EOT, 0, {});
}

std::string_view ymodem_outcome_name(YModemOutcome outcome) {
    switch (outcome) {
        case YModemOutcome::Running:
            return "running";
        case YModemOutcome::Complete:
            return "complete";
        case YModemOutcome::Cancelled:
            return "cancelled";
        case YModemOutcome::Aborted:
            return "aborted";
        case YModemOutcome::AbortedFromThisEnd:
            return "aborted from this end";
    }
    return "unknown";
}

YModemSender::YModemSender(std::string name, std::string bytes, YModemTimings timings)
    : name_(std::move(name)), bytes_(std::move(bytes)), t_(timings) {}

YModemStep YModemSender::start() {
    return wait_ready("-----------------------\r\nSENDING YMODEM FILE NOW");
}

bool YModemSender::take_byte(unsigned char byte, std::string& show) {
    show += fmt::format(" {} - ", static_cast<int>(byte));
    switch (byte) {
        case EOT:
            show += "END OF TRANSMISSION\r\n";
            return true;
        case ACK:
            show += "ACK ";
            return true;
        case NAK:
            show += "NACK\r\n";
            return true;
        case CAN:
            show += "CANCEL\r\n";
            return true;
        case C:
            show += "OK TO START SENDING PACKETS\r\n";
            return true;
        case ESC:
            show += "ESCAPE\r\n";
            return true;
        default:
            break;
    }
    show += "UNKNOWN\r\n";
    if (++unexpected_ >= 6) {
        // A unit that only babbles is given up on as if cancelled.
        abort_ = true;
        show += "ABORT\r\n";
        return true;
    }
    return false;
}

YModemStep YModemSender::wait_ready(std::string show) {
    phase_ = Phase::WaitReady;
    unexpected_ = 0;
    YModemStep step{std::move(show)};
    step.wait = YModemStep::Wait::Reply;
    step.seconds = t_.ready_wait_sec;
    return step;
}

YModemStep YModemSender::send_block0(std::string show) {
    phase_ = Phase::Block0;
    unexpected_ = 0;
    ++attempts_;
    YModemStep step{std::move(show) + "YMODEM PACKET ZERO SENT"};
    // Emptied before the write, so that a quick reply is kept.
    step.clear_mailbox = true;
    step.send = ymodem_header_block(name_, bytes_.size());
    step.wait = YModemStep::Wait::Reply;
    step.seconds = t_.reply_wait_sec;
    return step;
}

YModemStep YModemSender::data_pass(std::string show) {
    if (abort_) {
        return end_of_data(std::move(show));
    }
    phase_ = Phase::DataPause;
    YModemStep step{std::move(show)};
    step.wait = YModemStep::Wait::Pause;
    step.seconds = t_.block_pause_sec;
    return step;
}

YModemStep YModemSender::send_data_block() {
    phase_ = Phase::DataReply;
    unexpected_ = 0;
    awaiting_ack_ = true;
    const std::string_view rest =
        position_ < bytes_.size() ? std::string_view(bytes_).substr(position_) : std::string_view();
    YModemStep step{fmt::format("XMODEM PACKET NUMBER {:03d} SENT -", block_)};
    step.clear_mailbox = true;
    step.send = ymodem_data_block(block_, rest);
    step.wait = YModemStep::Wait::Reply;
    step.seconds = t_.reply_wait_sec;
    return step;
}

YModemStep YModemSender::end_of_data(std::string show) {
    if (abort_) {
        return begin_cancel(std::move(show), true);
    }
    if (block_ != 0 && position_ >= bytes_.size()) {
        phase_ = Phase::FinishPause;
        YModemStep step{std::move(show) + "--------------------------------\r\nFINISHING TRANSFER - PLEASE WAIT\r\n"};
        step.wait = YModemStep::Wait::Pause;
        step.seconds = t_.finish_pause_sec;
        return step;
    }
    return finish(std::move(show) + "YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
}

YModemStep YModemSender::begin_cancel(std::string show, bool then_cancelled) {
    abort_ = true;
    cancel_then_cancelled_ = then_cancelled;
    if (awaiting_ack_) {
        // The block in flight may still be acknowledged; the unit is given a second for it.
        phase_ = Phase::CancelAck;
        YModemStep step{std::move(show)};
        step.wait = YModemStep::Wait::AckOnly;
        step.seconds = t_.cancel_ack_wait_sec;
        return step;
    }
    return send_can(std::move(show));
}

YModemStep YModemSender::send_can(std::string show) {
    phase_ = Phase::CancelCan;
    ++cans_sent_;
    YModemStep step{std::move(show)};
    step.send = std::string(1, static_cast<char>(CAN));
    step.wait = YModemStep::Wait::Pause;
    step.seconds = t_.cancel_gap_sec;
    return step;
}

YModemStep YModemSender::finish(std::string show, YModemOutcome outcome, bool mode_off) {
    phase_ = Phase::Done;
    outcome_ = outcome;
    YModemStep step{std::move(show)};
    step.mode_off = mode_off;
    step.clear_mailbox = true;
    step.finished = true;
    return step;
}

YModemStep YModemSender::next(const YModemEvent& event) {
    using Kind = YModemEvent::Kind;
    if (event.cancel_requested) {
        abort_ = true;
    }
    std::string show;
    // The status of a reply wait; `false` from `resolve` means the wait goes on.
    int status = 0;
    auto resolve = [&]() -> bool {
        switch (event.kind) {
            case Kind::Byte:
                status = event.byte;
                return take_byte(event.byte, show) || true;
            case Kind::Timeout:
                status = YMODEM_TIMEOUT_STATUS;
                show += fmt::format("PACKET NUMBER {} - TIMER TIMEOUT\r\n", block_);
                return true;
            case Kind::Abort:
                status = ESC;
                show += "ABORT\r\n";
                return true;
            case Kind::Done:
            case Kind::SendFailed:
                status = YMODEM_TIMEOUT_STATUS;
                return true;
        }
        return true;
    };
    auto continues = [&] {
        // An unexpected byte that did not end the wait.
        return event.kind == Kind::Byte && !abort_ && event.byte != EOT && event.byte != ACK && event.byte != NAK &&
               event.byte != CAN && event.byte != C && event.byte != ESC;
    };
    auto go_on = [&] {
        YModemStep step{std::move(show)};
        step.wait = YModemStep::Wait::Continue;
        return step;
    };

    switch (phase_) {
        case Phase::WaitReady: {
            resolve();
            if (continues()) {
                return go_on();
            }
            if (status == C && !abort_) {
                attempts_ = 0;
                return send_block0(std::move(show));
            }
            if (ends_wait_by_unit(status) || abort_) {
                return begin_cancel(std::move(show), false);
            }
            show += "YMODEM WAITING FOR C - NOT RECEIVED\r\n";
            if (++attempts_ >= 3) {
                return begin_cancel(std::move(show), false);
            }
            if (event.stop_requested) {
                return finish(std::move(show) + "YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
            }
            return wait_ready(std::move(show));
        }
        case Phase::Block0: {
            resolve();
            if (continues()) {
                return go_on();
            }
            if (status == ACK && !abort_) {
                block_ = 1;
                retry_ = 0;
                return data_pass(std::move(show));
            }
            if (ends_wait_by_unit(status) || abort_) {
                return begin_cancel(std::move(show), false);
            }
            show += "YMODEM PACKET ZERO - NOT OK\r\n";
            if (attempts_ >= 3) {
                return begin_cancel(std::move(show), false);
            }
            if (event.stop_requested) {
                return finish(std::move(show) + "YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
            }
            return send_block0(std::move(show));
        }
        case Phase::DataPause:
            if (event.stop_requested) {
                return end_of_data({});
            }
            if (abort_) {
                return end_of_data({});
            }
            return send_data_block();
        case Phase::DataReply: {
            if (event.kind == Kind::SendFailed) {
                awaiting_ack_ = false;
                return end_of_data({});
            }
            resolve();
            if (continues()) {
                return go_on();
            }
            if (abort_) {
                return end_of_data(std::move(show));
            }
            if (ends_wait_by_unit(status)) {
                awaiting_ack_ = false;
                return end_of_data(std::move(show));
            }
            if (status == ACK) {
                awaiting_ack_ = false;
                retry_ = 0;
                block_ = static_cast<std::uint8_t>(block_ + 1);
                position_ += YMODEM_DATA_BYTES;
                show += fmt::format("{:05d} TOTAL\r\n", position_);
                if (position_ >= bytes_.size()) {
                    return end_of_data(std::move(show));
                }
                retry_ = 1;
            } else {
                if (retry_ > 5) {
                    return end_of_data(std::move(show));
                }
                if (++retry_ > 1) {
                    show += fmt::format("RETRY: {}\r\n", retry_);
                }
            }
            if (event.stop_requested) {
                return end_of_data(std::move(show));
            }
            return data_pass(std::move(show));
        }
        case Phase::CancelAck: {
            if (event.kind == Kind::Byte && event.byte != ACK) {
                return go_on();  // anything but the acknowledgement is dropped
            }
            if (event.kind == Kind::Byte) {
                show += "ACK ";
            }
            awaiting_ack_ = false;
            phase_ = Phase::CancelSettle;
            YModemStep step{std::move(show)};
            step.wait = YModemStep::Wait::Pause;
            step.seconds = t_.cancel_settle_sec;
            return step;
        }
        case Phase::CancelSettle:
            return send_can({});
        case Phase::CancelCan: {
            if (cans_sent_ < 3) {
                return send_can({});
            }
            cancel_sent_ = true;
            if (!cancel_then_cancelled_) {
                return finish("CANCEL SENT TO REMOTE\r\nYMODEM TRANSFER ABORTED FROM THIS END\r\n",
                              YModemOutcome::AbortedFromThisEnd);
            }
            phase_ = Phase::CancelledPause;
            YModemStep step{"CANCEL SENT TO REMOTE\r\n"};
            step.mode_off = true;
            step.wait = YModemStep::Wait::Pause;
            step.seconds = t_.cancelled_pause_sec;
            return step;
        }
        case Phase::CancelledPause:
            return finish("YMODEM TRANSFER CANCELLED\r\n", YModemOutcome::Cancelled);
        case Phase::FinishPause: {
            if (event.stop_requested) {
                return finish("YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
            }
            phase_ = Phase::EndBlock;
            YModemStep step;
            step.send = ymodem_end_block();
            return step;
        }
        case Phase::EndBlock: {
            if (event.kind == Kind::SendFailed) {
                return finish("YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
            }
            phase_ = Phase::EndBlockPause;
            YModemStep step{fmt::format("YMODEM NULL BLOCK SENT - END OF TRANS LENGTH {}\r\n", YMODEM_BLOCK_BYTES)};
            step.wait = YModemStep::Wait::Pause;
            step.seconds = t_.finish_pause_sec;
            return step;
        }
        case Phase::EndBlockPause: {
            if (event.stop_requested) {
                return finish("YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
            }
            phase_ = Phase::EndEot;
            YModemStep step;
            step.send = std::string(3, static_cast<char>(EOT));
            step.wait = YModemStep::Wait::Pause;
            step.seconds = t_.eot_pause_sec;
            return step;
        }
        case Phase::EndEot:
            if (event.kind == Kind::SendFailed) {
                return finish("YMODEM TRANSFER ABORTED\r\n", YModemOutcome::Aborted);
            }
            return finish("YMODEM TRANSFER COMPLETE\r\n", YModemOutcome::Complete);
        case Phase::Done:
            break;
    }
    return finish({}, outcome_);
}

}  // namespace vl
