// Writes the seed corpus of every fuzz target into FOLDER/<target>: small Jet files of both layouts
// from the test writer, the unit's packet lines and replies, service answers, a settings file as the
// program writes it, the chart settings' built-in text and small LAS files.
#include "support/VL_JetWriter.h"

#include "charts/VL_GasChartSettings.h"
#include "core/link/VL_PacketParse.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Packets.h"

#include <fmt/format.h>

#include <fstream>

#include <iostream>

using namespace vl;
using jetscan::ColumnType;
using jetscan::Value;

namespace {

// Builds one Jet file with two tables: a packet table whose layout changes after rows are stored,
// and a one-row table of the column types the first one may lack. The version picks the file
// layout, and compress is handed to the writer before any row is added.
void write_seed(int version, bool compress, const std::filesystem::path& path) {
    test::JetWriter writer(version);
    writer.compress_text = compress;
    auto& packets = writer.add_table("TARVO_DB_010", test::tarvo_010_columns());
    for (std::int64_t n = 1; n <= 20; ++n) {
        // The value follows the column's type. Row 3 gets the column name with 3 after it in a
        // text column, 3 in a long integer column and 4.5 in a column of another type.
        std::vector<Value> row;
        for (const auto& column : test::tarvo_010_columns()) {
            if (column.type == ColumnType::text) {
                row.emplace_back(column.name + std::to_string(n));
            } else if (column.type == ColumnType::long_integer) {
                row.emplace_back(n);
            } else {
                row.emplace_back(n * 1.5);
            }
        }
        // Row 5 alone is stored as moved, so the reader also has to follow a row that is not in
        // its normal place.
        packets.add_row(row, n == 5 ? test::JetRowPlacement::moved : test::JetRowPlacement::normal);
    }
    // Dropping and adding a column after 20 rows leaves rows written under the old layout beside
    // one written under the new.
    packets.drop_column("O2");
    packets.add_column({"NOTE", ColumnType::memo});
    std::vector<Value> last;
    // Packet number 21 follows the 20 rows above, and the other 37 values are left at their
    // default. NOTE was added last, so its memo comes as the 39th value.
    for (std::size_t i = 0; i < 38; ++i) {
        last.emplace_back(i == 0 ? Value(std::int64_t{21}) : Value());
    }
    // Jet 3 pages hold 2048 bytes and Jet 4 pages 4096, so 3000 or 6000 characters cannot fit on
    // one page, even at one byte a character.
    last.emplace_back(std::string(version == 3 ? 3000 : 6000, 'm'));
    packets.add_row(last);

    auto& kinds = writer.add_table("Kinds", {{"Flag", ColumnType::boolean},
                                             {"Price", ColumnType::currency},
                                             {"When", ColumnType::date_time},
                                             {"Amount", ColumnType::decimal, 0, 2},
                                             {"Memo", ColumnType::memo},
                                             {"Blob", ColumnType::ole}});
    kinds.set_property("Price", "Format", "Standard");
    kinds.add_row(
        {true, std::int64_t{123456}, 38496.5, jetscan::Bytes(17, 1), std::string(500, 'x'), jetscan::Bytes(40, 2)});
    writer.save(path);
}

// Writes the bytes unchanged: binary mode keeps the mixed line ends, and the length comes from the
// view, so a leading zero byte is written too. The parent folder must exist already.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The checksum is computed with a 0 standing in its own field and then written in place of that 0.
// A body of "&KTX,1" is summed as "&KTX,1,0", so the body must come without a trailing comma.
std::string with_checksum(const std::string& body) {
    return body + "," + std::to_string(compute_vesperline_checksum(body + ",0"));
}

/// An enhanced (41-field) gas packet with a plausible value in every field.
std::string gas_packet(std::int64_t number) {
    // Field 7 starts as "7.5", and so on by position; the calls below then replace the columns
    // that need a special form.
    std::vector<std::string> fields(VL_PACKET_WIRE_FIELD_DEFS.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = fmt::format("{}.5", i);
    }
    // Looked up by column name, so a change in the order of the wire fields needs no change here.
    const auto set = [&](std::string_view column, std::string value) {
        fields[field_index<StarPacketRow>(VL_PACKET_WIRE_FIELD_DEFS, column)] = std::move(value);
    };
    set("SerNumJobNum", "*5123_JOB42");
    set("PacketDate", "2024/03/15");
    set("PacketTime", "09:30:00");
    set("CG_Vout", "0.12-3-1");
    set("ErrorStr", "3 *");
    set("packet_number", std::to_string(number));
    // An empty body marks the first field, which works because that field is never empty here.
    std::string body;
    for (const auto& f : fields) {
        body += body.empty() ? f : "," + f;
    }
    return with_checksum(body);
}

void write_serial_seeds(const std::filesystem::path& folder) {
    // The text holds fields 0 to 4 and the loop adds 5 to 22, so the line has 23 fields before its
    // checksum and 24 with it.
    std::string standard = "*,0302,240315,093000,7";
    for (int i = 5; i <= 22; ++i) {
        standard += fmt::format(",{}.25", i);
    }
    // One stream mixes a version banner, all three packet kinds, command replies and an unfinished
    // packet at the end. Lines end in CR LF, CR alone or LF alone, and the accented letter takes
    // two bytes in UTF-8, so a read can cut it in half.
    const std::string stream = "VESPERLINE V11.700 KTX\r\n" + gas_packet(1) + "\r\n" + with_checksum(standard) + "\r" +
                               with_checksum("&KTX,1,2,3,4,5,6,7,8") + "\n" +
                               with_checksum("^,5123,2024/03/15,09:30:00,17,0108123.4,0110125.0,0121\u00e9") +
                               "\r\nSETTIME OK\r\nCurrent time is: 240315093001 *partial";
    // The target reads 1 + the first byte at a time, so these give reads of 1, 7, 64 and 256
    // bytes.
    for (const std::uint8_t read : {0, 6, 63, 255}) {
        write_file(folder / fmt::format("stream-{}", read), std::string(1, static_cast<char>(read)) + stream);
    }
}

void write_service_answer_seeds(const std::filesystem::path& folder) {
    // The first answer's Content-Length of 47 is its three lines: 20 and 18 bytes with their line
    // ends, and 9 without. The HTTP/1.0 answer gives no length, so its body ends where the
    // connection closes.
    const std::vector<std::string> answers{
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 47\r\n\r\n"
        "MANUALTYPED:STATUS\r\nBUTTONHIT:READCF\r\nSETLG:1,2",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "1a\r\nUSER CONTROL CODE 123-456\r\n0\r\n\r\n",
        "HTTP/1.0 200 OK\r\n\r\nENTER USER CONTROL CODE: 654321 UPLOADFIRMWARE:TQ_PGM.BIN",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n 11.700\n",
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The first bytes 0, 7, 14, 21 and 28 make the target cut the answers into reads of 1, 8,
        // 15, 22 and 29 bytes.
        write_file(folder / fmt::format("answer-{}", i), std::string(1, static_cast<char>(i * 7)) + answers[i]);
    }
}

// Lets save_param write the defaults in a temporary program folder, so the seed follows the
// program's own format. The base path and DEPENDENT folder must be in place before the save.
void write_param_seeds(const std::filesystem::path& folder) {
    const std::filesystem::path base = folder / "program";
    set_base_path(base);
    ensure_dependent_dir();
    save_param();
    std::ifstream in(get_param_file_path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write_file(folder / "param-defaults.txt", text);
    // The added lines follow the full defaults, so a key already among them appears twice. The
    // message holds a backslash and an n, not a real line break.
    write_file(folder / "param-extra.txt",
               text +
                   "G_GCkBx 80 1\nG_LASCkBx 3 1\nG_AlarmConditionCkBx 12 0\nFilesLasCkFg 4 #ff0000\n"
                   "G_AlarmMessage line one\\nline two\nUNKNOWN_KEY kept as it is\n");
    set_base_path({});
    // The folder lies inside the corpus folder, so leaving it would put the program's own files
    // among the seeds.
    std::filesystem::remove_all(base);
}

void write_las_seeds(const std::filesystem::path& folder) {
    const std::string well =
        "~Version\r\nVERS.   2.0 : CWLS LOG ASCII STANDARD\r\nWRAP.   NO : One line per depth step\r\n"
        "~Well\r\nSTRT.FT    1000:    Start Depth\r\nSTOP.FT    1006:    Stop Depth\r\n"
        "STEP.FT    1.0:    Step Value\r\nNULL.    -999.25:    NULL Value\r\n~Curve\r\nDEPT.FT : Depth\r\n"
        "ROP .FT/HR : Rate of penetration\r\nTOTGAS.UNITS : Total gas\r\n";
    // Depths 1001 and 1002 form a run of two void rows between filled ones, and 1005 is a single
    // void row. Both are shorter than the run length of 4 chosen below, and the last column holds
    // date-like numbers at 1004 and 1006.
    const std::string rows =
        "1000.0   1.0000   10.0    \r\n1001.0   -999.25  -999.25 \r\n1002.0   -999.25  -999.25 \r\n"
        "1003.0   2.0000   14.0    \r\n1004.0   12.5     240305   \r\n1005.0   -999.25  -999.25 \r\n"
        "1006.0   13.25    240306   \r\n";
    // First byte: Fix Voids run length 4, no date column; then run length 4, date column 2.
    write_file(folder / "las20", std::string(1, static_cast<char>(4 | 7 << 3)) + well +
                                     "# DEPT   ROP      TOTGAS  \r\n~ASCII\r\n" + rows);
    // The byte is 20: its low three bits give 4 and the next three give 2. The second data section
    // starts again at depth 1000.0 and separates its two columns with commas.
    write_file(folder / "las30", std::string(1, static_cast<char>(4 | 2 << 3)) + well +
                                     "~Log_Data[1] | ~Log_Definition[1]\r\n" + rows +
                                     "~Log_Data[2] | ~Log_Definition[1]\r\n1000.0  ,1.0     \r\n1001.0  ,-999.25 "
                                     "\r\n1002.0  ,2.0     \r\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    // The folders are made first because the writers below open files in them without creating
    // them.
    for (const char* target : {"jetscan", "serial", "service_answer", "param", "chart_settings", "las"}) {
        std::filesystem::create_directories(folder / target);
    }
    write_seed(3, false, folder / "jetscan" / "seed-v3.mdb");
    write_seed(4, false, folder / "jetscan" / "seed-v4.mdb");
    write_seed(4, true, folder / "jetscan" / "seed-v4-compressed.mdb");
    write_serial_seeds(folder / "serial");
    write_service_answer_seeds(folder / "service_answer");
    write_param_seeds(folder / "param");
    write_file(folder / "chart_settings" / "ChartSettings.txt", default_chart_settings_text());
    // A hand-written variant with CR LF ends, a negative number, an exponent and the display
    // correction that the target loads from the file separately.
    write_file(folder / "chart_settings" / "ChartSettings-crlf.txt",
               "GasUnits:255,0,0,1,0.0,1000.0,1\r\nC1:0,255,0,0,-5.5,1e3,0\r\nShowDepth:1\r\n"
               "InchesPerHourDisplayCorrection:3.25\r\n");
    write_las_seeds(folder / "las");
    return 0;
}
