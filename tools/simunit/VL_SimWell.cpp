/*
 * Advances a simulated well by one fixed interval per call and turns the result into a packet of
 * gas, sensor, rig and truth values. A small state machine moves the bit and sets a pump target;
 * the ramped pump rates then add strokes, and strokes decide when a parcel of mud cut at the bit
 * has climbed to surface. Surface gas feeds both the gas readings and a chromatograph that works
 * in cycles. All of it shares one State, and one random stream is drawn in code order, so packets
 * have to be produced in sequence.
 */
#include "simunit/VL_SimWell.h"

#include "simunit/VL_SimRandom.h"

#include "core/runtime/VL_Numbers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace vl::sim {

namespace {

// Noise channels, so that each quantity wanders on its own.
enum NoiseChannel : std::uint64_t {
    NOISE_ROP = 0x11,
    NOISE_BACKGROUND = 0x22,
    NOISE_AZIMUTH = 0x33,
    NOISE_CO2 = 0x44,
    NOISE_RSSI = 0x55,
    NOISE_BASELINE = 0x66,
};

constexpr double ON_BOTTOM_TOLERANCE_FT = 3.0;
constexpr double PICK_UP_FT = 30.0;
constexpr double TRIP_CIRCULATE_OFF_BOTTOM_FT = 5.0;
constexpr double TRIP_STAND_MOVE_SEC = 60.0;
constexpr double TRIP_SLIPS_SEC = 90.0;
constexpr int FILL_PIPE_EVERY_STANDS = 25;
constexpr double FILL_PIPE_SPM = 30.0;
constexpr double FILL_PIPE_SEC = 60.0;
// At 6 s packets a pump gains or loses 12 spm per packet, so a stop from 57 spm passes 45, 33, 21
// and 9 before it reaches 0. Mud therefore still flows for some packets after the target drops to
// zero.
constexpr double PUMP_RAMP_SPM_PER_SEC = 2.0;
/// Air drawn through the trap while no mud flows.
constexpr double AIR_GAS_UNITS = 1.5;
constexpr double GAS_TRAP_DECAY_SEC = 120.0;
constexpr double CG_WINDOW_HALF_SEC = 8.0;
// Keeps the voltage to one digit before the point, so that five decimals fit the seven characters
// of CG_Vout.
constexpr double CG_MAX_VOLTS = 4.79;

/// Composition of the formation's background gas: almost dry.
constexpr std::array<double, 7> BACKGROUND_COMPOSITION{0.88, 0.06, 0.03, 0.008, 0.012, 0.005, 0.005};
/// Detector volts per gas unit, and peak widths (seconds), per component.
constexpr std::array<double, 7> CG_VOLTS_PER_GU{0.004, 0.006, 0.008, 0.010, 0.010, 0.012, 0.012};
constexpr std::array<double, 7> CG_PEAK_SIGMA_SEC{3.0, 4.0, 5.0, 5.5, 6.0, 7.0, 8.0};

// Scales, rounds to a whole number and scales back: 12.34 with one decimal becomes 123.4, then
// 123, then 12.3.
double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return round_half_even(value * scale) / scale;
}

// The mud that leaves the bit during one packet. `strokes` is the running stroke count at that
// moment and `bit_ft` the depth it has to climb from; together they tell when it arrives.
// `hole_ft` is carried along to become the true lag depth.
struct Parcel {
    double strokes = 0;
    double bit_ft = 0;
    double hole_ft = 0;
    double gas_units = 0;
    std::array<double, 7> composition{};
    double h2s_ppm = 0;
};

}  // namespace

std::string_view activity_name(Activity activity) {
    switch (activity) {
        case Activity::Drilling:
            return "drilling";
        case Activity::Connection:
            return "connection";
        case Activity::Circulating:
            return "circulating";
        case Activity::TripOut:
            return "trip out";
        case Activity::BitChange:
            return "bit change";
        case Activity::TripIn:
            return "trip in";
        case Activity::Washing:
            return "washing to bottom";
    }
    return "unknown";
}

struct WellGenerator::State {
    explicit State(const WellConfig& c)
        : rng(c.seed), noise_seed(c.seed * 0x9E3779B97F4A7C15ull + 7), expected(c.cg_retention_sec) {}

    Rng rng;
    // Seeds the smooth noise, which is looked up by depth or time and takes nothing from `rng`.
    // Each use XORs in its channel number.
    std::uint64_t noise_seed;
    std::int64_t index = 0;

    // Drilling state.
    double hole = 0;
    double bit = 0;
    Activity activity = Activity::Drilling;
    int phase = 0;
    // The phase fields matter only outside Drilling. They go stale when drilling resumes, and
    // start_phase sets them all again.
    double phase_sec = 0;  ///< length of the current phase
    double phase_left = 0;
    double phase_bit_from = 0;
    double phase_bit_to = 0;
    double next_connection_ft = 0;
    double next_trip_ft = 0;
    double footage_on_bit = 0;
    int stands_run = 0;
    double rop = 0;

    // Pumps and the mud's way up the annulus.
    std::array<double, 3> spm{};
    double total_strokes = 0;
    double residual_gas = 0;  ///< gas gathered at the bit while the mud stood still
    std::deque<Parcel> annulus;
    // Grows by the number of parcels dropped from the front. This works because next() pushes
    // exactly one parcel per packet, so parcel and packet numbers match.
    std::int64_t annulus_base = 0;  ///< packet index of annulus.front()
    double surface_gas = 0;
    std::array<double, 7> surface_composition = BACKGROUND_COMPOSITION;
    double surface_h2s = 0;

    // Survey and gamma, held while the MWD tool is silent.
    double inclination = 0;
    double azimuth = 0;
    double gamma_depth = 0;
    double gamma = 0;
    int rssi = 18;

    // Chromatograph.
    std::array<double, 7> expected;
    // Gas sampled at the start of the running cycle, which shapes the peaks now on the detector;
    // reported_gas holds the sample taken before it.
    std::array<double, 7> injection_gas{};
    std::array<double, 7> reported_gas{};

    std::vector<Layer> layers;
};

// State is built from config_ before the corrections below, which is fine as it reads just the
// seed and the retention times. config_ must stay declared ahead of state_ for this to work.
WellGenerator::WellGenerator(WellConfig config) : config_(config), state_(std::make_unique<State>(config_)) {
    config_.pump_count = std::clamp(config_.pump_count, 1, 3);
    // The comparison is also false for NaN, so zero, negative and NaN intervals all become 6 s.
    // Later divisions by the interval rely on this.
    config_.packet_interval_sec = config_.packet_interval_sec > 0 ? config_.packet_interval_sec : 6.0;
    auto& s = *state_;
    s.hole = std::max(0.0, config_.start_depth_ft);
    s.bit = s.hole;
    const double stand = std::max(1.0, config_.stand_length_ft);
    // The first multiple of the stand length strictly below the start: from 2500 ft with 90 ft
    // stands, floor(27.8) + 1 = 28 gives 2520 ft. A start at exactly 2520 ft gives 2610 ft.
    s.next_connection_ft = (std::floor(s.hole / stand) + 1.0) * stand;
    s.next_trip_ft =
        config_.trip_interval_ft > 0 ? s.hole + config_.trip_interval_ft : std::numeric_limits<double>::infinity();
    // Pumps in service begin at full rate, because the run opens in Drilling and not in a ramp.
    for (int p = 0; p < config_.pump_count; ++p) {
        s.spm[p] = config_.drilling_spm_per_pump;
    }
    s.inclination = 0.3;
    s.azimuth = 140.0;
}

// The destructor and moves are defined here because unique_ptr needs the complete State to delete
// it. A moved-from generator has a null state_, so it must be assigned to before next() or any
// other method that reads state_ is called.
WellGenerator::~WellGenerator() = default;
WellGenerator::WellGenerator(WellGenerator&&) noexcept = default;
WellGenerator& WellGenerator::operator=(WellGenerator&&) noexcept = default;

std::int64_t WellGenerator::next_index() const {
    return state_->index;
}

// Moves just the detection window. The peaks themselves stay at the configured retention times, so
// a wrong setting shows up as a window that misses its peak. An index out of range is ignored and
// a negative time becomes 0.
void WellGenerator::set_expected_peak_seconds(int component, double seconds) {
    if (component >= 0 && component < CG_COMPONENT_COUNT) {
        state_->expected[component] = std::max(0.0, seconds);
    }
}

double WellGenerator::expected_peak_seconds(int component) const {
    return component >= 0 && component < CG_COMPONENT_COUNT ? state_->expected[component] : 0.0;
}

// next() may append to this vector, so references and iterators into it do not survive a call.
const std::vector<Layer>& WellGenerator::layers() const {
    return state_->layers;
}

namespace {

/// Makes layers down to at least `depth`.
void extend_layers(std::vector<Layer>& layers, Rng& rng, double depth) {
    // The test is `<=` because a layer excludes its own bottom: the last layer must end strictly
    // deeper than `depth` for layer_at to find it.
    while (layers.empty() || layers.back().bottom_ft <= depth) {
        Layer layer;
        layer.top_ft = layers.empty() ? 0.0 : layers.back().bottom_ft;
        const double pick = rng.uniform();
        // Shares are 50 % shale, 30 % sand, 15 % limestone and 5 % coal.
        layer.rock = pick < 0.5    ? Layer::Rock::Shale
                     : pick < 0.8  ? Layer::Rock::Sand
                     : pick < 0.95 ? Layer::Rock::Limestone
                                   : Layer::Rock::Coal;
        // Drawn for coal too, although coal replaces it with a thin seam below. Leaving out the
        // draw would shift every later random value.
        double thickness = rng.uniform(40.0, 300.0);
        switch (layer.rock) {
            case Layer::Rock::Shale:
                layer.rop_ft_per_hour = rng.uniform(40.0, 70.0);
                layer.gamma_api = rng.uniform(90.0, 140.0);
                break;
            case Layer::Rock::Sand:
                layer.rop_ft_per_hour = rng.uniform(80.0, 150.0);
                layer.gamma_api = rng.uniform(25.0, 50.0);
                break;
            case Layer::Rock::Limestone:
                layer.rop_ft_per_hour = rng.uniform(25.0, 50.0);
                layer.gamma_api = rng.uniform(15.0, 30.0);
                layer.h2s_ppm = rng.chance(0.15) ? rng.uniform(5.0, 45.0) : 0.0;
                break;
            case Layer::Rock::Coal:
                thickness = rng.uniform(3.0, 15.0);
                layer.rop_ft_per_hour = rng.uniform(120.0, 200.0);
                layer.gamma_api = rng.uniform(10.0, 25.0);
                break;
        }
        layer.bottom_ft = layer.top_ft + thickness;
        const bool reservoir = layer.rock == Layer::Rock::Sand || layer.rock == Layer::Rock::Limestone;
        if (reservoir && rng.chance(0.35)) {
            // The show starts 10 to 40 % of the way into the layer and is cut off at the layer's
            // bottom, so it never reaches into the next rock.
            const double show_top = layer.top_ft + thickness * rng.uniform(0.1, 0.4);
            layer.show_top_ft = show_top;
            layer.show_bottom_ft = std::min(layer.bottom_ft, show_top + rng.uniform(5.0, 60.0));
            layer.show_peak_gas_units = rng.uniform(100.0, 1200.0);
            // Wetter shows carry more of the heavy components.
            const double wet = rng.uniform(0.0, 1.0);
            std::array<double, 7> c{0.80 - 0.15 * wet,  0.09 + 0.04 * wet, 0.05 + 0.04 * wet, 0.015 + 0.01 * wet,
                                    0.02 + 0.015 * wet, 0.01 + 0.01 * wet, 0.01 + 0.01 * wet};
            // The raw shares do not add up to 1 (0.97 at wet = 1, 0.995 at wet = 0). Dividing by
            // the sum lets gas units times share split a total without loss.
            double sum = 0;
            for (const double v : c) {
                sum += v;
            }
            for (auto& v : c) {
                v /= sum;
            }
            layer.show_composition = c;
        }
        layers.push_back(layer);
    }
}

// Binary search for the first layer whose bottom is deeper than `depth`; with a bottom at 100 ft,
// a depth of 100 belongs to the layer below. Depths past the last layer get the last one, and the
// list must not be empty.
const Layer& layer_at(const std::vector<Layer>& layers, double depth) {
    const auto it =
        std::upper_bound(layers.begin(), layers.end(), depth, [](double d, const Layer& l) { return d < l.bottom_ft; });
    return it == layers.end() ? layers.back() : *it;
}

double rock_gas_factor(Layer::Rock rock) {
    switch (rock) {
        case Layer::Rock::Shale:
            return 1.2;
        case Layer::Rock::Sand:
            return 0.9;
        case Layer::Rock::Limestone:
            return 0.8;
        case Layer::Rock::Coal:
            return 3.0;
    }
    return 1.0;
}

}  // namespace

// The order of steps matters: activity, pump rates, strokes, the new parcel, the parcel at
// surface, then the readings, each using results of the one before. Random draws happen in the
// same order, so an added, removed or moved draw changes all later values for a given seed.
PacketRow WellGenerator::next() {
    auto& s = *state_;
    const WellConfig& c = config_;
    const double dt = c.packet_interval_sec;
    Rng& rng = s.rng;
    // Done before any layer reference is taken, since growing the vector would leave `layer` and
    // `bit_layer` dangling. The 500 ft margin covers the hole made in this packet.
    extend_layers(s.layers, rng, std::max(s.hole, s.bit) + 500.0);

    const double drilling_spm = c.drilling_spm_per_pump;
    // Reads the present bit depth as the starting point, so s.bit has to be final before the call.
    // A phase lasts at least one interval, which also keeps the progress division away from zero.
    auto start_phase = [&](Activity activity, int phase, double seconds, double bit_to) {
        s.activity = activity;
        s.phase = phase;
        s.phase_sec = std::max(dt, seconds);
        s.phase_left = s.phase_sec;
        s.phase_bit_from = s.bit;
        s.phase_bit_to = bit_to;
    };
    auto update_survey = [&] {
        const double md = s.bit;
        // Builds 0.025 degrees per foot below kickoff: with kickoff at 4000 ft, 5000 ft gives 25.3
        // degrees, and the cap of 35 is reached at 5388 ft.
        const double angle = md < c.kickoff_depth_ft ? 0.3 : std::min(35.0, 0.3 + (md - c.kickoff_depth_ft) * 0.025);
        s.inclination = std::max(0.0, angle + 0.1 * rng.normal());
        s.azimuth =
            std::fmod(140.0 + 12.0 * (value_noise(s.noise_seed ^ NOISE_AZIMUTH, md / 500.0) - 0.5) + 360.0, 360.0);
    };

    // The rig's activity over this interval: what the bit and the pumps do.
    double target_spm = 0;  // per pump in service
    int pumps_wanted = c.pump_count;
    // Only the Drilling case sets it again, and a rate above zero is what later marks the packet
    // as cutting rock.
    s.rop = 0;
    switch (s.activity) {
        case Activity::Drilling: {
            const Layer& layer = layer_at(s.layers, s.hole);
            // A bit with 1000 ft on it drills at 75 % of its speed; the floor of 55 % is reached
            // after 1800 ft.
            const double wear = std::max(0.55, 1.0 - s.footage_on_bit / 4000.0);
            const double wander = 0.8 + 0.4 * value_noise(s.noise_seed ^ NOISE_ROP, s.hole / 25.0);
            s.rop = std::max(1.0, layer.rop_ft_per_hour * wander * wear * (1.0 + 0.05 * rng.normal()));
            const double advance = s.rop * dt / 3600.0;
            s.hole += advance;
            s.footage_on_bit += advance;
            s.bit = s.hole;
            target_spm = drilling_spm;
            // A trip takes precedence when a connection falls due in the same packet; the loop
            // after Washing then moves the connection depth on.
            if (s.hole >= s.next_trip_ft) {
                // Circulate bottoms up off bottom before pulling out.
                const double bottoms_up_sec =
                    s.hole * c.strokes_per_ft() / std::max(1.0, drilling_spm * c.pump_count) * 60.0;
                start_phase(Activity::Circulating, 0, std::clamp(bottoms_up_sec, 600.0, 5400.0),
                            s.hole - TRIP_CIRCULATE_OFF_BOTTOM_FT);
            } else if (s.hole >= s.next_connection_ft) {
                // The activity has now changed, so the phase block below already counts this
                // interval: with 6 s packets the 30 s pick-up lifts the bit 6 ft in the same
                // packet that drilled.
                start_phase(Activity::Connection, 0, 30.0, s.hole - PICK_UP_FT);
            }
            break;
        }
        case Activity::Connection:
            // 0 pick up with pumps on, 1 in slips with pumps off, 2 pumps back up, 3 ream to bottom.
            target_spm = s.phase == 1 ? 0.0 : drilling_spm;
            break;
        case Activity::Circulating:
        case Activity::Washing:
            target_spm = drilling_spm;
            break;
        case Activity::TripOut:
        case Activity::BitChange:
            target_spm = 0;
            break;
        case Activity::TripIn:
            // Phase 2 fills the pipe with one pump.
            target_spm = s.phase == 2 ? FILL_PIPE_SPM : 0.0;
            pumps_wanted = s.phase == 2 ? 1 : c.pump_count;
            break;
    }

    if (s.activity != Activity::Drilling) {
        // Time beyond the end of a phase is not carried over, so phases last whole packets: 45 s
        // at 6 s per packet takes 8 packets, or 48 s.
        s.phase_left -= dt;
        const double progress = std::clamp(1.0 - s.phase_left / s.phase_sec, 0.0, 1.0);
        s.bit = s.phase_bit_from + (s.phase_bit_to - s.phase_bit_from) * progress;
        if (s.phase_left <= 1e-9) {
            s.bit = s.phase_bit_to;
            const double trip_floor = std::clamp(c.trip_to_depth_ft, 0.0, s.hole);
            switch (s.activity) {
                case Activity::Connection:
                    if (s.phase == 0) {
                        const double minutes = std::max(2.0, c.connection_minutes + rng.uniform(-1.0, 1.0));
                        start_phase(Activity::Connection, 1, minutes * 60.0, s.bit);
                    } else if (s.phase == 1) {
                        start_phase(Activity::Connection, 2, 45.0, s.bit);
                    } else if (s.phase == 2) {
                        start_phase(Activity::Connection, 3, 60.0, s.hole);
                    } else {
                        // Drilling has no phase to start. This packet still reports zero rate of
                        // penetration, and new hole begins with the next one.
                        s.activity = Activity::Drilling;
                        s.next_connection_ft += std::max(1.0, c.stand_length_ft);
                        update_survey();
                    }
                    break;
                case Activity::Circulating:
                    start_phase(Activity::TripOut, 0, TRIP_STAND_MOVE_SEC,
                                std::max(trip_floor, s.bit - c.stand_length_ft));
                    break;
                case Activity::TripOut:
                    // Tested after both the move and the slips phase, so the trip turns round as
                    // soon as the floor is reached. At surface the bit is changed; a trip with a
                    // deeper floor runs back in with the same bit, and its footage and wear carry
                    // on.
                    if (s.bit <= trip_floor + 1e-6) {
                        if (trip_floor <= 0) {
                            start_phase(Activity::BitChange, 0, c.bit_change_minutes * 60.0, 0.0);
                        } else {
                            s.stands_run = 0;
                            start_phase(Activity::TripIn, 1, TRIP_SLIPS_SEC, s.bit);
                        }
                    } else if (s.phase == 0) {
                        start_phase(Activity::TripOut, 1, TRIP_SLIPS_SEC, s.bit);
                    } else {
                        start_phase(Activity::TripOut, 0, TRIP_STAND_MOVE_SEC,
                                    std::max(trip_floor, s.bit - c.stand_length_ft));
                    }
                    break;
                case Activity::BitChange:
                    s.footage_on_bit = 0;
                    s.stands_run = 0;
                    start_phase(Activity::TripIn, 1, TRIP_SLIPS_SEC, s.bit);
                    break;
                case Activity::TripIn:
                    // A stand is run only while more than one stand length remains, so the bit
                    // cannot pass bottom. With 4000 ft of hole and 90 ft stands from surface, 44
                    // stands reach 3960 ft and washing covers the last 40 ft.
                    if (s.bit >= s.hole - c.stand_length_ft - 1e-6) {
                        start_phase(Activity::Washing, 0, 180.0, s.hole);
                    } else if (s.phase == 0) {
                        ++s.stands_run;
                        // On stands 25, 50 and so on, the fill takes the place of the slips pause.
                        const bool fill = s.stands_run % FILL_PIPE_EVERY_STANDS == 0;
                        start_phase(Activity::TripIn, fill ? 2 : 1, fill ? FILL_PIPE_SEC : TRIP_SLIPS_SEC, s.bit);
                    } else {
                        start_phase(Activity::TripIn, 0, TRIP_STAND_MOVE_SEC, s.bit + c.stand_length_ft);
                    }
                    break;
                case Activity::Washing:
                    s.activity = Activity::Drilling;
                    s.next_trip_ft = s.hole + c.trip_interval_ft;
                    // Passes over connections that fell due by the trip: with hole at 4050.1 ft
                    // and a connection due at 4050, the next is at 4140. Otherwise drilling would
                    // stop at once for a connection.
                    while (s.next_connection_ft <= s.hole) {
                        s.next_connection_ft += std::max(1.0, c.stand_length_ft);
                    }
                    update_survey();
                    break;
                case Activity::Drilling:
                    break;
            }
        }
    }

    // Pumps ramp towards their target; the rates are sent to a tenth of a stroke.
    for (int p = 0; p < 3; ++p) {
        const double want = p < pumps_wanted ? target_spm : 0.0;
        const double step = PUMP_RAMP_SPM_PER_SEC * dt;
        double& rate = s.spm[p];
        rate = rate < want ? std::min(want, rate + step) : std::max(want, rate - step);
    }
    std::array<double, 3> sent_spm{};
    double total_spm = 0;
    for (int p = 0; p < 3; ++p) {
        // A stopped pump sends exactly 0 and draws no noise. The rounded rates are summed, not the
        // exact ones, so total_strokes matches what a receiver can add up; 114 spm over 6 s adds
        // 11.4 strokes.
        sent_spm[p] = s.spm[p] > 0 ? std::max(0.0, round_to(s.spm[p] + 0.3 * rng.normal(), 1)) : 0.0;
        total_spm += sent_spm[p];
    }
    s.total_strokes += total_spm / 60.0 * dt;
    // Taken from the sent rates, so whenever it is true, total_spm can be divided by.
    const bool pumps_on = total_spm > 0;

    // What the bit puts into the mud now.
    const Layer& bit_layer = layer_at(s.layers, std::max(0.0, s.hole));
    const double background =
        (6.0 + 10.0 * value_noise(s.noise_seed ^ NOISE_BACKGROUND, s.hole / 150.0)) * rock_gas_factor(bit_layer.rock);
    double show = 0;
    if (bit_layer.show_peak_gas_units > 0 && s.hole >= bit_layer.show_top_ft && s.hole <= bit_layer.show_bottom_ft) {
        const double span = std::max(1.0, bit_layer.show_bottom_ft - bit_layer.show_top_ft);
        // A half sine, zero at both edges and highest in the middle: a 400 unit show from 1000 to
        // 1040 ft gives about 283 units at 1010 ft.
        show = bit_layer.show_peak_gas_units * std::sin(std::numbers::pi * (s.hole - bit_layer.show_top_ft) / span);
    }
    if (pumps_on) {
        s.residual_gas *= std::exp(-dt / 30.0);
    } else {
        // Still mud gathers one background's worth of gas every 4 minutes, up to 15 times the
        // background after an hour. Once pumping resumes it fades with a 30 s time constant, which
        // leaves a short gas peak to travel up.
        s.residual_gas = std::min(background * 15.0, s.residual_gas + background * dt / 240.0);
    }
    const bool cutting = s.rop > 0;
    Parcel parcel;
    parcel.strokes = s.total_strokes;
    parcel.bit_ft = s.bit;
    parcel.hole_ft = s.hole;
    const double dry = (cutting ? background : background * 0.3) + s.residual_gas;
    const double wet = cutting ? show : 0.0;
    parcel.gas_units = dry + wet;
    for (int k = 0; k < CG_COMPONENT_COUNT; ++k) {
        // Average of the two compositions, weighted by their gas: 10 dry units at 0.88 C1 and 30
        // show units at 0.70 give 0.745.
        parcel.composition[k] =
            (dry * BACKGROUND_COMPOSITION[k] + wet * bit_layer.show_composition[k]) / std::max(1e-9, parcel.gas_units);
    }
    parcel.h2s_ppm = cutting ? bit_layer.h2s_ppm : 0.0;
    s.annulus.push_back(parcel);

    // The mud now at surface: the newest parcel that has been pumped the whole way up. Parcels
    // keep their order, so the search goes on from the previous one.
    const double strokes_per_ft = c.strokes_per_ft();
    std::size_t origin = 0;
    // Each parcel needs the strokes for the depth it left from, not for the bit's present depth.
    // The search stops at the first parcel still on its way, so one released later from a
    // shallower bit cannot overtake it. Parcels added with the pumps off share a stroke count and
    // arrive together, the newest winning.
    while (origin + 1 < s.annulus.size() &&
           s.total_strokes - s.annulus[origin + 1].strokes >= s.annulus[origin + 1].bit_ft * strokes_per_ft) {
        ++origin;
    }
    // The arrived parcel stays at the front, so the deque is never empty. Until the first arrival
    // that is packet 0's parcel, whose gas serves as the surface reading. `arrived` is bound after
    // the erase because erasing invalidates references.
    s.annulus.erase(s.annulus.begin(), s.annulus.begin() + static_cast<std::ptrdiff_t>(origin));
    s.annulus_base += static_cast<std::int64_t>(origin);
    const Parcel& arrived = s.annulus.front();
    if (pumps_on) {
        s.surface_gas = arrived.gas_units;
        s.surface_composition = arrived.composition;
        s.surface_h2s = arrived.h2s_ppm;
    } else {
        const double keep = std::exp(-dt / GAS_TRAP_DECAY_SEC);
        // Closes in on the air level with a 120 s time constant: 61.5 units fall to about 23.6
        // after two minutes. The composition is left as it was.
        s.surface_gas = AIR_GAS_UNITS + (s.surface_gas - AIR_GAS_UNITS) * keep;
        s.surface_h2s *= keep;
    }

    // MWD survey and gamma reach surface only while mud flows.
    if (pumps_on) {
        s.gamma_depth = std::max(0.0, s.bit - c.gamma_sensor_offset_ft);
        s.gamma = layer_at(s.layers, s.gamma_depth).gamma_api + 4.0 * rng.normal();
    }

    PacketRow row;
    row.index = s.index;
    const double sim_seconds = static_cast<double>(s.index) * dt;
    // Computed from the index, not summed, so rounding does not build up; with 2.5 s packets,
    // index 3 is 7.5 s and is stamped 7 s after the start.
    row.time = civil_from_seconds(civil_seconds(c.start) + static_cast<std::int64_t>(std::floor(sim_seconds)));
    const double hour_of_day = row.time.hour + row.time.minute / 60.0;
    // Daily temperature swing: 0 at 09:00, +1 at 15:00 and -1 at 03:00.
    const double daily = std::sin(2.0 * std::numbers::pi * (hour_of_day - 9.0) / 24.0);

    WellTruth& t = row.truth;
    t.sim_seconds = sim_seconds;
    t.activity = s.activity;
    t.pumps_on = pumps_on;
    t.on_bottom = s.bit > 0 && std::abs(s.hole - s.bit) <= ON_BOTTOM_TOLERANCE_FT;
    t.total_spm = total_spm;
    t.total_strokes = s.total_strokes;
    t.lag_strokes = s.bit * strokes_per_ft;
    t.lag_minutes = pumps_on ? t.lag_strokes / total_spm : 0.0;
    t.true_lag_depth = arrived.hole_ft;
    t.lag_origin_index = s.annulus_base;
    t.cut_gas_units = parcel.gas_units;
    t.background_gas_units = background;

    WitsFields& w = row.wits;
    w.BitDepth = round_to(s.bit, 1);
    w.HoleDepth = round_to(s.hole, 1);
    w.Pump1Spm = sent_spm[0];
    w.Pump2Spm = sent_spm[1];
    w.Pump3Spm = sent_spm[2];
    w.Inclination = round_to(s.inclination, 2);
    w.Azimuth = round_to(s.azimuth, 2);
    w.GammaDepth = round_to(s.gamma_depth, 1);
    w.Gamma = round_to(std::max(0.0, s.gamma), 1);

    // Chromatograph: one detector sample per packet; a finished cycle's gases are reported from
    // the first packet of the next cycle on.
    const auto samples_per_cycle = std::max<std::int64_t>(2, std::llround(c.cg_cycle_sec / dt));
    const std::int64_t sample = s.index % samples_per_cycle;
    if (sample == 0) {
        std::array<double, 7> injection{};
        for (int k = 0; k < CG_COMPONENT_COUNT; ++k) {
            injection[k] = s.surface_gas * s.surface_composition[k];
        }
        // The old injection has to be saved before it is overwritten. With 40 samples per cycle,
        // gas injected at packet 40 is reported in packets 80 to 119. The first cycle has no
        // predecessor and reports its own injection.
        s.reported_gas = s.index == 0 ? injection : s.injection_gas;
        s.injection_gas = injection;
    }
    const double sample_sec = static_cast<double>(sample) * dt;
    double signal = 0;
    int peaks_seen = 0;
    int window = 0;
    for (int k = 0; k < CG_COMPONENT_COUNT; ++k) {
        const double r = c.cg_retention_sec[k];
        const double sigma = CG_PEAK_SIGMA_SEC[k];
        signal += s.injection_gas[k] * CG_VOLTS_PER_GU[k] *
                  std::exp(-(sample_sec - r) * (sample_sec - r) / (2 * sigma * sigma));
        // Counts peaks whose apex has passed: at 60 s the default times 30 and 54 give 2.
        if (r <= sample_sec) {
            ++peaks_seen;
        }
        // Holds the component number plus one, or 0 outside all windows. For an expected time of
        // 54 s, the samples at 48, 54 and 60 s give 2. Where windows overlap, the later component
        // wins.
        if (std::abs(sample_sec - s.expected[k]) <= CG_WINDOW_HALF_SEC) {
            window = k + 1;
        }
    }
    const double baseline = 0.30 + 0.04 * value_noise(s.noise_seed ^ NOISE_BASELINE, sim_seconds / 3600.0);
    const double volts =
        std::clamp(baseline + 4.4 * std::tanh(signal / 4.4) + 0.0008 * rng.normal(), 0.0, CG_MAX_VOLTS);

    GasFields& g = row.gas;
    g.PacketDate = format_packet_date(row.time);
    g.PacketTime = format_packet_time(row.time);
    g.DrillDepth = w.HoleDepth;
    // The fields below that depend on gas use this rounded value, so oxygen, CO2, the voltages and
    // the raw counts agree with the figure sent.
    g.GasUnits = round_to(std::max(0.0, s.surface_gas * (1.0 + 0.01 * rng.normal())), 1);
    g.Oxygen = round_to(20.9 * (1.0 - g.GasUnits * 1e-4) + 0.02 * rng.normal(), 2);
    g.CO2 = round_to(0.04 + 0.05 * value_noise(s.noise_seed ^ NOISE_CO2, sim_seconds / 1800.0) + g.GasUnits * 1e-4, 3);
    g.attenuation = round_to(80.0 + rng.normal(), 0);
    g.BdTemp = round_to(92.0 + 8.0 * daily + 0.2 * rng.normal(), 1);
    g.ROP_Ft_Hr = round_to(s.rop, 1);
    g.ROP_Min_Ft = g.ROP_Ft_Hr > 0 ? round_to(60.0 / g.ROP_Ft_Hr, 2) : 0.0;
    g.Flow_lph = round_to(60.0 + 0.6 * rng.normal(), 1);
    g.SamVac_mmhg = round_to(-60.0 + 2.0 * rng.normal(), 1);
    g.DC_Volts = round_to(13.8 + 0.03 * rng.normal(), 2);
    // Two ranges of the same reading: the low one reaches its 4.95 V limit at 1896 units, the high
    // one is ten times coarser and gets there at 18960.
    g.GU_low_V = round_to(std::min(4.95, 0.21 + g.GasUnits * 0.0025), 3);
    g.GU_high_V = round_to(std::min(4.95, 0.21 + g.GasUnits * 0.00025), 3);
    const auto cycle = c.cg_first_cycle + s.index / samples_per_cycle;  // whole cycles
    g.CG_cycle_num = static_cast<double>(cycle);
    // Both counters stay within 0 to 7, so each fits a single digit after the voltage.
    g.CG_Vout = format_fixed(volts, 5) + static_cast<char>('0' + peaks_seen) + static_cast<char>('0' + window);
    g.H2Sppm = round_to(s.surface_h2s, 1);
    g.H2SVolts = round_to(0.40 + g.H2Sppm * 0.012, 3);
    // The gas test comes first, so with more than 1000 units the H2S condition is not reported.
    g.ErrorStr = g.GasUnits > 1000 ? "12" : g.H2Sppm > 25 ? "17" : "0";
    g.SampPumpSpeed = round_to(45.0 + 1.5 * rng.normal(), 0);
    // A slow walk that moves one step about every 50 packets and stays within 12 to 24.
    if (rng.chance(0.02)) {
        s.rssi = std::clamp(s.rssi + (rng.chance(0.5) ? 1 : -1), 12, 24);
    }
    g.RSSI = s.rssi;
    g.ACVolts = round_to(120.0 + rng.normal(), 1);
    g.ACFreq = round_to(60.0 + 0.03 * rng.normal(), 2);
    g.P12VAmps = round_to(1.8 + 0.08 * rng.normal(), 2);
    g.KTXTemp = round_to(84.0 + 6.0 * daily + 0.2 * rng.normal(), 1);
    g.CGPrs_mmhg = round_to(1100.0 + 4.0 * rng.normal(), 1);
    g.C1_GU = round_to(s.reported_gas[0], 2);
    g.C2_GU = round_to(s.reported_gas[1], 2);
    g.C3_GU = round_to(s.reported_gas[2], 2);
    g.IC4_GU = round_to(s.reported_gas[3], 2);
    g.NC4_GU = round_to(s.reported_gas[4], 2);
    g.IC5_GU = round_to(s.reported_gas[5], 2);
    g.NC5_GU = round_to(s.reported_gas[6], 2);
    g.Exh_Prs_mmhg = round_to(12.0 + 0.5 * rng.normal(), 1);
    g.CG_Prs_Temp = round_to(150.0 + 0.4 * rng.normal(), 1);
    g.HobbsUse = round_to(c.hobbs_start_hours + sim_seconds / 3600.0, 1);

    SensorFields& e = row.sensor;
    e.IR1CO2ADC = std::round(21000.0 - g.CO2 * 3000.0 + 15.0 * rng.normal());
    e.IR1RefADC = std::round(30500.0 + 10.0 * rng.normal());
    e.IR2C1ADC = std::round(std::max(500.0, 25000.0 - g.GasUnits * 4.0 + 15.0 * rng.normal()));
    e.IR2RefADC = std::round(30100.0 + 10.0 * rng.normal());
    // Uses the same voltage as CG_Vout, so the two describe one sample: 4.79 V gives 3923.
    e.CG_adc = std::round(volts * 819.0);
    e.CG_Temp = 150.0;
    e.O2_adc = std::round(g.Oxygen * 98.0 + 2.0 * rng.normal());
    e.H2S_adc = std::round(410.0 + g.H2Sppm * 8.0);

    // Comes last, as the time, the cycle arithmetic and the row's index above all need the number
    // of the present packet.
    ++s.index;
    return row;
}

// Runs every packet in full, because the random stream, the mud column and the rig phase depend on
// all packets before. A count of zero or less does nothing.
void WellGenerator::skip(std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        next();
    }
}

std::vector<PacketRow> generate_rows(const WellConfig& config, std::int64_t count) {
    WellGenerator well(config);
    std::vector<PacketRow> rows;
    // A negative count would turn into a huge size in the cast, so it is raised to 0 first; the
    // result is then an empty vector.
    rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, count)));
    for (std::int64_t i = 0; i < count; ++i) {
        rows.push_back(well.next());
    }
    return rows;
}

}  // namespace vl::sim
