#pragma once
// The ways a line can go wrong between the unit and the program, as pure functions of the line and
// a seeded random source: a wrong checksum, a line cut short, noise bytes, absurd numbers, and
// writes split at random byte positions.

#include "simunit/VL_SimRandom.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::sim {

enum class Fault {
    Checksum,  ///< the checksum field is off by 1 to 255
    Cut,       ///< the line stops at a random byte, with or without its line end
    Noise,     ///< random bytes (control and non-ASCII included) inside the line
    Absurd,    ///< a number field holds 1e308, NaN, an infinity or an overflowing value; checksum still right
};

std::string_view fault_name(Fault fault);
std::optional<Fault> fault_from_name(std::string_view name);
inline constexpr Fault ALL_FAULTS[] = {Fault::Checksum, Fault::Cut, Fault::Noise, Fault::Absurd};

/// The bytes to send for `line` (given without its line end) spoilt by `fault`, line end included
/// where one is still sent.
std::string apply_fault(std::string_view line, Fault fault, Rng& rng);

/// `bytes` cut at random positions into pieces of at least one byte, each to be written on its own.
std::vector<std::string> split_for_writes(std::string_view bytes, Rng& rng);

}  // namespace vl::sim
