// Writes a few small Jet files of both layouts into the folder given, as seeds for jetscan_fuzz.
#include "support/VL_JetWriter.h"

#include <iostream>

using namespace vl;
using jetscan::ColumnType;
using jetscan::Value;

namespace {

void write_seed(int version, bool compress, const std::filesystem::path& path) {
    test::JetWriter writer(version);
    writer.compress_text = compress;
    auto& packets = writer.add_table("TARVO_DB_010", test::tarvo_010_columns());
    for (std::int64_t n = 1; n <= 20; ++n) {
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
        packets.add_row(row, n == 5 ? test::JetRowPlacement::moved : test::JetRowPlacement::normal);
    }
    packets.drop_column("O2");
    packets.add_column({"NOTE", ColumnType::memo});
    std::vector<Value> last;
    for (std::size_t i = 0; i < 38; ++i) {
        last.emplace_back(i == 0 ? Value(std::int64_t{21}) : Value());
    }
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: jetscan_fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    write_seed(3, false, folder / "seed-v3.mdb");
    write_seed(4, false, folder / "seed-v4.mdb");
    write_seed(4, true, folder / "seed-v4-compressed.mdb");
    return 0;
}
