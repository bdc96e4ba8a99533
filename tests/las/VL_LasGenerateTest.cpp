// The LAS files the generation writes, compared byte for byte, and the ways a generation ends
// without replacing the earlier file.

#include "las/VL_LasTestJob.h"

#include "las/VL_LasFiles.h"
#include "las/VL_LasRules.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Shutdown.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace vl::test {
namespace {

// Runs whole LAS generations against a small database and compares the file, the box text, the
// outcome and the producing flag. A typical test fills a LasJob, stores it in db, sets
// LasExportOptions and calls generate_las(), which reads the database, reduces it by hole depth
// and by lag depth, and writes a new file beside the old one before replacing it. The failure
// tests put a known earlier file in place first and check that it survives. The last two tests
// cover the background thread and the second copy, which depends on the flag a successful
// generation leaves.
std::string report_stamp() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute, t.second);
}

std::string with_stamp(std::string text) {
    // The 7 is the length of the marker. The text must contain it: otherwise find() gives npos and
    // replace() throws std::out_of_range.
    text.replace(text.find("{stamp}"), 7, report_stamp());
    return text;
}

/// The LAS 2.0 header of the first test: time-lag depth, ROP and total gas, feet 1000 to 1105.
const std::string HEADER_20 =
    "# ------------------------------------------------------------------------\r\n"
    "# Tarvo Instruments Corvane Gas Detector and Chromatograph system\r\n"
    "# LAS - Log ASCII Standard        Report Generated:    {stamp}\r\n"
    "# ------------------------------------------------------------------------\r\n"
    "# This LAS file was exported from the Vesperline Gas Detector program.\r\n"
    "# It is designed to pass the LAS Certify utility provided by the\r\n"
    "# Canadian Well Logging Society.\r\n"
    "# Tarvo Instruments does not warrant that this file will be readable\r\n"
    "# by any other program, system, or process.\r\n"
    "# If you encounter problems using this file format, please contact\r\n"
    "# Tech Support at 1-800-555-0199.\r\n"
    "# ------------------------------------------------------------------------\r\n"
    "~VERSION INFORMATION\r\n"
    "VERS.                                          2.0:    CWLS LOG ASCII STANDARD - VERSION 2.0\r\n"
    "WRAP.                                           No:    ONE LINE PER DEPTH STEP\r\n"
    "~WELL INFORMATION BLOCK\r\n"
    "#MNEM.UNIT                                     DATA    DESCRIPTION OF MNEMONIC\r\n"
    "#---------                                     ----    -----------------------\r\n"
    "STRT.FT                                       1000:    Start Depth\r\n"
    "STOP.FT                                       1105:    Stop Depth\r\n"
    "STEP.FT                                        1.0:    Step Value\r\n"
    "NULL.                                      -999.25:    NULL Value\r\n"
    "COMP.                                Acme Drilling:    Company\r\n"
    "WELL.                         Well ID or Well Name:    Well ID Or Well Name\r\n"
    "FLD .                       Field ID or Field Name:    Field ID or Field Name\r\n"
    "LOC .                             Location Of Well:    Location\r\n"
    "CTRY.                                           US:    Country - 2 letter i.e. US\r\n"
    "CNTY.                        County In The Country:    County\r\n"
    "STAT.                             State In The USA:    State\r\n"
    "PROV.                           Province In Canada:    Province\r\n"
    "SRVC.              Logging Or Service Company Name:    Logging Or Service Company\r\n"
    "API .                       API Number for the Log:    API Number\r\n"
    "RIG .                         Rig ID or Rig Number:    Rig ID Or Rig Number\r\n"
    "DOSS.                          Well Dossier Number:    Well Dossier Number\r\n"
    "LIC .                    Regulatory Licence Number:    Regulatory Licence Number\r\n"
    "DATE.                       Date Logged DD/MM/YYYY:    Date Logged DD/MM/YYYY\r\n"
    "UWI .                             1234567890123456:    Unique 16 Character Well ID Number\r\n"
    "~CURVE INFORMATION\r\n"
    "#MNEM.UNIT                 API CODE                      CURVE DESCRIPTION\r\n"
    "#---------                 --------                      -----------------\r\n"
    "DEPT     .FT                                      :      1 LAGGED Hole Depth Time Based\r\n"
    "ROP      .mn/ft                                   :      2 Rate Of Penetration\r\n"
    "TOTGAS   .10000u                                  :      3 Total Gas\r\n"
    "#---------------                                ----    -----------------------\r\n";

TEST_F(LasTest, Las20FileHoldsTheHeaderAndOneRowPerFootFromBothReductions) {
    LasJob job;
    // One hundred feet, 1000 to 1099, meet the minimum below which a generation is refused, so the
    // rows after them can be few and odd.
    job.filler(1000, 100);
    // Foot 1100 by hole depth: the row with the best ROP (5). By lag depth the first two rows fell
    // on 1100 and the second has more gas (7).
    job.add(1100.2, 2.0, 3.0, 1100.1);
    // This row stands for foot 1100 in both reductions, but for different reasons: its ROP of 5
    // beats 2 and 3 among the hole depths, and its gas of 7 beats 3 among the lag depths.
    job.add(1100.7, 5.0, 7.0, 1100.4);
    job.add(1100.9, 3.0, 4.0, 1101.2);
    // Feet 1101 to 1103 were never drilled: rows of NULL.
    job.add(1104.5, 0.25, 12.5, 1101.8);
    // No ROP stored, and no gas came up from foot 1105.
    job.add(1105.5, std::nullopt, 20.0, 1104.3);
    job.store(db);
    InfoBlockValues well = template_info_block_values();
    // The line break becomes one blank in the COMP line, and "u.s." below becomes the code US in
    // the CTRY line.
    well.CompanyName = "Acme\r\nDrilling";
    well.Country = "u.s.";
    ASSERT_TRUE(save_info_block(db, well));
    G_SupportPhone.set("1-800-555-0199");

    LasExportOptions options;
    // Time-lag depth decides which foot a gas value belongs to, while the ROP stays with the hole
    // depth. The two are joined by foot when the rows are written.
    options.las[LAS_SLOT_DEPTH_MODE] = LAS_DEPTH_MODE_TIME;
    // With the filling of short voids on, the three missing feet could get averaged values in
    // place of the NULL rows this test expects.
    options.las[LAS_SLOT_FIX_VOIDS] = 0;
    const LasGenerationResult result = generate_las(options, hooks);

    ASSERT_EQ(result.outcome, LasGenerationResult::Outcome::Produced);
    // The row for 1104 joins two packets: ROP 0.25 from hole depth 1104.5 and gas 20.0 from the
    // packet whose lag depth is 1104.3. Foot 1105 has neither value, so both columns hold the NULL
    // value. The gas that came up from 1101 is not written, since that foot has no drilled row.
    EXPECT_EQ(file(), with_stamp(HEADER_20) + "# DEPT   ROP      TOTGAS  \r\n~ASCII" +
                          feet_lines(1000, 100, FILLER_ROW) + "\r\n1100.0   5.0000   7.0     " +
                          feet_lines(1101, 3, NULL_ROW) +
                          "\r\n1104.0   0.2500   20.0    "
                          "\r\n1105.0   -999.25  -999.25 ");
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(G_LASLastRegenProducedPrimaryFile.get());
    // With the range switched off, the depth entries are set to the first and last foot of the
    // data.
    EXPECT_EQ(entries, (std::pair<std::string, std::string>("1000", "1105")));
    // The box keeps one progress line, the final one at 100.0%; the earlier percentages do not
    // remain in the text.
    EXPECT_EQ(box.text,
              "\n\n\n\nThe new log file is written beside the old one, which stays until it is complete\n"
              "\nOpening Database and collecting data for LAS 2.0 file generation\n"
              "Converting to list\n"
              "Parse and remove duplicates\n"
              "Parse and remove duplicates - 100.0%\n"
              "Non lagged data collected\n"
              "Lagged data collected\n"
              "Write the collected data to the LAS file\n"
              "Create header\n"
              "Writing lines\n"
              "<file>");
    // The new file is built under this name. After a success it has taken the place of the primary
    // file, so nothing may be left here.
    EXPECT_FALSE(std::filesystem::exists(primary().string() + ".partial"));
}

std::string joined(const std::vector<std::string_view>& fields, std::string_view delimiter) {
    // The line break goes in front of a row and not behind it, so a file ends without an empty
    // line. Delimiters stand between fields, with none at either end.
    std::string out = "\r\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i == 0 ? "" : std::string(delimiter);
        out += fields[i];
    }
    return out;
}

TEST_F(LasTest, ValuesAreWrittenInTheChosenUnitsWithEachDelimiter) {
    LasJob job;
    // This feeds 99 feet; the row at 1099.5 below is the hundredth, and more follow.
    job.filler(1000, 99);
    // A WITS line belongs to the gas row stored before it and to every later row until the next.
    job.add(1099.5, 2.0, 1.0);
    job.wits(55.5);
    // add() returns the row held by the job, so fields set through the reference before store()
    // reach the database.
    StarPacketRow& r1 = job.add(1100.5, 0.25, 12.5);
    // In ppm this is 333.5, written as 334, while 0.125 further down is 12.5 and written as 12: a
    // half goes to the even number.
    r1.C1_GU = 3.335;
    r1.Oxygen = 20.9;
    r1.Inclination = 1.5;
    r1.Azimuth = 270.0;
    r1.H2Sppm = 1.005;  // just below 1.005: 1.0
    r1.PacketTime = "14:07:09.5";
    StarPacketRow& r2 = job.add(1101.5, 0.0, 0.125);  // 12.5 ppm: 12
    r2.Oxygen = 20.95;
    r2.Inclination = 1.25;
    r2.Azimuth = 270.5;
    // The nearest double to 2.675 lies just below it, so two decimals give 2.67 and not 2.68.
    r2.H2Sppm = 2.675;
    r2.PacketDate = "2024-03-06";
    r2.PacketTime = "00:00:01";
    job.wits(60.0);
    // At 0.01 minutes per foot the speed would be 6000 ft/hr, yet the file has 1200.0000. The 0.0
    // of the row before gives the same figure, so a zero does not lead to a division by zero.
    StarPacketRow& r3 = job.add(1102.5, 0.01, 7.0);
    r3.C1_GU = 0.125;
    // Without a date the row's own time is not used either: both columns take the clock, as the
    // reduction test for date and time also shows.
    r3.PacketDate.reset();
    job.store(db);

    const CivilTime t = local_civil_time(now());
    // The columns are padded to 8 characters, hence the two blanks after the six digits.
    const std::string clock_date = fmt::format("{:02}{:02}{:02}  ", t.year % 100, t.month, t.day);
    const std::string clock_time = fmt::format("{:02}{:02}{:02}  ", t.hour, t.minute, t.second);
    struct Case {
        int option;
        std::string_view delimiter;
    };
    // Option 0 names no delimiter in the header, but the data still need one, and they are written
    // with tabs just as for option 1.
    for (const Case c : {Case{1, "\t"}, Case{2, ","}, Case{3, " "}, Case{0, "\t"}}) {
        SCOPED_TRACE(c.option);
        LasExportOptions options;
        options.header = 1;
        options.delimiter = c.option;
        // ROP is stored in minutes per foot and turned into feet per hour by dividing into 60: 2.0
        // gives 30 and 0.25 gives 240. Total gas is multiplied by 100 for ppm, so 12.5 becomes
        // 1250.
        options.rop_unit = 2;
        options.gas_ppm = 1;
        options.c_unit = 2;
        options.date_time = 1;
        options.las[LAS_SLOT_DEPTH_MODE] = LAS_DEPTH_MODE_HOLE;
        options.las[LAS_SLOT_FIX_VOIDS] = 0;
        for (const int slot :
             {LAS_SLOT_C1, LAS_SLOT_O2, las_wits_export_slot(0), LAS_SLOT_INC, LAS_SLOT_AZI, LAS_SLOT_H2S}) {
            options.las[static_cast<std::size_t>(slot)] = 1;
        }
        const LasGenerationResult result = generate_las(options, hooks);
        ASSERT_EQ(result.outcome, LasGenerationResult::Outcome::Produced);
        const std::string d(c.delimiter);
        // No header: the file begins with the column names and has no ~ASCII line.
        const std::string names = joined({"# DEPT  ", "ROP     ", "TOTGAS  ", "C1      ", "O2      ", "Gamma Depth",
                                          "INC     ", "AZI     ", "H2S     ", "DATE    ", "TIME    "},
                                         d)
                                      .substr(2);
        EXPECT_EQ(file().substr(0, names.size() + 2), names + "\r\n");
        const std::string text = file();
        // The comparison starts at the last ordinary filler foot, to show that a row stored before
        // the first WITS line has NULL in that column while 1099 already has 55.5.
        EXPECT_EQ(text.substr(text.find("\r\n1098.0")),
                  joined({"1098.0  ", "30.0000 ", "100     ", "-999.25 ", "-999.25 ", "-999.25 ", "-999.25 ",
                          "-999.25 ", "-999.25 ", "240305  ", "060000  "},
                         d) +
                      joined({"1099.0  ", "30.0000 ", "100     ", "-999.25 ", "-999.25 ", "55.5    ", "-999.25 ",
                              "-999.25 ", "-999.25 ", "240305  ", "060000  "},
                             d) +
                      joined({"1100.0  ", "240.0000", "1250    ", "334     ", "20.9    ", "55.5    ", "1.5     ",
                              "270.0   ", "1.0     ", "240305  ", "140709  "},
                             d) +
                      joined({"1101.0  ", "1200.0000", "12      ", "-999.25 ", "20.95   ", "60.0    ", "1.25    ",
                              "270.5   ", "2.67    ", "240306  ", "000001  "},
                             d) +
                      joined({"1102.0  ", "1200.0000", "700     ", "12      ", "-999.25 ", "60.0    ", "-999.25 ",
                              "-999.25 ", "-999.25 ", clock_date, clock_time},
                             d));
        // The rules check looks for a data section, and a file without a header has no line that
        // opens one. The file is still produced: issues are reported and do not stop a generation.
        EXPECT_EQ(result.issues, std::vector<std::string>{"No numeric DEPT rows found in data section."});
    }
}

TEST_F(LasTest, Las30OpensSectionsAtLargeGapsAndPullBacksAndLas20FillsEveryFoot) {
    LasJob job;
    job.filler(1000, 100);
    job.add(1100.5, 2.0, 2.0);
    job.add(1251.5, 2.0, 5.0);  // 150 missing feet: filled in both versions
    job.add(1452.5, 2.0, 6.0);  // 200 missing feet: filled in both versions
    job.add(1654.5, 2.0, 7.0);  // 201 missing feet: a new LAS 3.0 section
    job.add(1251.5, 2.0, 8.0);  // a pull-back: a new LAS 3.0 section; LAS 2.0 keeps deepening
    job.add(1252.5, 2.0, 9.0);
    job.store(db);

    LasExportOptions options;
    // A gap is measured in missing feet, not in the difference of depths: 1251 to 1452 leaves 1252
    // to 1451, exactly 200, and is filled, while 1452 to 1654 leaves 201 and opens a section.
    options.header = 3;
    LasGenerationResult result = generate_las(options, hooks);
    ASSERT_EQ(result.outcome, LasGenerationResult::Outcome::Produced);
    // The second 1251 takes the second lag entry of that foot: the first was used in section 1.
    EXPECT_EQ(body(), "# DEPT   ROP      TOTGAS  \r\n~Log_Data[1] | ~Log_Definition[1]" +
                          feet_lines(1000, 100, FILLER_ROW) + "\r\n1100.0   2.0000   2.0     " +
                          feet_lines(1101, 150, NULL_ROW) + "\r\n1251.0   2.0000   5.0     " +
                          feet_lines(1252, 200, NULL_ROW) + "\r\n1452.0   2.0000   6.0     " +
                          "\r\n~Log_Data[2] | ~Log_Definition[1]"
                          "\r\n1654.0   2.0000   7.0     "
                          "\r\n~Log_Data[3] | ~Log_Definition[1]"
                          "\r\n1251.0   2.0000   8.0     "
                          "\r\n1252.0   2.0000   9.0     ");
    // STOP is the depth reached before the first pull-back, 1654, even though a gap had already
    // opened a second data section by then.
    EXPECT_NE(file().find("STOP.FT                                       1654:    Stop Depth\r\n"), std::string::npos);
    // After the pull-back the file ends at 1252, so STOP and the last DEPT differ. For such a well
    // the rules check reports this as an issue and the outcome is still Produced.
    EXPECT_EQ(result.issues,
              std::vector<std::string>{"STOP (1654.0) does not match last DEPT (1252.0) [LAS 3.0 ~Well]."});
    EXPECT_NE(box.text.find("Database closed\nWrite the collected data to the LAS file\nCreate header\n"
                            "Insert LAS lines\n..<file>\nLAS rules check (1 issue(s)):\n"
                            "  - STOP (1654.0) does not match last DEPT (1252.0) [LAS 3.0 ~Well].\n"),
              std::string::npos)
        << box.text;

    // The same data in LAS 2.0 has a single section in which depth only grows. The 201 missing
    // feet are filled with NULL rows, and the rows at 1251 and 1252 after the pull-back are
    // dropped.
    options.header = 2;
    result = generate_las(options, hooks);
    ASSERT_EQ(result.outcome, LasGenerationResult::Outcome::Produced);
    EXPECT_EQ(body(), "# DEPT   ROP      TOTGAS  \r\n~ASCII" + feet_lines(1000, 100, FILLER_ROW) +
                          "\r\n1100.0   2.0000   2.0     " + feet_lines(1101, 150, NULL_ROW) +
                          "\r\n1251.0   2.0000   5.0     " + feet_lines(1252, 200, NULL_ROW) +
                          "\r\n1452.0   2.0000   6.0     " + feet_lines(1453, 201, NULL_ROW) +
                          "\r\n1654.0   2.0000   7.0     ");
    EXPECT_TRUE(result.issues.empty());
}

TEST_F(LasTest, WithTheRangeOnRowsFillRowsAndSectionsStopAtTheEndDepth) {
    LasJob job;
    // The range starts inside these rows, so its lower end cuts existing feet, while its upper end
    // falls into a gap.
    job.filler(1000, 100);
    job.add(1100.5, 2.0, 2.0);
    job.add(1300.5, 2.0, 3.0);  // beyond the end: the fill before it stops at 1250
    job.add(1600.5, 2.0, 4.0);  // a gap of more than 200 ft beyond the end: no section line
    job.store(db);
    struct Case {
        int header;
        std::string_view data_line;
        std::vector<std::string> issues;
    };
    const std::string strt = "STRT (1050.5) does not match first DEPT (1051.0) [LAS 3.0 ~Well].";
    // The STOP issue appears for LAS 3.0 alone. Its STOP is the deepest foot of the data, 1600,
    // while the LAS 2.0 header stops at the typed 1250.
    for (const Case& c : {Case{2, "\r\n~ASCII", {strt}},
                          Case{3,
                               "\r\n~Log_Data[1] | ~Log_Definition[1]",
                               {strt, "STOP (1600.0) does not match last DEPT (1250.0) [LAS 3.0 ~Well]."}}}) {
        SCOPED_TRACE(c.header);
        LasExportOptions options;
        options.header = c.header;
        options.range_on = 1;
        // Rows are compared by whole foot: 1000 to 1050 lie below 1050.5, so 1051 is the first row
        // and 49 filler feet remain. The header keeps the text as typed, which explains the STRT
        // issue expected in both cases.
        options.start_text = "1050.5";
        options.end_text = "1250";
        const LasGenerationResult result = generate_las(options, hooks);
        ASSERT_EQ(result.outcome, LasGenerationResult::Outcome::Produced);
        // The 150 NULL rows are 1101 to 1250. The fill is cut at the end depth although it leads
        // to a packet at 1300, and nothing from 1300 or 1600 follows.
        EXPECT_EQ(body(), "# DEPT   ROP      TOTGAS  " + std::string(c.data_line) + feet_lines(1051, 49, FILLER_ROW) +
                              "\r\n1100.0   2.0000   2.0     " + feet_lines(1101, 150, NULL_ROW));
        // With the range on, the entries keep the texts the user typed and are not overwritten
        // with the depths of the data.
        EXPECT_EQ(entries, (std::pair<std::string, std::string>("1050.5", "1250")));
        EXPECT_EQ(result.issues, c.issues);
    }
}

TEST_F(LasTest, ARefusedRangeLeavesTheEarlierFileAndSaysWhy) {
    LasJob job;
    // There is more than enough data here, so the refusal can only come from the range.
    job.filler(1000, 120);
    job.store(db);
    write_text(primary(), "earlier file");
    struct Case {
        std::string start, end, box;
    };
    // The first range has two valid numbers in the wrong order, the second a text that is no
    // number. They give different messages but the same outcome.
    for (const Case& c : {Case{"5000", "4000",
                               "LAS not generated: \"Only generate LAS between\" is checked.\n"
                               "The first depth (5000.0) is greater than the second depth (4000.0).\n"
                               "The start depth must be less than or equal to the end depth.\n"},
                          Case{"abc", "4000",
                               "LAS not generated: \"Only generate LAS between\" is on.\n"
                               "The start/end depth fields are not valid numbers.\n"
                               "Enter a start depth less than or equal to the end depth.\n"}}) {
        SCOPED_TRACE(c.start);
        // The box and the flag start with values that must change. Otherwise a refusal that left
        // the old text or a true flag from an earlier run would go unnoticed.
        box.text = "before";
        G_LASLastRegenProducedPrimaryFile.set(true);
        LasExportOptions options;
        options.range_on = 1;
        options.start_text = c.start;
        options.end_text = c.end;
        EXPECT_EQ(generate_las(options, hooks).outcome, LasGenerationResult::Outcome::RangeRefused);
        // The whole box is compared, so "before" must be gone: a refused range clears the box
        // first.
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(file(), "earlier file");
        EXPECT_FALSE(G_LASLastRegenProducedPrimaryFile.get());
    }
}

TEST_F(LasTest, TooLittleDataLeavesTheEarlierFileAndGivesTheHint) {
    struct Case {
        std::string name;
        int rows;
        int feet;
        int depth_mode;
        std::optional<double> time_lag, stroke_lag;
        std::string box_tail;
    };
    const std::string too_few_feet =
        "Not enough unique DEPT feet in LAS export after dedupe\n"
        "At least 100 ft needed; 99 unique DEPT foot value(s) after dedupe\n";
    // The first case fails on rows; the others have 100 rows on 99 feet and differ in the hint.
    // The hint follows the chosen depth mode and whether lag depths exist: a stroke lag of 0
    // suggests Time Lag when the packets have one, and recalculation or hole depth when they do
    // not.
    for (const Case& c : std::vector<Case>{
             {"rows", 99, 99, LAS_DEPTH_MODE_HOLE, 1.0, 1.0,
              "Not enough data in VLPackets to parse\nAt least 100 rows needed; 99 was seen\n"},
             {"no lag", 100, 99, LAS_DEPTH_MODE_STROKE, 0.0, 0.0,
              too_few_feet + "Stroke lag DEPT is empty and no TimeLagDepth was found. Run RECALCULATE ALL LAG or "
                             "choose Hole depth on the Files LAS tab.\n"},
             {"time lag only", 100, 99, LAS_DEPTH_MODE_STROKE, 1500.0, 0.0,
              too_few_feet + "Stroke lag DEPT is empty. Run RECALCULATE ALL LAG, or choose Time Lag on the Files LAS "
                             "tab (imported MDB rows include TimeLagDepth from LAG_GU).\n"},
             {"no time lag", 100, 99, LAS_DEPTH_MODE_TIME, std::nullopt, 1.0,
              too_few_feet + "Time lag DEPT is empty. Run RECALCULATE ALL LAG or choose Hole depth on the Files LAS "
                             "tab.\n"},
             {"hole", 100, 99, LAS_DEPTH_MODE_HOLE, 1.0, 1.0,
              too_few_feet + "All LAS DEPT values were zero after filtering and dedupe.\n"},
         }) {
        SCOPED_TRACE(c.name);
        // Every case rebuilds the database under the same path, so well information cached from
        // the deleted file must be dropped too.
        std::filesystem::remove(db);
        invalidate_info_block_cache();
        LasJob job;
        for (int i = 0; i < c.rows; ++i) {
            // The remainder brings row 100 back to the first foot: with 99 feet, i = 99 gives
            // 1000.5 again. That is how a case passes the row limit and still fails the foot
            // limit.
            StarPacketRow& row = job.add(1000 + i % c.feet + 0.5, 2.0, 1.0);
            row.TimeLagDepth = c.time_lag;
            row.StrokeLagDepth = c.stroke_lag;
        }
        job.store(db);
        write_text(primary(), "earlier file");
        LasExportOptions options;
        options.las[LAS_SLOT_DEPTH_MODE] = c.depth_mode;
        EXPECT_EQ(generate_las(options, hooks).outcome, LasGenerationResult::Outcome::TooLittleData);
        const std::string kept = fmt::format("\nThe earlier LAS file was left as it was:\n{}\n", primary().string());
        // Without this check a shorter box would make the subtraction below wrap around, and
        // substr() would throw in place of a readable failure.
        ASSERT_GE(box.text.size(), c.box_tail.size() + kept.size());
        // Only the end of the box is compared: the hint for the case, followed by the note that
        // the earlier file was kept.
        EXPECT_EQ(box.text.substr(box.text.size() - c.box_tail.size() - kept.size()), c.box_tail + kept);
        EXPECT_EQ(file(), "earlier file");
        EXPECT_FALSE(G_LASLastRegenProducedPrimaryFile.get());
    }
}

TEST_F(LasTest, AFailedOrInterruptedWriteLeavesTheEarlierFileAndTheFlagFalse) {
    LasJob job;
    job.filler(1000, 120);
    job.store(db);
    write_text(primary(), "earlier file");
    const std::string kept = fmt::format("\nThe earlier LAS file was left as it was:\n{}\n", primary().string());

    // The new file cannot be created beside the old one.
    const std::filesystem::path partial = primary().string() + ".partial";
    // A directory under the name of the new file makes it impossible to open that file for
    // writing, on any platform and without changing permissions.
    std::filesystem::create_directory(partial);
    EXPECT_EQ(generate_las(LasExportOptions{}, hooks).outcome, LasGenerationResult::Outcome::WriteFailed);
    EXPECT_EQ(file(), "earlier file");
    EXPECT_FALSE(G_LASLastRegenProducedPrimaryFile.get());
    EXPECT_TRUE(box.text.ends_with(kept)) << box.text;
    // The obstacle has to go before the next run, which must get past opening its file to be
    // stopped by the shutdown alone.
    std::filesystem::remove(partial);

    // The program is closed while the generation runs.
    hooks.progress = [this](const std::string& line, bool final) {
        box.progress(line, final);
        request_program_shutdown("test");
    };
    EXPECT_EQ(generate_las(LasExportOptions{}, hooks).outcome, LasGenerationResult::Outcome::ShutDown);
    EXPECT_EQ(file(), "earlier file");
    // An interrupted run also removes whatever it had begun to write.
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(G_LASLastRegenProducedPrimaryFile.get());
    EXPECT_TRUE(box.text.ends_with(kept)) << box.text;
}

TEST_F(LasTest, ANameFromTheSettingsNeverLeavesTheLasFolder) {
    LasJob job;
    job.filler(1000, 100);
    job.store(db);
    // Only the last part of a path is used as the name, and a backslash separates parts on every
    // platform. ".." leaves no usable name, so the default takes its place.
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"../../outside/evil.las", "evil.las"}, {"C:\\Logs\\well.las", "well.las"}, {"..", "VesperlineLAS.las"}}) {
        SCOPED_TRACE(name);
        LasExportOptions options;
        options.file_name = name;
        EXPECT_EQ(generate_las(options, hooks).outcome, LasGenerationResult::Outcome::Produced);
        EXPECT_TRUE(std::filesystem::is_regular_file(get_las_dir() / expected));
    }
    // The two places checked are the temporary folder and the one above it, where a name with ".."
    // could have created a directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "outside"));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "outside"));
}

TEST_F(LasTest, WellTextWithTheDelimiterOrReservedCharactersReadsBackAsOneValueInLas30) {
    LasJob job;
    job.filler(1000, 100);
    job.store(db);
    const struct {
        // A pointer to the member lets one table name the field to fill and the line expected from
        // it, so a new case needs one entry and no extra code.
        std::string InfoBlockValues::*field;
        std::string_view prefix, value, suffix, las30;
    } cases[]{
        {&InfoBlockValues::CompanyName, "COMP.     ", "Acme, Inc.: Drilling #1", ":    Company",
         "\"Acme, Inc.: Drilling #1\""},
        {&InfoBlockValues::DossierNumber, "DOSS.     ", "D|42 {x}", ":    Well Dossier Number", "\"D|42 {x}\""},
        {&InfoBlockValues::FieldName, "FLD .     ", "North, East", ":    Field ID or Field Name", "\"North, East\""},
        {&InfoBlockValues::DateLogged, "DATE.     ", "05/03/2024 14:07", ":    Date Logged DD/MM/YYYY",
         "\"05/03/2024 14:07\""},
        {&InfoBlockValues::RigID, "RIG .     ", "{Rig} 7", ":    Rig ID Or Rig Number", "\"{Rig} 7\""},
        {&InfoBlockValues::WellName, "WELL.     ", "Hole 12\" liner", ":    Well ID Or Well Name", "Hole 12'' liner"},
        {&InfoBlockValues::LicenceNumber, "LIC .     ", "L-7, \"B\"", ":    Regulatory Licence Number",
         "\"L-7, ''B''\""},
        {&InfoBlockValues::County, "CNTY.     ", "Harris County", ":    County", "Harris County"},
    };
    InfoBlockValues well = template_info_block_values();
    for (const auto& c : cases) {
        // The dot binds first, so this reads c.field and then applies that member pointer to well.
        well.*c.field = c.value;
    }
    ASSERT_TRUE(save_info_block(db, well));
    const auto line = [](std::string_view prefix, std::string_view value, std::string_view suffix) {
        // The value is set to the right in 40 characters. The line breaks on both sides make the
        // search match a complete line and not a part of one.
        return fmt::format("\r\n{}{:>40}{}\r\n", prefix, value, suffix);
    };

    LasExportOptions options;
    options.delimiter = 2;
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        options.header = version;
        const LasGenerationResult result = generate_las(options, hooks);
        ASSERT_EQ(result.outcome, LasGenerationResult::Outcome::Produced);
        // The rules check splits header lines at the colon, so values that hold colons themselves
        // must not lead it to false issues.
        EXPECT_TRUE(result.issues.empty()) << "the rules check reads the file";
        const std::string text = file();
        for (const auto& c : cases) {
            // LAS 2.0 has the value unchanged, reserved characters and double quotes included; the
            // quoting belongs to 3.0.
            EXPECT_NE(text.find(line(c.prefix, version == 2 ? c.value : c.las30, c.suffix)), std::string::npos)
                << c.value << "\n"
                << text;
        }
    }
}

TEST_F(LasTest, FixVoidsFillsShortGapsAndPutsDateAndTimeMidway) {
    LasJob job;
    job.filler(1000, 100);
    // Feet 1101 and 1102 are missing between this row and the next. Both get the same mean values,
    // not a slope: ROP (2.5 + 3.0) / 2 = 2.75 and gas (12.5 + 13.25) / 2 = 12.875, written as
    // 12.88.
    StarPacketRow& before = job.add(1100.5, 2.5, 12.5);
    before.PacketTime = "23:59:00";
    StarPacketRow& after = job.add(1103.5, 3.0, 13.25);
    // The two times lie two minutes apart across midnight. Their middle is 00:00:00 of the second
    // day, so the date has to be averaged together with the time and not by itself.
    after.PacketDate = "2024/03/06";
    after.PacketTime = "00:01:00";
    job.add(1109.5, 3.0, 13.0);  // five missing feet: left as they are
    job.store(db);
    LasExportOptions options;
    options.header = 1;
    options.date_time = 1;
    const LasGenerationResult result = generate_las(options, hooks);
    // The count is of repaired lines, not gaps: one gap of two feet gives 2, and the gap of five
    // feet adds nothing.
    EXPECT_EQ(result.repaired, 2);
    const std::string text = file();
    EXPECT_EQ(text.substr(text.find("\r\n1100.0")),
              "\r\n1100.0   2.5000   12.5     240305   235900  "
              "\r\n1101.0   2.7500   12.88    240306   000000  "
              "\r\n1102.0   2.7500   12.88    240306   000000  "
              "\r\n1103.0   3.0000   13.25    240306   000100  " +
                  feet_lines(1104, 5, " -999.25  -999.25  -999.25  -999.25 ") +
                  "\r\n1109.0   3.0000   13.0     240305   060000  ");
    EXPECT_NE(box.text.find("<file>\nFix Voids repaired 2 LAS line(s)\n"), std::string::npos) << box.text;
}

TEST_F(LasTest, StrokeLagNeverComputedLeavesEveryGasColumnNull) {
    LasJob job;
    for (int foot = 1000; foot < 1100; ++foot) {
        // The last argument sets the lag depth to 0, which is what a packet has before the lag is
        // calculated.
        job.add(foot + 0.5, 2.0, 1.0, 0.0);
    }
    job.store(db);
    // One hundred different hole depths are enough for a file, so a lag that was never calculated
    // is no reason to refuse here. The gas values have no foot to belong to and come out as NULL,
    // while the ROP stays.
    ASSERT_EQ(generate_las(LasExportOptions{}, hooks).outcome, LasGenerationResult::Outcome::Produced);
    EXPECT_EQ(body(), "# DEPT   ROP      TOTGAS  \r\n~ASCII" + feet_lines(1000, 100, " 2.0000   -999.25 "));
}

TEST_F(LasTest, OneGenerationThreadAtATimeAndTheExitJoinWaitsForIt) {
    LasJob job;
    job.filler(1000, 100);
    job.store(db);
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, release = false;
    // This hook runs on the generation thread and holds it there until the test sets release,
    // which makes "still running" certain and not a matter of timing. Once release is true, later
    // progress calls pass without waiting.
    hooks.progress = [&](const std::string&, bool) {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    EXPECT_EQ(regenerate_las_file(LasExportOptions{}, hooks), LasRequest::Started);
    {
        std::unique_lock lock(mutex);
        // The wait is limited, so a generation that never reports progress fails the test and does
        // not hang here.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    // The copy of the handle is needed later: the exit join clears the global one, and the thread
    // must still be joined before the locals its hook refers to go out of scope.
    const ThreadHandle thread = G_RegenerateLasThread.get();
    EXPECT_TRUE(thread.running());
    const auto threads = running_threads();
    EXPECT_TRUE(
        std::any_of(threads.begin(), threads.end(), [](const ThreadInfo& t) { return t.name == "vl-las-2r0"; }));
    EXPECT_EQ(regenerate_las_file(LasExportOptions{}, hooks), LasRequest::AlreadyRunning);

    // The exit join gives up after its time-out and forgets the thread.
    join_active_las_thread(0.05);
    EXPECT_FALSE(G_RegenerateLasThread.get());
    {
        std::lock_guard lock(mutex);
        // The flag is changed under the mutex, so the waiting thread cannot check it and then miss
        // the notification that follows.
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(thread.join_for(30.0));
    // A thread the exit join gave up on still finishes its work and sets the flag.
    EXPECT_TRUE(G_LASLastRegenProducedPrimaryFile.get());

    // The hook refers to locals of this test and is no longer needed; a run without a progress
    // hook is allowed.
    hooks.progress = nullptr;
    EXPECT_EQ(regenerate_las_file(LasExportOptions{}, hooks), LasRequest::Started);
    join_active_las_thread(30.0);
    // This time the join has 30 seconds and nothing blocks the thread, so it returns after the
    // generation has ended.
    EXPECT_FALSE(G_RegenerateLasThread.get().running());
    request_program_shutdown("test");
    // Once the program is closing, a new request is turned down before a thread is started.
    EXPECT_EQ(regenerate_las_file(LasExportOptions{}, hooks), LasRequest::ShuttingDown);
}

TEST_F(LasTest, TheSecondCopyReplacesTheSecondFileInOneStepAndOnlyAfterAProducedFile) {
    LasJob job;
    job.filler(1000, 100);
    job.store(db);
    const std::filesystem::path second = get_las_dir() / "SecondLAS.las";
    write_text(second, "old second file");

    // Nothing produced yet: the second file stays.
    write_text(primary(), "not from this run");
    EXPECT_FALSE(copy_second_las_after_generation());
    EXPECT_EQ(read_text(second), "old second file");

    ASSERT_EQ(generate_las(LasExportOptions{}, hooks).outcome, LasGenerationResult::Outcome::Produced);
#if defined(_WIN32)
    // Windows moves a file over another only when every open handle on it shares deletion. A
    // reader's that does not holds the copy off: it is refused after its retries, and the old
    // file stays whole.
    {
        // The stream opened here does not share deletion and is closed at the end of this block,
        // so the copy after the block can succeed.
        std::ifstream reader(second, std::ios::binary);
        EXPECT_FALSE(copy_second_las_after_generation());
        std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seen, "old second file");
    }
    ASSERT_TRUE(copy_second_las_after_generation());
#else
    // A reader that has the second file open keeps reading the whole old file.
    std::ifstream reader(second, std::ios::binary);
    ASSERT_TRUE(copy_second_las_after_generation());
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old second file");
#endif
    EXPECT_EQ(read_text(second), file());
    // The copy also carries over the time of the last write, so both files show the same age.
    EXPECT_EQ(std::filesystem::last_write_time(second), std::filesystem::last_write_time(primary()));
    for (const auto& entry : std::filesystem::directory_iterator(get_las_dir())) {
        // The copy is first written under a name with this ending and then moved into place; a
        // leftover would mean that the last step did not happen.
        EXPECT_FALSE(entry.path().string().ends_with(".copying")) << entry.path();
    }

    // A second file in a folder that does not exist: no copy, nothing left behind.
    G_SecondLASFilename.set((dir / "missing" / "second.las").string());
    EXPECT_FALSE(copy_second_las_after_generation());

    // The copier regenerates, then copies.
    G_SecondLASFilename.set("Copy.las");
    SecondLasCopier copier;
    ASSERT_TRUE(copier.try_copy(LasExportOptions{}, LasBoxHooks{}));
    // try_copy() returns while the work goes on in the background, so the test polls busy(), at
    // most 3000 times 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && copier.busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(copier.busy());
    EXPECT_EQ(read_text(get_las_dir() / "Copy.las"), file());
    G_SecondLASFilename.set("");
    // With no second file name set there is nowhere to copy to, so the copier does not start.
    EXPECT_FALSE(copier.try_copy(LasExportOptions{}, LasBoxHooks{}));
}

}  // namespace
}  // namespace vl::test
