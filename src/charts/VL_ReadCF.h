#pragma once
// READCF: asks the unit for every component's calibration factor and expected peak seconds. The
// unit answers one line per component ("C1 1.00000 45"); the acquisition thread parses them and
// the UI thread, which owns the exchange and `G_CGCalFactor` / `G_CGExpectedPeakSec`, applies them.
// Lines the unit prints of its own accord are applied too; the exchange completes once every
// expected component has answered (five for a standard unit, seven for an enhanced one) or
// gives up after 15 s.

#include "core/link/VL_PortHandle.h"

#include <optional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr int READCF_TIMEOUT_MS = 15000;

/// One component line of the reply.
struct ReadCfLine {
    std::string token;
    /// 1 ... 7 for C1 ... NC5.
    int index = 0;
    double cal_factor = 0;
    double expected_peak_sec = 0;

    bool operator==(const ReadCfLine&) const = default;
};

/// A reply line as the unit writes it: a token in capitals, the factor and the seconds, with an
/// optional "<<" echo in front. Nothing for the header and every other line.
std::optional<ReadCfLine> parse_readcf_line(std::string_view line);

/// Component lines an answer holds: 7 for an enhanced unit (serial 5000 ... 5999), else 5.
int expected_readcf_components();

/// UI thread: starts the exchange and sends "READCF"; true when written.
bool send_readcf();

/// UI thread: stores one component's values and advances the exchange.
void apply_readcf_line(const ReadCfLine& line);

/// UI thread: whether a request waits for its answer.
bool readcf_pending();

/// Forgets the exchange (tests).
void reset_readcf_exchange();

namespace readcf {
/// Acquisition thread: the handler for every reply line of the unit. Never throws.
void process_response_line(PortHandle* port, std::string_view line);
}  // namespace readcf

}  // namespace vl
