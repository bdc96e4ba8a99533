#pragma once
// The three PDF reports of the PRINT folder: the gas chart as drawn now (one page), the viewed
// chromatograph cycle (its trace, then its summary and analysis), and the service report of the
// All Data tab (checklist, live values, WITS channels and notes, then the gas chart page and the
// chromatograph pages). Each is drawn on letter pages of 850 x 1100 units, written whole, named
// from the unit serial, the kind and the time, logged and handed to the PDF viewer; the service
// report is also copied into the service-sheet folder of its unit when one is configured.
//
// UI thread only: the chromatograph view state and the chart belong to it.

#include "core/runtime/VL_Dates.h"
#include "reports/VL_PdfPages.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::string_view REPORT_KIND_GAS_CHART = "GASCHART_REPORT";
inline constexpr std::string_view REPORT_KIND_CHROMATOGRAPH = "CHROMATOGRAPH_REPORT";
inline constexpr std::string_view REPORT_KIND_SERVICE = "SERVICE_REPORT";

inline constexpr int REPORT_MARGIN = 50;
inline constexpr int REPORT_ROW_HEIGHT = 14;
/// Page fonts in grid units: title, heading, body.
inline constexpr int REPORT_TITLE_PX = 16;
inline constexpr int REPORT_HEADING_PX = 11;
inline constexpr int REPORT_BODY_PX = 12;

inline constexpr std::string_view GAS_CHART_NOT_AVAILABLE_TEXT =
    "Gas Chart not available (chart not loaded or no data).";
inline constexpr std::string_view CHROMATOGRAPH_NO_RECORDS_TEXT = "No chromatograph records in database.";

/// What the Gas Chart tab hands over for its page: the chart rendered as it stands, the time range
/// it shows and the names of the traces it shows (either may be empty).
struct GasChartCapture {
    QImage image;
    QString shown_range;
    QStringList traces;
};

/// The service report's content, gathered from the All Data tab.
struct ServiceReportContent {
    /// "[X]  text" or "[ ]  text", one per checklist item.
    std::vector<QString> checklist_lines;
    QString notes;
    /// "label: value", one per live field in the tab's order; none when the tab does not exist.
    std::vector<QString> field_lines;
    /// The WITS view's text; "(none)" when empty.
    QString wits_text;
};

struct ReportHooks {
    /// The gas chart for the service report's chart page; nothing while no chart has loaded.
    std::function<std::optional<GasChartCapture>()> capture_gas_chart;
    /// Hands a written PDF to the viewer; the platform's default application when empty.
    std::function<bool(const std::filesystem::path& file, std::string& error)> open_pdf;
};
void set_report_hooks(ReportHooks hooks);

// --- Names ---------------------------------------------------------------------------------------

/// The serial trimmed, cut to four characters and padded with zeros on the left; "0000" when empty.
std::string report_serial_part(std::string_view serial);
/// The serial trimmed, its last three characters padded with zeros on the left; "000" when empty.
std::string service_sheet_folder_name(std::string_view serial);
/// "{serial}_{kind}_{yymmdd}_{HHMMSS}.pdf".
std::string report_file_name(std::string_view serial_part, std::string_view kind, const CivilTime& at);

// --- Pages (each draws at least one page) -------------------------------------------------------------

void draw_gas_chart_page(PdfPages& pages, const std::optional<GasChartCapture>& chart, const QString& serial_part,
                         const QString& time_text);
/// Loads the viewed cycle again (or the newest when none is viewed) and draws its two pages, or the
/// one page that says there is no record.
void draw_chromatograph_pages(PdfPages& pages, const QString& serial_part, const QString& time_text);
/// The two service pages: checklist, live fields and WITS channels; then carried-over WITS lines
/// and the notes.
void draw_service_pages(PdfPages& pages, const ServiceReportContent& content, const QString& serial_part,
                        const QString& time_text);

// --- The reports -----------------------------------------------------------------------------

/// The Gas Chart tab's PRINT PDF: one page of `chart`. True when the PDF was written.
bool print_gas_chart_report(const std::optional<GasChartCapture>& chart);
/// The same with the chart taken through `ReportHooks::capture_gas_chart`.
bool print_gas_chart_report();
/// The Chromatograph tab's PRINT PDF. True when the PDF was written.
bool print_chromatograph_report();
/// The service report: its two pages, the gas chart page and the chromatograph pages, then the copy
/// to the service-sheet folder. True when the PDF was written (the copy does not count).
bool print_service_report(const ServiceReportContent& content);

/// Hands a PDF to the viewer (`ReportHooks::open_pdf`, else the desktop's default application);
/// a failure is logged with "open PDF failed for ..." and gives false.
bool open_report_pdf(const std::filesystem::path& pdf);

/// Copies a written service report into `root`/<last three of the serial>/, replacing one of that
/// name; every outcome is a log line only.
void copy_service_report_to_sheet_folder(const std::filesystem::path& pdf, std::string_view root,
                                         std::string_view serial);

}  // namespace vl
