#pragma once
// A job database filled from the simulated well, each row as the store pipeline would have stored
// it: the unit's gas values, the drilling values from the WITS line, the flags and the stroke
// total as the live pipeline keeps them, and the lag depths of the packets before.

#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "lag/VL_LagRules.h"
#include "simunit/VL_SimWell.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vl::test {

inline StarPacketRow star_row_from_sim(const sim::PacketRow& r) {
    const sim::GasFields& g = r.gas;
    StarPacketRow row;
    row.SerNumJobNum = g.SerNumJobNum.empty() ? "5123_JOB42" : g.SerNumJobNum;
    row.PacketDate = g.PacketDate;
    row.PacketTime = g.PacketTime;
    row.DrillDepth = g.DrillDepth;
    row.GasUnits = g.GasUnits;
    row.Oxygen = g.Oxygen;
    row.CO2 = g.CO2;
    row.attenuation = g.attenuation;
    row.BdTemp = g.BdTemp;
    row.ROP_Min_Ft = g.ROP_Min_Ft;
    row.ROP_Ft_Hr = g.ROP_Ft_Hr;
    row.Flow_lph = g.Flow_lph;
    row.SamVac_mmhg = g.SamVac_mmhg;
    row.DC_Volts = g.DC_Volts;
    row.GU_low_V = g.GU_low_V;
    row.GU_high_V = g.GU_high_V;
    row.CG_cycle_num = g.CG_cycle_num;
    row.CG_Vout = g.CG_Vout;
    row.H2SVolts = g.H2SVolts;
    row.H2Sppm = g.H2Sppm;
    row.ErrorStr = g.ErrorStr;
    row.SampPumpSpeed = g.SampPumpSpeed;
    row.RSSI = g.RSSI;
    row.ACVolts = g.ACVolts;
    row.ACFreq = g.ACFreq;
    row.P12VAmps = g.P12VAmps;
    row.KTXTemp = g.KTXTemp;
    row.CGPrs_mmhg = g.CGPrs_mmhg;
    row.C1_GU = g.C1_GU;
    row.C2_GU = g.C2_GU;
    row.C3_GU = g.C3_GU;
    row.IC4_GU = g.IC4_GU;
    row.NC4_GU = g.NC4_GU;
    row.Exh_Prs_mmhg = g.Exh_Prs_mmhg;
    row.CG_Prs_Temp = g.CG_Prs_Temp;
    row.HobbsUse = g.HobbsUse;
    row.IC5_GU = g.IC5_GU;
    row.NC5_GU = g.NC5_GU;
    row.BitDepth = r.wits.BitDepth;
    row.Azimuth = r.wits.Azimuth;
    row.Inclination = r.wits.Inclination;
    row.TotalSPM = r.truth.total_spm;
    row.TotalStrokes = r.truth.total_strokes;
    row.PumpsOnFlag = compute_pumps_on_flag_from_total_spm(r.truth.total_spm);
    row.OnBottomFlag = compute_on_bottom_flag_from_depths(r.wits.HoleDepth, r.wits.BitDepth, 3.0);
    row.TimeLagDepth = r.truth.true_lag_depth;
    row.StrokeLagDepth = r.truth.true_lag_depth;
    return row;
}

/// Drills `count` packets of `well` into the database in one transaction of prepared inserts;
/// each row is handed to `seen` (when given) before it is stored.
template <class Seen>
void store_sim_rows(const std::filesystem::path& db, sim::WellGenerator& well, std::int64_t count, Seen&& seen) {
    Database conn(db, 30.0);
    Transaction tx(conn);
    Statement st = conn.prepare(vl_packets_insert_sql());
    for (std::int64_t i = 0; i < count; ++i) {
        const sim::PacketRow r = well.next();
        seen(r);
        bind_fields<StarPacketRow>(st, 1, VL_PACKET_DB_FIELD_DEFS, star_row_from_sim(r));
        st.run();
        st.reset();
    }
    tx.commit();
}

inline void store_sim_rows(const std::filesystem::path& db, sim::WellGenerator& well, std::int64_t count) {
    store_sim_rows(db, well, count, [](const sim::PacketRow&) {});
}

}  // namespace vl::test
