#pragma once
// Packet lines as the unit writes them, a recording stand-in for the serial port, and a job
// database with the log and console captured.

#include "core/link/VL_PacketParse.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/link/VL_PortHandle.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/store/VL_StoreFixture.h"
#include "core/wits/VL_WitsParse.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

namespace vl::test {

/// `body` followed by a comma and its checksum.
inline std::string with_checksum(const std::string& body) {
    return body + "," + std::to_string(compute_vesperline_checksum(body + ",0"));
}

/// An enhanced (41-field) gas packet; every field has a plausible value until changed.
struct EnhancedPacket {
    std::array<std::string, VL_PACKET_WIRE_FIELD_DEFS.size()> fields;

    explicit EnhancedPacket(std::int64_t number = 1) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i] = fmt::format("{}.5", i);
        }
        set("SerNumJobNum", "*5123_JOB42");
        set("PacketDate", "2024/03/15");
        set("PacketTime", "09:30:00");
        set("CG_Vout", "0.12-3-1");
        set("ErrorStr", "0");
        set("packet_number", std::to_string(number));
    }
    EnhancedPacket& set(std::string_view column, std::string value) {
        const std::size_t i = field_index<StarPacketRow>(VL_PACKET_WIRE_FIELD_DEFS, column);
        EXPECT_LT(i, fields.size()) << column;
        fields[i] = std::move(value);
        return *this;
    }
    std::string body() const {
        std::string out;
        for (const auto& f : fields) {
            out += out.empty() ? f : "," + f;
        }
        return out;
    }
    std::string line() const { return with_checksum(body()); }
};

/// A standard (24-field) gas packet.
inline std::string standard_packet(std::int64_t number, const std::string& serial = "0302",
                                   const std::string& date = "240315", const std::string& time = "093000") {
    std::string body = "*," + serial + "," + date + "," + time + "," + std::to_string(number);
    for (int i = 5; i <= 22; ++i) {
        body += fmt::format(",{}.25", i);
    }
    return with_checksum(body);
}

inline std::string sensor_packet(const std::string& values = "1,2,3,4,5,6,7,8") {
    return with_checksum("&KTX," + values);
}

/// Records every command; `open` and `accept` decide what the writer does.
class FakePort final : public PortHandle {
public:
    explicit FakePort(std::vector<std::string>* events = nullptr) : events_(events) {}
    bool is_open() const override { return open; }
    bool send_command(std::string_view command, std::string_view style) override {
        commands.emplace_back(command);
        styles.emplace_back(style);
        if (events_ != nullptr) {
            events_->push_back("send " + std::string(command));
        }
        return accept;
    }
    bool open = true;
    bool accept = true;
    std::vector<std::string> commands;
    std::vector<std::string> styles;

private:
    std::vector<std::string>* events_;
};

/// A job database, the log in the temp folder, the clock sync idle; `console_has` finds a console
/// line by "style: text".
class LinkTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ensure_dependent_dir();
        open_log_file(dir.path() / "vesperline.log");
        set_pipeline_hooks({});
        settime::reset_sync();
    }
    void TearDown() override {
        settime::reset_sync();
        set_pipeline_hooks({});
        set_param_hooks({});
        set_wits_hooks({});
        StoreTest::TearDown();
    }

    std::string log_text() const { return read_text(dir.path() / "vesperline.log"); }
    bool logged_line(std::string_view part) const { return log_text().find(part) != std::string::npos; }
    bool console_has(std::string_view part) const {
        for (const auto& [style, text] : console) {
            if ((style + ": " + text).find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace vl::test
