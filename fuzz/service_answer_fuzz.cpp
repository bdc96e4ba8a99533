// libFuzzer target over the service's answers: the bytes of an HTTP/1.x answer, cut into reads,
// go through the answer reader (status line, headers, Content-Length, chunked or until-close
// bodies, interim answers), and a complete body through what the client does with it: UTF-8
// repair, the masking of USER CONTROL codes before it is shown or logged, the remote USER CONTROL
// phrases, the published version text, and the remote command handling (tags, payloads, unit
// addresses and the commands queued for the unit).
//
// The first byte chooses the size of the reads (1 to 256 bytes).
#include "VL_FuzzSupport.h"

#include "core/link/VL_CommandQueue.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_Https.h"
#include "service/VL_RemoteCommands.h"
#include "service/VL_UserControl.h"
#include "service/VL_VersionCheck.h"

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
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The limit is small so that the fuzzer reaches the refusal of a babbling answer too.
    HttpResponseReader reader(4096);
    HttpResponseReader::State state = HttpResponseReader::State::Incomplete;
    for (std::size_t at = 0; at < bytes.size() && state == HttpResponseReader::State::Incomplete; at += read_size) {
        state = reader.feed(bytes.substr(at, std::min(read_size, bytes.size() - at)));
    }
    if (state == HttpResponseReader::State::Incomplete) {
        state = reader.close();
    }
    // A body is handled as the service sends it; the raw bytes stand for an answer read whole.
    for (const std::string_view body :
         {std::string_view(reader.body()), state == HttpResponseReader::State::Complete ? std::string_view() : bytes}) {
        const std::string text = repair_utf8(body);
        mask_user_control_codes_in_text(text);
        parse_remote_user_control_command(text);
        normalize_version_token(text);
        handle_server_response(text);
    }
    G_stdin_line_queue.clear();
    fuzz::forget_input();
    return 0;
}
