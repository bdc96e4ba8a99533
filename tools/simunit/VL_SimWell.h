#pragma once
// The simulated well: a pure, seeded generator that drills a believable hole over simulated time
// and gives one row per gas packet, with the values by column name and the truth behind them
// (activity, strokes, the real lag). The unit on the pty sends these rows; tests, benchmarks and
// ready-made job databases take them directly.

#include "core/runtime/VL_Dates.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl::sim {

/// The chromatograph's components, in the order of their peaks.
inline constexpr std::array<std::string_view, 7> CG_COMPONENT_NAMES{"C1", "C2", "C3", "IC4", "NC4", "IC5", "NC5"};
inline constexpr int CG_COMPONENT_COUNT = 7;

enum class Activity { Drilling, Connection, Circulating, TripOut, BitChange, TripIn, Washing };
std::string_view activity_name(Activity activity);

struct WellConfig {
    std::uint64_t seed = 1;
    /// Local time of the first packet.
    CivilTime start{2027, 1, 4, 6, 0, 0};
    double packet_interval_sec = 6.0;
    double start_depth_ft = 2500.0;
    /// New hole between connections.
    double stand_length_ft = 90.0;
    /// Pumps-off time of a connection, before a random spread of a minute either way.
    double connection_minutes = 4.0;
    /// New hole between trips for a new bit; 0 never trips.
    double trip_interval_ft = 1500.0;
    /// How far a trip pulls the bit: 0 to surface.
    double trip_to_depth_ft = 0.0;
    double bit_change_minutes = 45.0;
    /// Pumps in service, 1 to 3; the WITS line always carries all three rates.
    int pump_count = 2;
    double drilling_spm_per_pump = 57.0;
    /// Barrels per stroke, the same for every pump.
    double pump_output_bbl_per_stroke = 0.108;
    /// Barrels per foot of annulus between hole and pipe (8.5 in hole, 5 in pipe).
    double annular_capacity_bbl_per_ft = 0.0459;
    double kickoff_depth_ft = 4000.0;
    /// Length of one chromatograph cycle; each packet carries one detector sample.
    double cg_cycle_sec = 240.0;
    int cg_first_cycle = 1;
    /// Seconds from injection to each component's peak apex.
    std::array<double, 7> cg_retention_sec{30, 54, 84, 114, 132, 168, 192};
    /// Distance of the gamma sensor behind the bit.
    double gamma_sensor_offset_ft = 45.0;
    double hobbs_start_hours = 1234.0;

    /// Feet of hole per pump stroke: the lag rate a calibrated program would use.
    double ft_per_stroke() const { return pump_output_bbl_per_stroke / annular_capacity_bbl_per_ft; }
    /// Strokes that carry mud up one foot of annulus.
    double strokes_per_ft() const { return annular_capacity_bbl_per_ft / pump_output_bbl_per_stroke; }
};

/// One gas packet's values, named as the job database's columns. The unit fills the serial, the
/// packet number and its own lag depth when it sends the row.
struct GasFields {
    std::string SerNumJobNum;
    std::string PacketDate;  ///< "YYYY/MM/DD"
    std::string PacketTime;  ///< "HH:MM:SS"
    double DrillDepth = 0;   ///< hole depth, ft
    double GasUnits = 0;
    double Oxygen = 0;  ///< percent
    double CO2 = 0;     ///< percent
    double attenuation = 0;
    double BdTemp = 0;      ///< deg F
    double ROP_Min_Ft = 0;  ///< minutes per foot, 0 while not drilling
    double ROP_Ft_Hr = 0;
    double Flow_lph = 0;
    double SamVac_mmhg = 0;
    double DC_Volts = 0;
    double GU_low_V = 0;
    double GU_high_V = 0;
    double CG_cycle_num = 0;
    std::string CG_Vout;  ///< detector volts in 7 characters, peak counter digit, window digit
    double H2SVolts = 0;
    double H2Sppm = 0;
    std::string ErrorStr;
    double SampPumpSpeed = 0;  ///< percent
    double RSSI = 0;
    double ACVolts = 0;
    double ACFreq = 0;
    double P12VAmps = 0;
    double KTXTemp = 0;
    double CGPrs_mmhg = 0;
    std::int64_t packet_number = 0;
    double C1_GU = 0;
    double C2_GU = 0;
    double C3_GU = 0;
    double IC4_GU = 0;
    double NC4_GU = 0;
    double Exh_Prs_mmhg = 0;
    double CG_Prs_Temp = 0;   ///< column temperature, deg F
    double TimeLagDepth = 0;  ///< the lag depth the unit was last told
    double HobbsUse = 0;      ///< hours
    double IC5_GU = 0;
    double NC5_GU = 0;
};

/// The sensor module's raw values of one `&` packet.
struct SensorFields {
    double IR1CO2ADC = 0;
    double IR1RefADC = 0;
    double IR2C1ADC = 0;
    double IR2RefADC = 0;
    double CG_adc = 0;
    double CG_Temp = 0;  ///< chromatograph set point, deg F
    double O2_adc = 0;
    double H2S_adc = 0;
};

/// The rig's drilling values the unit passes on in its `^` line.
struct WitsFields {
    double BitDepth = 0;     ///< 0108
    double HoleDepth = 0;    ///< 0110
    double Pump1Spm = 0;     ///< 0123
    double Pump2Spm = 0;     ///< 0124
    double Pump3Spm = 0;     ///< 0125
    double Inclination = 0;  ///< 0713, degrees
    double Azimuth = 0;      ///< 0715, degrees
    double GammaDepth = 0;   ///< 0821
    double Gamma = 0;        ///< 0824, API
};

/// What really happened in the well at a packet, for checking the program against.
struct WellTruth {
    double sim_seconds = 0;
    Activity activity = Activity::Drilling;
    bool pumps_on = false;
    bool on_bottom = false;
    /// Sum of the three pump rates as sent.
    double total_spm = 0;
    /// Strokes pumped up to and including this packet: each packet adds its rate over one interval,
    /// as a program summing the sent rates would.
    double total_strokes = 0;
    /// Strokes that carry mud from the bit to surface now: annular volume over pump output.
    double lag_strokes = 0;
    /// `lag_strokes` at the present pump rate; 0 while the pumps are off.
    double lag_minutes = 0;
    /// Hole depth at the moment the mud now at surface left the bit.
    double true_lag_depth = 0;
    /// Index of the packet at which that mud left the bit (0 before the first mud of the run arrives).
    std::int64_t lag_origin_index = 0;
    /// Gas the bit is cutting now, and the formation's background at the bit.
    double cut_gas_units = 0;
    double background_gas_units = 0;
};

struct PacketRow {
    std::int64_t index = 0;
    CivilTime time;
    GasFields gas;
    SensorFields sensor;
    WitsFields wits;
    WellTruth truth;
};

/// A formation layer, made as the bit reaches it.
struct Layer {
    enum class Rock { Shale, Sand, Limestone, Coal };
    Rock rock = Rock::Shale;
    double top_ft = 0;
    double bottom_ft = 0;
    double rop_ft_per_hour = 0;
    double gamma_api = 0;
    /// Gas show inside the layer: zero peak for none.
    double show_top_ft = 0;
    double show_bottom_ft = 0;
    double show_peak_gas_units = 0;
    std::array<double, 7> show_composition{};
    double h2s_ppm = 0;
};

/// Drills the well one packet at a time. Deterministic: the same configuration gives the same rows
/// on every platform.
class WellGenerator {
public:
    explicit WellGenerator(WellConfig config);
    ~WellGenerator();
    WellGenerator(WellGenerator&&) noexcept;
    WellGenerator& operator=(WellGenerator&&) noexcept;

    const WellConfig& config() const { return config_; }

    /// The next packet's row.
    PacketRow next();
    /// Drills `count` packets without keeping their rows (to continue where a ready-made job ends).
    void skip(std::int64_t count);
    /// Index the next row will carry.
    std::int64_t next_index() const;

    /// The chromatograph's detection window of a component (index 0 to 6) centres on this time;
    /// the unit's timing commands move it.
    void set_expected_peak_seconds(int component, double seconds);
    double expected_peak_seconds(int component) const;

    /// Layers made so far, shallowest first.
    const std::vector<Layer>& layers() const;

private:
    struct State;
    WellConfig config_;
    std::unique_ptr<State> state_;
};

/// Rows for packets 0 to count-1 of a fresh generator.
std::vector<PacketRow> generate_rows(const WellConfig& config, std::int64_t count);

}  // namespace vl::sim
