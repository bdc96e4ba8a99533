// libFuzzer target over the serial stream as the read loop takes it: bytes cut into reads, decoded
// as UTF-8, split into replies and packet text, echoed, cut into packet lines, and each line
// checked and parsed by its kind (gas, sensor module, WITS with its channels). Nothing is stored:
// the database insert is the one step left out.
//
// The first byte chooses the size of the reads (1 to 256 bytes), so that the fuzzer also tries
// characters and lines cut between two reads.
#include "VL_FuzzSupport.h"

#include "core/link/VL_CommandParse.h"
#include "core/link/VL_PacketBuffer.h"
#include "core/link/VL_PacketParse.h"
#include "core/runtime/VL_Console.h"
#include "core/store/VL_Wits.h"
#include "core/wits/VL_WitsParse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::program_folder();
    if (size == 0) {
        return 0;
    }
    const std::size_t read_size = 1 + data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    SerialTextDecoder decoder;
    CommandResponseFilter filter;
    VesperlinePacketBuffer packets;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
        const std::string text = decoder.feed(stream.substr(at, std::min(read_size, stream.size() - at)));
        if (text.empty()) {
            continue;
        }
        const std::string packet_text = filter.feed_serial_text(text, nullptr);
        write_serial_rx(packet_text);
        for (const std::string& line : packets.feed(packet_text)) {
            switch (line.empty() ? '\0' : line.front()) {
                case '*':
                    parse_validated_packet(line);
                    break;
                case '&':
                    parse_validated_sensor_packet(line);
                    break;
                case '^':
                    if (auto row = parse_validated_wits_packet(line)) {
                        const std::string witsdata = row->witsdata.value_or("");
                        mine_witsdata_globals(witsdata);
                        populate_wits_record_columns(*row, witsdata);
                        parse_wits_channel_csv(witsdata);
                    }
                    break;
                default:
                    break;
            }
        }
    }
    fuzz::forget_input();
    return 0;
}
