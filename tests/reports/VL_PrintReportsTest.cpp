// The three reports as a reader gets them: read back from the PDF (pages, size, texts), named
// from the serial, copied to the service-sheet folder, and never half-written when a folder
// refuses them.
#include "reports/VL_PrintReports.h"

#include "charts/VL_Chromat.h"
#include "core/runtime/VL_Param.h"
#include "core/store/VL_Database.h"
#include "reports/VL_ReportsFixture.h"
#include "support/VL_ManualClock.h"
#include "support/VL_Wine.h"

#include <fmt/format.h>

#include <cmath>

namespace vl {
namespace {

using test::pdf_info;
using test::pdf_page_count;
using test::pdf_text;
using test::pdfs_in;

// Prints the service, gas chart and chromatograph reports straight through their functions,
// without a window, and checks the PDFs with poppler. Most tests build content here, print it,
// fetch the one file from print_dir() and search its text; the viewer recorder and the log show
// what happened after the write. The builder's numbers can be told apart in that text: even items
// are ticked, field 57 reads 560, and WITS lines start at 1801 with values of 1.5 per step, so
// with 60 channels no value can be mistaken for a channel number.
ServiceReportContent content_with_wits(int wits_channels, QString notes = {}) {
    ServiceReportContent content;
    for (int i = 0; i < 9; ++i) {
        content.checklist_lines.push_back(QStringLiteral("[%1]  Checklist item %2").arg(i % 2 ? "X" : " ").arg(i + 1));
    }
    for (int i = 0; i < 57; ++i) {
        content.field_lines.push_back(QStringLiteral("Field %1: %2").arg(i + 1).arg(i * 10));
    }
    QStringList wits;
    for (int i = 0; i < wits_channels; ++i) {
        wits << QStringLiteral("%1  %2").arg(1800 + i + 1).arg(i * 1.5);
    }
    content.wits_text = wits.isEmpty() ? QStringLiteral("(none)") : wits.join('\n');
    content.notes = std::move(notes);
    return content;
}

class PrintReportsTest : public test::ReportsTest {
protected:
    // Fetches the report just printed. The count covers each entry of the folder, so a leftover
    // beside the PDF fails the test too. The check is EXPECT because ASSERT cannot be used in a
    // function that returns a value; with nothing found the path is empty.
    std::filesystem::path only_pdf() {
        const auto found = pdfs_in(print_dir());
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::filesystem::path{} : found.front();
    }

    /// A job database holding one chromatograph cycle of 40 samples with a clear peak.
    void store_chromatograph_cycle() {
        ASSERT_TRUE(ensure_database(get_database_path()));
        ChromatographRecord record;
        record.PktNum = 120;
        record.SerNo = 5123;
        record.PktDateTime = 240305140709;
        record.CG_Cycle_Counter = 17;
        record.CG_Temp_f = 180.0;
        record.CG_Prs_mmHg = 1100.0;
        record.C1_GU = 2.0;
        std::string block;
        for (int i = 0; i < 40; ++i) {
            // A bell curve on a 0.5 baseline: sample 12 is the top at 0.5 + 1.5 = 2.0, and two
            // samples away it is down to 0.5 + 1.5 / e, about 1.05.
            const double volts = 0.5 + 1.5 * std::exp(-(i - 12.0) * (i - 12.0) / 4.0);
            // Five decimals plus two literal zeros give seven decimals, so the top sample is
            // stored as 2.0000000. The comma goes before each sample but the first, which leaves
            // none at the end.
            block += fmt::format("{}{:.5f}00", block.empty() ? "" : ",", volts);
        }
        record.BlockData = block;
        ASSERT_TRUE(insert_vl_chromatograph(get_database_path(), record));
    }
};

TEST_F(PrintReportsTest, NamesComeFromTheSerialPadded) {
    struct Case {
        std::string serial, part, folder;
    };
    // The file part is trimmed, padded with zeros on the left to four and cut to its first four
    // characters; the folder takes the last three. So 12345 gives 1234 for the file but 345 for
    // the folder, and an empty serial gives all zeros.
    for (const Case& c : std::vector<Case>{{"", "0000", "000"},
                                           {"0", "0000", "000"},
                                           {" 302 ", "0302", "302"},
                                           {"5999", "5999", "999"},
                                           {"12345", "1234", "345"}}) {
        EXPECT_EQ(report_serial_part(c.serial), c.part) << c.serial;
        EXPECT_EQ(service_sheet_folder_name(c.serial), c.folder) << c.serial;
    }
    // The stamp is a two-digit year, month and day, then the time, each padded to two digits: 16
    // March 2025 at 14:30:52 becomes 250316_143052.
    EXPECT_EQ(report_file_name("5999", REPORT_KIND_SERVICE, {2025, 3, 16, 14, 30, 52}),
              "5999_SERVICE_REPORT_250316_143052.pdf");
}

TEST_F(PrintReportsTest, ServiceReportCarriesWitsOverAndEndsWithChartAndChromatographPages) {
    VL_SKIP_WITHOUT_PDF_READER();
    G_UnitSerialNum.set("5999");
    const QString long_note(200, QLatin1Char('n'));
    // Sixty channels are five more than the first page holds, which forces the continuation on
    // page 2. The long note has no blanks, so it can only be broken by length.
    ASSERT_TRUE(print_service_report(content_with_wits(60, "first line\n" + long_note)));

    const std::filesystem::path pdf = only_pdf();
    EXPECT_TRUE(pdf.filename().string().starts_with("5999_SERVICE_REPORT_")) << pdf;
    // Two service pages, the gas chart page, one chromatograph page (no cycle stored).
    EXPECT_EQ(pdf_page_count(pdf), 4);
    // US Letter in PDF points: 8.5 x 72 = 612 and 11 x 72 = 792.
    EXPECT_TRUE(pdf_info(pdf, "Page size").find("612 x 792") != std::string::npos) << pdf_info(pdf, "Page size");

    const std::string first = pdf_text(pdf, 1);
    EXPECT_NE(first.find("Service Report - Unit Serial: 5999"), std::string::npos);
    EXPECT_NE(first.find("Checklist item 9"), std::string::npos);
    EXPECT_NE(first.find("Field 57: 560"), std::string::npos);
    EXPECT_NE(first.find(fmt::format("{}", 1800 + 55)), std::string::npos) << "the 55th WITS line is on page 1";
    EXPECT_EQ(first.find(fmt::format("{}", 1800 + 56)), std::string::npos) << "the 56th is carried over";

    const std::string second = pdf_text(pdf, 2);
    EXPECT_NE(second.find("WITS Channels (continued) - Unit Serial: 5999"), std::string::npos);
    for (int line = 56; line <= 60; ++line) {
        EXPECT_NE(second.find(fmt::format("{}", 1800 + line)), std::string::npos) << line;
    }
    // The rest of the channels must come above the notes on the shared second page.
    EXPECT_LT(second.find("WITS Channels (continued)"), second.find("Notes - Unit Serial"));
    EXPECT_NE(second.find("first line"), std::string::npos);
    // 200 characters print as rows of 90, 90 and 20.
    EXPECT_NE(second.find(std::string(90, 'n') + "\n"), std::string::npos);
    // A longer row would also end in 90 letters and a line break, so only the absence of 91 in a
    // row fixes the width at 90.
    EXPECT_EQ(second.find(std::string(91, 'n')), std::string::npos);

    // No chart was put into the fixture's capture hook, so the page is still printed, with a text
    // in place of the image.
    EXPECT_NE(pdf_text(pdf, 3).find(std::string(GAS_CHART_NOT_AVAILABLE_TEXT)), std::string::npos);
    EXPECT_NE(pdf_text(pdf, 4).find(std::string(CHROMATOGRAPH_NO_RECORDS_TEXT)), std::string::npos);
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{pdf});
    // This test names no share, so the copy is skipped with a log line and the print still counts
    // as a success.
    EXPECT_NE(log_text().find("Service report network copy skipped"), std::string::npos);
}

TEST_F(PrintReportsTest, CutsLongLinesAndPrintsEmptyNotesAsNone) {
    VL_SKIP_WITHOUT_PDF_READER();
    ServiceReportContent content = content_with_wits(3);
    content.checklist_lines[0] = QString(100, QLatin1Char('c'));
    // Six characters of label and 34 letters make 40. The cut keeps 31, that is the label and 25
    // letters, and then adds the dots.
    content.field_lines[0] = QStringLiteral("Long: ") + QString(34, QLatin1Char('f'));
    ASSERT_TRUE(print_service_report(content));
    const std::filesystem::path pdf = only_pdf();
    const std::string first = pdf_text(pdf, 1);
    EXPECT_NE(first.find(std::string(90, 'c') + "..."), std::string::npos);
    // The search above would also match the end of a longer row, so this one proves that no more
    // than 90 letters were kept.
    EXPECT_EQ(first.find(std::string(91, 'c')), std::string::npos);
    EXPECT_NE(first.find("Long: " + std::string(25, 'f') + "..."), std::string::npos);
    const std::string second = pdf_text(pdf, 2);
    EXPECT_EQ(second.find("WITS Channels (continued)"), std::string::npos);
    // Three channels fit on page 1, so this text can only stand for the empty notes.
    EXPECT_NE(second.find("(none)"), std::string::npos);
}

TEST_F(PrintReportsTest, ServiceReportIsCopiedIntoTheUnitsSheetFolder) {
    G_UnitSerialNum.set("5999");
    // The share is not created here, so the report code has to make both it and the unit's folder,
    // 999 for serial 5999.
    const std::filesystem::path share = dir_ / "share";
    G_ServiceSheetNetworkRoot.set(share.string());
    ASSERT_TRUE(print_service_report(content_with_wits(2)));
    const std::filesystem::path pdf = only_pdf();
    const std::filesystem::path copy = share / "999" / pdf.filename();
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(test::read_text(copy), test::read_text(pdf));
    // The copy must keep the modification time of the original, not the moment of copying.
    EXPECT_EQ(std::filesystem::last_write_time(copy), std::filesystem::last_write_time(pdf));
    EXPECT_NE(log_text().find("Service report network copy saved: " + copy.string()), std::string::npos);
}

TEST_F(PrintReportsTest, UnwritableShareOrMissingViewerIsOnlyLogged) {
    // A file where the share's folder should be: the copy cannot be made.
    const std::filesystem::path share = dir_ / "share";
    test::write_text(share, "not a folder");
    G_ServiceSheetNetworkRoot.set(share.string());
    // The recorder notes the file before it reports the missing viewer, so opened still holds one
    // entry at the end.
    viewer_present = false;
    ASSERT_TRUE(print_service_report(content_with_wits(2)));
    const std::string log = log_text();
    EXPECT_NE(log.find("Service report network copy not saved to " + (share / "000").string()), std::string::npos);
    EXPECT_NE(log.find("open PDF failed for " + only_pdf().string()), std::string::npos);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PrintReportsTest, UnwritablePrintFolderFailsAndLeavesNoFile) {
    // With a file in the folder's place each of the three reports must return false, log its own
    // name and never reach the viewer.
    test::write_text(print_dir(), "a file in place of the folder");
    EXPECT_FALSE(print_service_report(content_with_wits(2)));
    EXPECT_FALSE(print_chromatograph_report());
    EXPECT_FALSE(print_gas_chart_report());
    EXPECT_TRUE(opened.empty());
    const std::string log = log_text();
    EXPECT_NE(log.find("print_service_report failed"), std::string::npos);
    EXPECT_NE(log.find("print_chromatograph_report failed"), std::string::npos);
    EXPECT_NE(log.find("print_gas_chart_report failed"), std::string::npos);
    // Nothing but the blocking file and the log in the program folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
    }
}

TEST_F(PrintReportsTest, GasChartPageShowsTheChartWithItsWindowAndTraces) {
    VL_SKIP_WITHOUT_PDF_READER();
    // A chart rendered at 200 % scaling: its pixels count, not its logical size.
    QImage image(600, 350, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    // At ratio 2 the logical size is only 300 x 175, so a report that went by it would place the
    // chart at half the intended width.
    image.setDevicePixelRatio(2.0);
    ASSERT_TRUE(print_gas_chart_report(
        GasChartCapture{image,
                        QStringLiteral("2025-03-15 02:00 to 2025-03-16 14:00"),
                        {QStringLiteral("Gas Units"), QStringLiteral("Methane C1"), QStringLiteral("Ethane C2")}}));
    const std::filesystem::path pdf = only_pdf();
    EXPECT_TRUE(pdf.filename().string().starts_with("0000_GASCHART_REPORT_"));
    EXPECT_EQ(pdf_page_count(pdf), 1);
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("Gas Chart - Unit Serial: 0000"), std::string::npos);
    EXPECT_NE(text.find("Shown: 2025-03-15 02:00 to 2025-03-16 14:00"), std::string::npos);
    EXPECT_NE(text.find("Traces: Gas Units, Methane C1, Ethane C2"), std::string::npos);
    EXPECT_EQ(text.find("not available"), std::string::npos);
    // The chart is placed as one image, never enlarged.
    const std::string images = test::run_poppler("pdfimages", {"-list", test::qpath(pdf)});
    EXPECT_NE(images.find(" 600   350 "), std::string::npos) << images;
    // These are the two resolution columns of pdfimages. A page unit is 1/100 inch, so 600 pixels
    // over 600 units are 6 inches at 100 pixels per inch; placed by logical size it would be 200.
    EXPECT_NE(images.find("   100   100 "), std::string::npos) << "placed at one unit per pixel: " << images;
}

TEST_F(PrintReportsTest, WideChartIsShrunkToThePageWidth) {
    VL_SKIP_WITHOUT_PDF_READER();
    QImage image(1190, 700, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(print_gas_chart_report(GasChartCapture{image, {}, {}}));
    const std::string images = test::run_poppler("pdfimages", {"-list", test::qpath(only_pdf())});
    // The width limit is 750 units, so the height becomes 700 x 750 / 1190 = 441. The image is
    // stored at the reduced size, not just drawn smaller.
    EXPECT_NE(images.find(" 750   441 "), std::string::npos) << images;
}

TEST_F(PrintReportsTest, ChromatographReportIsTraceThenCycleDataOrOneEmptyPage) {
    VL_SKIP_WITHOUT_PDF_READER();
    ASSERT_TRUE(print_chromatograph_report());
    std::filesystem::path pdf = only_pdf();
    EXPECT_EQ(pdf_page_count(pdf), 1);
    EXPECT_NE(pdf_text(pdf).find(std::string(CHROMATOGRAPH_NO_RECORDS_TEXT)), std::string::npos);
    // The first report has to go, or only_pdf() would find two files whenever the second print
    // falls into a later second.
    std::filesystem::remove(pdf);

    store_chromatograph_cycle();
    ASSERT_TRUE(print_chromatograph_report());
    pdf = only_pdf();
    ASSERT_EQ(pdf_page_count(pdf), 2);
    EXPECT_EQ(G_CurrentCGRecordIndex.get(), 1) << "the newest cycle became the viewed one";
    const std::string first = pdf_text(pdf, 1);
    EXPECT_NE(first.find("Chromatograph - Cycle 17 - Unit Serial: 0000"), std::string::npos);
    EXPECT_NE(first.find("Trace"), std::string::npos);
    const std::string second = pdf_text(pdf, 2);
    EXPECT_NE(second.find("Chromatograph Cycle Data - Cycle 17"), std::string::npos);
    EXPECT_NE(second.find("Summary"), std::string::npos);
    EXPECT_NE(second.find("Analysis"), std::string::npos);
    EXPECT_NE(second.find("Cycle #: 17"), std::string::npos);
    // The 497 x 700 trace fits 750 x 531 as 377 x 531.
    const std::string images = test::run_poppler("pdfimages", {"-list", test::qpath(pdf)});
    EXPECT_NE(images.find(" 377   531 "), std::string::npos) << images;
    // Printing made the stored cycle the viewed one, so the view is cleared here to keep it from
    // the tests that follow.
    clear_cg_view();
}

TEST_F(PrintReportsTest, SameKindInTheSameSecondReplacesTheFile) {
    // File names go down to the second. The clock stands still until it is advanced, so the first
    // two prints share a name for certain and the third gets a new one.
    test::ScopedManualClock clock;
    G_UnitSerialNum.set("5123");
    ASSERT_TRUE(print_gas_chart_report(std::nullopt));
    ASSERT_TRUE(print_gas_chart_report(std::nullopt));
    ASSERT_EQ(pdfs_in(print_dir()).size(), 1u);
    clock->advance(1);
    ASSERT_TRUE(print_gas_chart_report(std::nullopt));
    EXPECT_EQ(pdfs_in(print_dir()).size(), 2u);
}

}  // namespace
}  // namespace vl
