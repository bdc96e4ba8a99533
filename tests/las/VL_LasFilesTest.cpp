// The LAS 3.0 header, the texts around the headers, the AutoLog preview and the second copy's
// countdown.

#include "las/VL_LasFiles.h"
#include "las/VL_LasInfo.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_InfoBlockStore.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

// Checks the texts around a LAS export: the header, the values taken from the well information,
// the preview, the second copy's countdown and the options built from the settings banks. This
// constant is a whole LAS 3.0 header compared as one string, so a changed space, line order or
// line ending fails the test. create_las_head() gets its version, options and input as arguments,
// while the preview, WITS text and options tests go through shared globals. Those tests reset the
// globals at their start and end, so that no setting leaks into the next test.
const std::string HEADER_30 =
    "# ------------------------------------------------------------------------\r\n"
    "# Tarvo Instruments Corvane Gas Detector and Chromatograph system\r\n"
    "# LAS - Log ASCII Standard        Report Generated:    05/03/2024 14:07:09\r\n"
    "# ------------------------------------------------------------------------\r\n"
    "# This LAS file was exported from the Vesperline Gas Detector program.\r\n"
    "# It is designed to pass the LAS Certify utility provided by the\r\n"
    "# Canadian Well Logging Society.\r\n"
    "# Tarvo Instruments does not warrant that this file will be readable\r\n"
    "# by any other program, system, or process.\r\n"
    "# If you encounter problems using this file format, please contact\r\n"
    "# Tech Support at 1-800-555-0199.\r\n"
    "# ------------------------------------------------------------------------\r\n"
    "~Version\r\n"
    "VERS.                                          3.0:    CWLS LOG ASCII STANDARD - VERSION 3.0\r\n"
    "WRAP.                                           No:    ONE LINE PER DEPTH STEP\r\n"
    "DLM .                                        COMMA:    Column Data Section Delimiter\r\n"
    "#MNEM.UNIT                                     DATA    DESCRIPTION OF MNEMONIC\r\n"
    "#---------                                     ----    -----------------------\r\n"
    "~Well\r\n"
    "STRT.FT                                       1000:    Start Depth\r\n"
    "STOP.FT                                       1653:    Stop Depth\r\n"
    "STEP.FT                                        1.0:    Step Value\r\n"
    "NULL.                                      -999.25:    NULL Value\r\n"
    "COMP.     A very long company name that runs past forty characters:    Company\r\n"
    "WELL.                         Well ID or Well Name:    Well ID Or Well Name\r\n"
    "FLD .                       Field ID or Field Name:    Field ID or Field Name\r\n"
    "LOC .                             Location Of Well:    Location\r\n"
    "SRVC.              Logging Or Service Company Name:    Logging Or Service Company\r\n"
    "CTRY.                                           US:    Country - 2 letter i.e. US\r\n"
    "PROV.                           Province In Canada:    Province\r\n"
    "UWI .                             1234567890123456:    Unique 16 Character Well ID Number\r\n"
    "LIC .                    Regulatory Licence Number:    Regulatory Licence Number\r\n"
    "DATE.                       Date Logged DD/MM/YYYY:    Date Logged DD/MM/YYYY\r\n"
    "STAT.                             State In The USA:    State\r\n"
    "CNTY.                        County In The Country:    County\r\n"
    "API .                       API Number for the Log:    API Number\r\n"
    "RIG .                         Rig ID or Rig Number:    Rig ID Or Rig Number\r\n"
    "DOSS.                          Well Dossier Number:    Well Dossier Number\r\n"
    "LATI.                                             :    Latitude\r\n"
    "LONG.                                             :    Longitude\r\n"
    "GDAT.                                             :    Geodetic Datum\r\n"
    "#MNEM.UNIT                                     DATA    DESCRIPTION OF MNEMONIC\r\n"
    "#---------                                     ----    -----------------------\r\n"
    "~Log_Parameter\r\n"
    "PDAT .                                           GL:    Permanent Datum\r\n"
    "APD  .FT                                           :    Above Permanent Datum\r\n"
    "DREF .                                           KB:    Depth Reference (KB,DF,CB)\r\n"
    "EREF .FT                                           :    Elevation of Depth Reference\r\n"
    "RUN  .                                            1:    Run Number\r\n"
    "#MNEM.UNIT                 API CODE                      COLUMN DEFINITION\r\n"
    "#---------                 --------                      -----------------\r\n"
    "~Log_Definition[1]\r\n"
    "DEPT     .FT                                      :      1 Hole Depth Not Lagged\r\n"
    "ROP      .ft/hr                                   :      2 Rate Of Penetration\r\n"
    "TOTGAS   .ppm                                     :      3 Total Gas\r\n"
    "C1       .ppm                                     :      4 C1 Methane Gas\r\n"
    "NC5      .ppm                                     :      5 NC5 Normal Pentane Gas\r\n"
    "O2       .percent                                 :      6 Oxygen Gas\r\n"
    "Gamma Depth         .unit                         :      7 WITS CHANNEL 0821\r\n"
    "A label longer than twenty.unit                         :      8 WITS CHANNEL 0999\r\n"
    "INC      .degrees                                 :      9 Inclination\r\n"
    "H2S      .ppm                                     :      10 H2S\r\n"
    "DATE     .yymmdd                                  :      11 YearMonthDay\r\n"
    "TIME     .hhmmss                                  :      12 HoursMinutesSeconds\r\n"
    "#---------------                                ----    -----------------------\r\n";

TEST(LasHeaderTest, Las30HeaderFollowsTheOptionsAndTheWellInformation) {
    LasExportOptions options;
    options.header = 3;
    options.delimiter = 2;
    options.rop_unit = 2;
    options.gas_ppm = 1;
    options.c_unit = 2;
    options.date_time = 1;
    // The depth mode shares the array with the column flags. Mode 1 makes the DEPT line read "Hole
    // Depth Not Lagged".
    options.las[LAS_SLOT_DEPTH_MODE] = 1;
    // These slots are flags that switch on optional columns; depth, ROP and total gas appear
    // without one. The header numbers the columns it writes without gaps, so the two WITS columns
    // are 7 and 8, INC is 9, and DATE and TIME come last.
    for (const int slot : {LAS_SLOT_C1, LAS_SLOT_NC5, LAS_SLOT_O2, las_wits_export_slot(0), las_wits_export_slot(5),
                           LAS_SLOT_INC, LAS_SLOT_H2S}) {
        options.las[static_cast<std::size_t>(slot)] = 1;
    }
    // At 26 characters this label is longer than the 20 its field has. It is written whole and
    // pushes the rest of its line to the right, while "Gamma Depth" is padded to 20.
    options.wits_labels[5] = "A label longer than twenty";
    options.wits_codes[5] = "0999";
    LasHeaderInput input;
    input.start_text = "1000";
    input.end_text = "1500";
    // In LAS 3.0 the STOP line takes this text and not end_text: the expected header says 1653
    // although the end is 1500.
    input.first_section_stop_text = "1653";
    input.well = template_info_block_values();
    // The value field is 40 characters wide, but the width only pads: a longer name must come out
    // uncut.
    input.well.CompanyName = "A very long company name that runs past forty characters";
    input.support_phone = "1-800-555-0199";
    // The report stamp puts the day first, so month 3 and day 5 become 05/03/2024.
    input.generated = CivilTime{2024, 3, 5, 14, 7, 9};
    EXPECT_EQ(create_las_head(LAS_30, options, input), HEADER_30);
}

TEST(LasHeaderTest, DelimiterLineAndEmptyDepthTexts) {
    LasExportOptions options;
    LasHeaderInput input;
    struct Case {
        int delimiter;
        std::string line;
    };
    for (const Case& c :
         {Case{0, ""},
          Case{1, "DLM .                                          TAB:    Column Data Section Delimiter\r\n"},
          Case{3, "DLM .                                        SPACE:    Column Data Section Delimiter\r\n"}}) {
        options.delimiter = c.delimiter;
        const std::string head = create_las_head(LAS_30, options, input);
        const std::string wrap = "WRAP.                                           No:    ONE LINE PER DEPTH STEP\r\n";
        // The search text runs from the WRAP line through to the line after DLM. For delimiter 0
        // the middle is empty, which proves that nothing stands between the two.
        EXPECT_NE(head.find(wrap + c.line + "#MNEM.UNIT"), std::string::npos) << c.delimiter;
        // The delimiter line belongs to LAS 3.0; a 2.0 header leaves it out for the same options.
        EXPECT_EQ(create_las_head(LAS_20, options, input).find("DLM ."), std::string::npos);
    }
    // Empty depth texts give the entries' defaults.
    const std::string head = create_las_head(LAS_20, options, input);
    EXPECT_NE(head.find("STRT.FT                                       1000:    Start Depth\r\n"
                        "STOP.FT                                      10000:    Stop Depth\r\n"),
              std::string::npos);
    // The defaults: stroke-lag depth, ROP in minutes per foot, total gas in 10000u.
    EXPECT_NE(head.find("DEPT     .FT                                      :      1 LAGGED Hole Depth Strokes Based\r\n"
                        "ROP      .mn/ft                                   :      2 Rate Of Penetration\r\n"
                        "TOTGAS   .10000u                                  :      3 Total Gas\r\n"
                        "#---------------"),
              std::string::npos);
}

TEST(LasHeaderTest, Las30QuotesAValueByTheDelimiterItsFileNames) {
    struct Case {
        int delimiter;
        std::string company, las30;
    };
    // A value is quoted when it holds the delimiter that the DLM line names: a comma for COMMA but
    // not for TAB or SPACE, a tab for TAB. Blanks are the exception and stay unquoted even with
    // SPACE, while a colon brings quotes there too. Outer blanks and line breaks are dealt with
    // before quoting, so "  Acme, Inc  " gives quotes tight around the name.
    for (const Case& c : {
             Case{2, "Acme Drilling", "Acme Drilling"},
             Case{1, "Acme Drilling,Inc", "Acme Drilling,Inc"},
             Case{1, "Acme\tDrilling", "\"Acme\tDrilling\""},
             Case{2, "Acme Drilling,Inc", "\"Acme Drilling,Inc\""},
             Case{3, "Acme Drilling", "Acme Drilling"},
             Case{3, "Acme Drilling,Inc", "Acme Drilling,Inc"},
             Case{0, "Acme Drilling", "Acme Drilling"},  // no DLM line: a reader takes SPACE
             Case{3, "Acme: Drilling", "\"Acme: Drilling\""},
             Case{2, "  Acme, Inc  ", "\"Acme, Inc\""},
             Case{2, "Acme\r\nDrilling", "Acme Drilling"},
         }) {
        SCOPED_TRACE(testing::Message() << c.delimiter << " " << c.company);
        LasExportOptions options;
        options.delimiter = c.delimiter;
        LasHeaderInput input;
        input.well.CompanyName = c.company;
        const auto comp = [](const std::string& head) {
            // The 12 skips the line break (2), "COMP." (5) and five blanks (5), which leaves the
            // padded value. Its end is found by the full ":    Company", because the value may
            // hold a colon of its own, as "Acme: Drilling" does.
            const std::size_t at = head.find("\r\nCOMP.     ") + 12;
            return std::string(trim(head.substr(at, head.find(":    Company", at) - at)));
        };
        EXPECT_EQ(comp(create_las_head(LAS_30, options, input)), c.las30);
        // LAS 2.0 gets the same cleaned value without quotes, whatever the delimiter.
        EXPECT_EQ(comp(create_las_head(LAS_20, options, input)), trim(las_header_value(c.company)));
    }
}

TEST(LasInfoTest, CountryCodesAndHeaderValues) {
    // Known names and spellings map to a code, with dots, case and outer blanks ignored. A
    // two-letter text is taken as a code and put in capitals ("de" gives "DE"); a longer name that
    // is not known, such as "Germany", gives an empty text.
    for (const auto& [raw, code] : std::vector<std::pair<std::string, std::string>>{{"United States of America", "US"},
                                                                                    {"U.S.A.", "US"},
                                                                                    {" u.s. ", "US"},
                                                                                    {"The United States", "US"},
                                                                                    {"Canadian", "CA"},
                                                                                    {"Mexico", "MX"},
                                                                                    {"Germany", ""},
                                                                                    {"de", "DE"},
                                                                                    {"", ""}}) {
        EXPECT_EQ(las_ctry_code(raw), code) << raw;
    }
    // "\r\n" counts as one break and becomes one blank, and a lone "\n" or "\r" does the same. A
    // break left in a value would split its header line in two.
    EXPECT_EQ(las_header_value("Line one\r\nline two\nthree\rfour"), "Line one line two three four");
    EXPECT_EQ(las_null_value(InfoBlockValues{.NullValue = "-9999"}), -9999.0);
    // A text that is not a number falls back to -999.25.
    EXPECT_EQ(las_null_value(InfoBlockValues{.NullValue = "none"}), -999.25);
}

TEST(LasInfoTest, WitsRecordTextsFallBackFromSlotToSettingToDefault) {
    reset_globals_to_defaults();
    // A setting of blanks counts as unset, so the text below falls through to the default "0".
    G_RecordCEntry1.set("  ");
    G_RecordCEntry2.set("Torque");
    // The record letter is accepted in either case: 'c' here and 'C' in the next line read the
    // same record.
    EXPECT_EQ(record_entry1_text('c'), "0");
    EXPECT_EQ(record_entry2_text('C'), "Torque");
    // A text passed in by the caller wins over the stored setting "Torque".
    EXPECT_EQ(record_entry2_text('C', "From the tab"), "From the tab");
    EXPECT_EQ(record_entry2_text('G'), "WITS_G");
    reset_globals_to_defaults();
}

TEST(LasFilesTest, PreviewOfAMissingFileResetsTheName) {
    reset_globals_to_defaults();
    test::TempDir dir;
    set_base_path(dir.path());
    ensure_las_dir();
    // No file of this name was written in the new folder, so the preview has nothing to load. It
    // returns no text and also puts the default name back into the global.
    G_LASFilename.set("Other.las");
    EXPECT_EQ(load_las_preview(), std::nullopt);
    EXPECT_EQ(G_LASFilename.get(), "VesperlineLAS.las");
    EXPECT_EQ(las_filename_label_text(), "Current LAS File Name:\r" + (get_las_dir() / "VesperlineLAS.las").string());
    // After the reset above, the primary path points at the default name, so this write is what
    // the next preview reads.
    test::write_text(primary_las_path(), "a\r\nb\xff");
    // The preview turns "\r\n" into "\n" and replaces the byte 0xFF, which is not valid UTF-8,
    // with U+FFFD (EF BF BD).
    EXPECT_EQ(load_las_preview(), "a\nb\xEF\xBF\xBD");
    // The base path is cleared while the temporary folder still exists, so that later tests do not
    // resolve paths into it.
    set_base_path({});
    reset_globals_to_defaults();
}

TEST(SecondLasTest, CountdownIntervalAndStatus) {
    // The result stays within 10 to 999 minutes: "5" is raised to 10 and "12345" lowered to 999.
    // An empty text or one that is not a number gives 10.
    for (const auto& [text, minutes] : std::vector<std::pair<std::string, int>>{
             {"10", 10}, {"5", 10}, {"", 10}, {"abc", 10}, {" 45 ", 45}, {"999", 999}, {"12345", 999}}) {
        EXPECT_EQ(second_interval_minutes(text), minutes) << text;
    }
    SecondLasCountdown countdown;
    // One step is one second. The first call with the copy switched on loads 10 minutes, 600
    // seconds, and already uses one of them, so 599 is left and the status shows 9:59.
    EXPECT_FALSE(countdown.step(true, 10));
    EXPECT_EQ(countdown.seconds, 599);
    EXPECT_EQ(second_las_status_text("SecondLAS.las", true, countdown),
              "Second LAS file:\r" + resolve_las_path("SecondLAS.las").string() + "\rNext copy in 9:59");
    int ticks = 1;
    // The step that returns true ends the loop without being counted. The count starts at 1 for
    // the step above, so the 1 added in the check stands for the last one: 600 steps in all.
    while (!countdown.step(true, 10)) {
        ++ticks;
    }
    EXPECT_EQ(ticks + 1, 600);
    // Firing reloads the full interval at once, so the next copy is again 600 steps away.
    EXPECT_EQ(countdown.seconds, 600);
    // Switching the copy off clears the countdown, so switching it on again starts from a full
    // interval and not from the seconds left.
    EXPECT_FALSE(countdown.step(false, 10));
    EXPECT_EQ(countdown.seconds, std::nullopt);
    EXPECT_EQ(second_las_status_text("", true, countdown), "Second LAS file:\r(not set)");
#if defined(_WIN32)
    // An absolute path is kept, with ".." resolved in the text itself: "share\.." drops out
    // although no such folder has to exist.
    EXPECT_EQ(second_las_path("C:\\srv\\share\\..\\rig\\x.las"), std::filesystem::path("C:\\srv\\rig\\x.las"));
    // The two leading backslashes of a network path must survive the normalising, or the path
    // would point at a local folder.
    EXPECT_EQ(second_las_path("\\\\rig-pc\\share\\x.las"), std::filesystem::path("\\\\rig-pc\\share\\x.las"));
#else
    EXPECT_EQ(second_las_path("/srv/share/../rig/x.las"), std::filesystem::path("/srv/rig/x.las"));
#endif
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

TEST(LasOptionsTest, TheCopyOfFreshBanksIsTheDefaultOptions) {
    reset_globals_to_defaults();
    const auto general = las_general_bank_defaults();
    std::array<int, LAS_BANK_SIZE> las = las_bank_defaults();
    // Bank defaults and the member defaults of LasExportOptions are written down in two places.
    // This comparison fails when one is changed without the other.
    LasExportOptions options = las_export_options_from_banks(general, las, "1000", "10000");
    const LasExportOptions defaults;
    EXPECT_EQ(options.header, defaults.header);
    EXPECT_EQ(options.delimiter, defaults.delimiter);
    EXPECT_EQ(options.las, defaults.las);
    EXPECT_EQ(options.wits_labels, defaults.wits_labels);
    EXPECT_EQ(options.file_name, "VesperlineLAS.las");
    // Filling voids is on by default, which is why generation tests that expect plain NULL rows
    // switch its slot off or use gaps too long to fill.
    EXPECT_TRUE(options.fix_voids());

    // A depth mode that is none of the three becomes stroke-lag depth; helium is never written.
    las[LAS_SLOT_DEPTH_MODE] = 0;
    las[LAS_SLOT_HELIUM] = 1;
    // The WITS labels come from the globals and not from the banks: the second entry of record A
    // is the label at index 0.
    G_RecordAEntry2.set("Gamma Ray Depth");
    options = las_export_options_from_banks(general, las, "", "");
    EXPECT_EQ(options.depth_mode(), LAS_DEPTH_MODE_STROKE);
    EXPECT_EQ(options.las[LAS_SLOT_HELIUM], 0);
    EXPECT_EQ(options.wits_labels[0], "Gamma Ray Depth");
    reset_globals_to_defaults();
}

}  // namespace
}  // namespace vl
