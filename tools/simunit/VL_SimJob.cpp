/*
 * Runs the well generator and files its packets directly in a job database, with no device or
 * packet text between them. write_ready_made_job draws one PacketRow per round, has stored_gas_row
 * turn it into the gas table's row, and files the optional sensor and WITS rows under the same
 * key. The three prepared statements are reused for every row, inside one transaction that is
 * committed after the last.
 */
#include "simunit/VL_SimJob.h"

#include "core/store/VL_Database.h"
#include "core/store/VL_FieldDefs.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_Wits.h"
#include "simunit/VL_SimWire.h"

#include <fmt/format.h>

#include <stdexcept>

namespace vl::sim {

namespace {

// Filled by position, so the order must follow the members of SensorPacketRow; two swapped values
// of the same type would compile and land in each other's columns.
SensorPacketRow stored_sensor_row(const SensorFields& s) {
    return SensorPacketRow{s.IR1CO2ADC, s.IR1RefADC, s.IR2C1ADC, s.IR2RefADC, s.CG_adc, s.CG_Temp, s.O2_adc, s.H2S_adc};
}

/// INSERT of a companion table filed under the gas row's key.
template <class Row, size_t N>
std::string filed_insert_sql(std::string_view table, const std::array<FieldDef<Row>, N>& defs) {
    // PktKey takes the first parameter, which is why the callers bind the key at 1 and the fields
    // from 2 on.
    return fmt::format("INSERT INTO {} (PktKey,{}) VALUES (?,{})", table, column_list<Row>(defs), parameter_list(N));
}

}  // namespace

// The serial and job text comes from the caller, not from the generated packet, and the packet's
// own TimeLagDepth is passed over in favour of the well's true lag depth.
StarPacketRow stored_gas_row(const PacketRow& row, const std::string& ser_num_job_num) {
    const GasFields& g = row.gas;
    const WellTruth& t = row.truth;
    StarPacketRow r;
    r.SerNumJobNum = ser_num_job_num;
    r.PacketDate = g.PacketDate;
    r.PacketTime = g.PacketTime;
    r.DrillDepth = g.DrillDepth;
    r.GasUnits = g.GasUnits;
    r.Oxygen = g.Oxygen;
    r.CO2 = g.CO2;
    r.attenuation = g.attenuation;
    r.BdTemp = g.BdTemp;
    r.ROP_Min_Ft = g.ROP_Min_Ft;
    r.ROP_Ft_Hr = g.ROP_Ft_Hr;
    r.Flow_lph = g.Flow_lph;
    r.SamVac_mmhg = g.SamVac_mmhg;
    r.DC_Volts = g.DC_Volts;
    r.GU_low_V = g.GU_low_V;
    r.GU_high_V = g.GU_high_V;
    r.CG_cycle_num = g.CG_cycle_num;
    r.CG_Vout = g.CG_Vout;
    r.H2SVolts = g.H2SVolts;
    r.H2Sppm = g.H2Sppm;
    r.ErrorStr = g.ErrorStr;
    r.SampPumpSpeed = g.SampPumpSpeed;
    r.RSSI = g.RSSI;
    r.ACVolts = g.ACVolts;
    r.ACFreq = g.ACFreq;
    r.P12VAmps = g.P12VAmps;
    r.KTXTemp = g.KTXTemp;
    r.CGPrs_mmhg = g.CGPrs_mmhg;
    r.C1_GU = g.C1_GU;
    r.C2_GU = g.C2_GU;
    r.C3_GU = g.C3_GU;
    r.IC4_GU = g.IC4_GU;
    r.NC4_GU = g.NC4_GU;
    r.Exh_Prs_mmhg = g.Exh_Prs_mmhg;
    r.CG_Prs_Temp = g.CG_Prs_Temp;
    r.HobbsUse = g.HobbsUse;
    r.IC5_GU = g.IC5_GU;
    r.NC5_GU = g.NC5_GU;
    // What the program adds to every stored row, here from what really happened.
    r.TimeLagDepth = t.true_lag_depth;
    // Both lag columns get the same true depth, so they agree in every row made here.
    r.StrokeLagDepth = t.true_lag_depth;
    r.PumpsOnFlag = t.pumps_on ? 1 : 0;
    r.OnBottomFlag = t.on_bottom ? 1 : 0;
    r.Azimuth = row.wits.Azimuth;
    r.Inclination = row.wits.Inclination;
    r.TotalStrokes = t.total_strokes;
    r.TotalSPM = t.total_spm;
    r.BitDepth = row.wits.BitDepth;
    return r;
}

JobSummary write_ready_made_job(const std::filesystem::path& path, const JobConfig& config) {
    if (!ensure_database(path)) {
        throw std::runtime_error("could not create the job database " + path.string());
    }
    Database db(path, VL_STORE_BUSY_TIMEOUT_SEC, Database::Mode::ReadWrite);
    // SQLite cannot switch into or out of WAL mode inside a transaction, so this comes before the
    // transaction opens and the switch back comes after the commit.
    db.exec("PRAGMA journal_mode=WAL");
    Transaction tx(db);
    // The companion rows' keys are counted here, not read back from the gas inserts, so they match
    // only while the gas table numbers new rows on from its last key. An empty table starts at 1;
    // after a last key of 500, row i gets 501 + i.
    const std::int64_t first_key = get_last_vl_packet_pkt_key(db).value_or(0) + 1;
    Statement gas = db.prepare(vl_packets_insert_sql());
    Statement sensor = db.prepare(filed_insert_sql("VLSensors", VL_SENSOR_FIELD_DEFS));
    Statement wits = db.prepare(filed_insert_sql("VLWits", VL_WITS_FIELD_DEFS));
    const std::string serial = serial_text(config.serial);
    const std::string ser_num_job_num = config.job.empty() ? serial : serial + "_" + config.job;

    WellGenerator well(config.well);
    JobSummary summary;
    for (std::int64_t i = 0; i < config.rows; ++i) {
        const PacketRow row = well.next();
        const std::int64_t key = first_key + i;
        // A statement that has been run must be reset before SQLite accepts new bindings.
        gas.reset();
        bind_fields<StarPacketRow>(gas, 1, VL_PACKET_DB_FIELD_DEFS, stored_gas_row(row, ser_num_job_num));
        gas.run();
        if (config.with_sensor_rows) {
            sensor.reset();
            sensor.bind(1, key);
            bind_fields<SensorPacketRow>(sensor, 2, VL_SENSOR_FIELD_DEFS, stored_sensor_row(row.sensor));
            sensor.run();
        }
        if (config.with_wits_rows) {
            WitsPacketRow w;
            w.PacketDate = row.gas.PacketDate;
            w.PacketTime = row.gas.PacketTime;
            w.WITSA = row.wits.GammaDepth;
            w.WITSB = row.wits.Gamma;
            w.witsdata = wits_channel_text(row.wits);
            wits.reset();
            wits.bind(1, key);
            bind_fields<WitsPacketRow>(wits, 2, VL_WITS_FIELD_DEFS, w);
            wits.run();
        }
        // With a row count of 0 the loop does not run, and last stays a default PacketRow.
        summary.last = row;
        ++summary.rows;
    }
    tx.commit();
    db.exec("PRAGMA journal_mode=DELETE");
    return summary;
}

}  // namespace vl::sim
