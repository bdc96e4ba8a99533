/*
 * Prints the gas chart, chromatograph and service reports as PDF files and opens them. Each print
 * function hands write_report a drawer; write_report gives it the serial and time texts, finishes
 * the pages in memory, writes them to the print folder and returns the path, or nothing after a
 * logged failure. The service report runs all three drawers on one document and also copies the
 * file to a network folder. The drawers read the loaded chromatograph record from shared program
 * state, while the gas chart picture comes through a hook.
 */
#include "reports/VL_PrintReports.h"

#include "charts/VL_Chromat.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_OpenWith.h"

#include <QFontMetrics>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vl {

namespace {

constexpr int kContentWidth = PDF_PAGE_WIDTH - 2 * REPORT_MARGIN;  // 750
constexpr int kTitleY = REPORT_MARGIN;                             // 50
constexpr int kBodyTopY = 84;
constexpr int kContentHeight = PDF_PAGE_HEIGHT - kBodyTopY - REPORT_MARGIN;  // 966

// Either hook may be empty: without open_pdf the system's default application shows the file, and
// without capture_gas_chart the gas chart page carries its notice instead of a picture.
Guarded<ReportHooks> g_hooks;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Built inside each drawer and not as globals, because looking up font families needs the running
// Qt application.
struct Fonts {
    QFont title = pdf_font(REPORT_TITLE_PX, true);
    QFont heading = pdf_font(REPORT_HEADING_PX, true);
    QFont body = pdf_font(REPORT_BODY_PX);
};

const QColor kGrey(0x80, 0x80, 0x80);

/// `words` after `lead`, joined with ", " into lines no wider than `width` at `font`; continuation
/// lines are indented.
std::vector<QString> wrap_list(const QString& lead, const QStringList& words, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    std::vector<QString> lines;
    QString line = lead;
    bool has_word = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString piece = words[i] + (i + 1 < words.size() ? QStringLiteral(", ") : QString());
        // The first word never moves to a new line, so the lead is never left alone, and a word
        // wider than the line is placed whole. With room for two of the words A, B and C the lines
        // are "Traces: A, B, " and "    C".
        if (has_word && metrics.horizontalAdvance(line + piece) > width) {
            lines.push_back(line);
            line = QStringLiteral("    ");
        }
        line += piece;
        has_word = true;
    }
    // An empty word list gives no lines at all, not even the lead.
    if (has_word) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// The result tells whether a viewer was started. The print functions ignore it, since the report
// is already saved by then.
bool open_report_pdf(const std::filesystem::path& pdf) {
    std::function<bool(const std::filesystem::path&, std::string&)> open = g_hooks.get().open_pdf;
    std::string error;
    const bool opened = open ? open(pdf, error) : platform::open_with_default_application(pdf, error);
    if (!opened) {
        log_exception(fmt::format("open PDF failed for {}", path_to_utf8(pdf)),
                      std::make_exception_ptr(std::runtime_error(error.empty() ? "no viewer" : error)));
    }
    return opened;
}

namespace {

using PageDrawer = std::function<void(PdfPages&, const QString& serial_part, const QString& time_text)>;

/// Steps 2 to 6 of every report: draw, name, write, log. The written file, or nothing (logged).
std::optional<std::filesystem::path> write_report(std::string_view kind, const QString& title,
                                                  std::string_view failure_context, std::string_view saved_line,
                                                  const PageDrawer& draw) {
    // Nothing touches the disk until the drawer and finish have both succeeded, so a failed
    // drawing leaves no file behind.
    try {
        const QString serial_part = to_qstring(report_serial_part(G_UnitSerialNum.get()));
        const QString time_text = to_qstring(format_iso(local_civil_time(now())));
        PdfPages pages(title);
        draw(pages, serial_part, time_text);
        const QByteArray bytes = pages.finish();
        const std::filesystem::path folder = get_print_dir();
        std::filesystem::create_directories(folder);
        // The clock is read again for the name, so it can lie slightly after the time printed on
        // the pages when drawing takes a while.
        const std::filesystem::path target =
            folder / path_from_utf8(report_file_name(serial_part.toStdString(), kind, local_civil_time(now())));
        save_pdf_bytes(target, bytes);
        // The text arrives at run time, hence fmt::runtime. It may ask for one argument only, the
        // path: a second placeholder would throw here and report a file already written as a
        // failure.
        log_info(fmt::format(fmt::runtime(std::string(saved_line)), path_to_utf8(target)));
        return target;
    } catch (...) {
        log_exception(failure_context);
        return std::nullopt;
    }
}

// A missing hook gives nothing, and a failing one falls back to the same empty value, so the
// caller prints the notice page and the report goes on.
std::optional<GasChartCapture> captured_gas_chart() {
    const auto capture = g_hooks.get().capture_gas_chart;
    if (!capture) {
        return std::nullopt;
    }
    return logged_or("capture_gas_chart_image failed", std::optional<GasChartCapture>{}, capture);
}

bool ensure_chromatograph_loaded_for_print() {
    return logged_or("ensure_chromatograph_loaded_for_print failed", false, [] {
        // The record on view is loaded again when there are records and one is selected; otherwise
        // the last one is taken. A false result makes the drawer print its "no records" page.
        if (G_CGRecordCount.get() > 0 && G_CurrentCGRecordIndex.get() > 0) {
            return load_cg_record(G_CurrentCGRecordIndex.get());
        }
        return load_cg_record("last");
    });
}

}  // namespace

void set_report_hooks(ReportHooks hooks) {
    g_hooks.set(std::move(hooks));
}

// Keeps the front of a long serial and fills a short one: " 12345 " gives "1234", "7" gives "0007"
// and a blank one "0000".
std::string report_serial_part(std::string_view serial) {
    std::string part(trimmed(serial).substr(0, 4));
    if (part.size() < 4) {
        part.insert(0, 4 - part.size(), '0');
    }
    return part;
}

// Unlike the file name part this keeps the end of the serial, three characters of it: "12345"
// gives "345" and "7" gives "007".
std::string service_sheet_folder_name(std::string_view serial) {
    std::string_view text = trimmed(serial);
    if (text.size() > 3) {
        text = text.substr(text.size() - 3);
    }
    std::string part(text);
    part.insert(0, 3 - part.size(), '0');
    return part;
}

// For serial part 0042 on 7 March 2031 at 09:05:02 the name is "0042_", the kind, then
// "_310307_090502.pdf". Two reports of one kind and serial within the same second share a name,
// and the later replaces the earlier.
std::string report_file_name(std::string_view serial_part, std::string_view kind, const CivilTime& at) {
    return fmt::format("{}_{}_{:02}{:02}{:02}_{:02}{:02}{:02}.pdf", serial_part, kind, at.year % 100, at.month, at.day,
                       at.hour, at.minute, at.second);
}

void draw_gas_chart_page(PdfPages& pages, const std::optional<GasChartCapture>& chart, const QString& serial_part,
                         const QString& time_text) {
    const Fonts fonts;
    pages.new_page();
    pages.text(REPORT_MARGIN, kTitleY,
               QStringLiteral("Gas Chart  -  Unit Serial: %1  -  %2").arg(serial_part, time_text), fonts.title);
    // The page is already started, so a missing picture still yields a valid document with a
    // notice on it.
    if (!chart || chart->image.isNull() || chart->image.width() <= 0 || chart->image.height() <= 0) {
        pages.text(REPORT_MARGIN, kBodyTopY, to_qstring(GAS_CHART_NOT_AVAILABLE_TEXT), fonts.body, kGrey);
        return;
    }
    // What the chart shows goes under it, so the reader of a printed page knows the window.
    std::vector<QString> caption;
    if (!chart->shown_range.trimmed().isEmpty()) {
        caption.push_back(QStringLiteral("Shown: ") + chart->shown_range.trimmed());
    }
    if (!chart->traces.isEmpty()) {
        for (QString& line : wrap_list(QStringLiteral("Traces: "), chart->traces, fonts.body, kContentWidth)) {
            caption.push_back(std::move(line));
        }
    }
    // The caption's height is taken off before the picture is scaled, so a tall chart cannot push
    // it off the page. With rows of 14 units, three caption lines take 8 + 42 = 50 and leave 916
    // of the 966 units.
    const int caption_height = caption.empty() ? 0 : 8 + static_cast<int>(caption.size()) * REPORT_ROW_HEIGHT;
    const QImage image = fit_image(chart->image, kContentWidth, kContentHeight - caption_height);
    pages.image(REPORT_MARGIN, kBodyTopY, image);
    // Follows the height actually drawn, so the caption sits right under a low, wide chart; the
    // gap of 8 is the one reserved above.
    int y = kBodyTopY + image.height() + 8;
    for (const QString& line : caption) {
        pages.text(REPORT_MARGIN, y, line, fonts.body);
        y += REPORT_ROW_HEIGHT;
    }
}

void draw_chromatograph_pages(PdfPages& pages, const QString& serial_part, const QString& time_text) {
    const Fonts fonts;
    // Must come before the trace and the data lines are fetched: those calls take no record and
    // work on the one that is loaded.
    if (!ensure_chromatograph_loaded_for_print()) {
        pages.new_page();
        pages.text(REPORT_MARGIN, kTitleY, QStringLiteral("Chromatograph  -  Unit Serial: %1").arg(serial_part),
                   fonts.title);
        pages.text(REPORT_MARGIN, kBodyTopY, to_qstring(CHROMATOGRAPH_NO_RECORDS_TEXT), fonts.body, kGrey);
        return;
    }
    const QImage trace = render_trace_image();
    const std::vector<CycleDataLine> summary = cycle_data_summary_lines();
    const std::vector<CycleDataLine> analysis = cycle_data_analysis_lines();
    const double cycle_value = G_CGViewCycleNum.get();
    // Converting NaN or infinity to an integer is undefined, so such a cycle number prints as 0;
    // others lose their fraction.
    const QString cycle = QString::number(std::isfinite(cycle_value) ? static_cast<long long>(cycle_value) : 0);

    pages.new_page();
    pages.text(
        REPORT_MARGIN, kTitleY,
        QStringLiteral("Chromatograph  -  Cycle %1  -  Unit Serial: %2  -  %3").arg(cycle, serial_part, time_text),
        fonts.title);
    pages.text(REPORT_MARGIN, kBodyTopY, QStringLiteral("Trace"), fonts.heading);
    // The trace gets at most 750 x 531 units, 55 % of the content height, and starts below its
    // heading.
    pages.image(REPORT_MARGIN, 102, fit_image(trace, kContentWidth, kContentHeight * 55 / 100));

    pages.new_page();
    pages.text(REPORT_MARGIN, kTitleY,
               QStringLiteral("Chromatograph Cycle Data  -  Cycle %1  -  Unit Serial: %2").arg(cycle, serial_part),
               fonts.title);
    constexpr int column_width = (PDF_PAGE_WIDTH - 2 * REPORT_MARGIN - 10) / 2;  // 370
    constexpr int first_row = 102;
    constexpr int max_rows = (PDF_PAGE_HEIGHT - REPORT_MARGIN - first_row) / REPORT_ROW_HEIGHT;  // 67
    // Reckons seven units to a character, with 24 characters as the least: 370 / 7 gives 52.
    constexpr int cut = std::max(24, column_width / 7);                                          // 52
    const auto column = [&](int x, const QString& heading, const std::vector<CycleDataLine>& lines) {
        pages.text(x, kBodyTopY, heading, fonts.heading);
        int y = first_row;
        // Each column has one page only; lines beyond max_rows are not printed.
        for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(max_rows); ++i) {
            pages.text(x, y, cut_text(to_qstring(lines[i].text), cut), fonts.body);
            y += REPORT_ROW_HEIGHT;
        }
    };
    column(REPORT_MARGIN, QStringLiteral("Summary"), summary);
    column(REPORT_MARGIN + column_width + 10, QStringLiteral("Analysis"), analysis);
}

// Fills two pages: the checklist with three columns of live data below it, then the remaining WITS
// lines and the notes. The columns start wherever the checklist ends, so a longer checklist leaves
// fewer rows for them.
void draw_service_pages(PdfPages& pages, const ServiceReportContent& content, const QString& serial_part,
                        const QString& time_text) {
    const Fonts fonts;
    pages.new_page();
    pages.text(REPORT_MARGIN, kTitleY,
               QStringLiteral("Service Report  -  Unit Serial: %1  -  %2").arg(serial_part, time_text), fonts.title);
    pages.text(REPORT_MARGIN, kBodyTopY, QStringLiteral("Service / Inspection Checklist"), fonts.heading);
    int y = 104;
    for (const QString& line : content.checklist_lines) {
        // The dots come on top of the 90 characters here, whereas cut_text counts them within its
        // limit.
        pages.text(REPORT_MARGIN, y, line.size() > 90 ? line.left(90) + QStringLiteral("...") : line, fonts.body);
        y += 15;
    }
    // Ten checklist lines give 104 + 150 + 16 = 270, so the column rows begin at 288.
    const int section_y = 104 + 15 * static_cast<int>(content.checklist_lines.size()) + 16;
    constexpr int column_width = (PDF_PAGE_WIDTH - 2 * REPORT_MARGIN - 2 * 10) / 3;  // 243
    constexpr int cut = std::max(24, column_width / 7);                              // 34
    const int columns[3] = {REPORT_MARGIN, REPORT_MARGIN + column_width + 10, REPORT_MARGIN + 2 * (column_width + 10)};
    pages.text(columns[0], section_y, QStringLiteral("Live Raw Data Fields"), fonts.heading);
    pages.text(columns[2], section_y, QStringLiteral("WITS Channels"), fonts.heading);
    const int first_row = section_y + 18;
    // At least one row is kept, even when a long checklist uses up the page and the division gives
    // zero or less.
    const int max_rows = std::max(1, (PDF_PAGE_HEIGHT - REPORT_MARGIN - first_row) / REPORT_ROW_HEIGHT);
    const auto print_column = [&](int x, auto begin, auto end) {
        int row_y = first_row;
        for (int row = 0; begin != end && row < max_rows; ++begin, ++row) {
            pages.text(x, row_y, cut_text(*begin, cut), fonts.body);
            row_y += REPORT_ROW_HEIGHT;
        }
    };
    // Rounded up, so the left column takes the odd line: seven fields split into four and three,
    // and an empty list into two empty ranges. Field lines beyond max_rows in either column are
    // not carried over.
    const auto first_half = static_cast<std::ptrdiff_t>((content.field_lines.size() + 1) / 2);
    print_column(columns[0], content.field_lines.begin(), content.field_lines.begin() + first_half);
    print_column(columns[1], content.field_lines.begin() + first_half, content.field_lines.end());

    QStringList wits = content.wits_text.split(QLatin1Char('\n'));
    for (QString& line : wits) {
        // Text with Windows line ends keeps its carriage return after the split, which would
        // otherwise be drawn as part of the line.
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    // Uses the same max_rows as print_column, so the next page continues with exactly the first
    // line that was not printed.
    const qsizetype on_first = std::min<qsizetype>(wits.size(), max_rows);
    print_column(columns[2], wits.begin(), wits.begin() + on_first);

    // Started even when all WITS lines fitted, because the notes belong on this page; they then
    // begin at its top margin.
    pages.new_page();
    y = REPORT_MARGIN;
    if (on_first < wits.size()) {
        pages.text(REPORT_MARGIN, kTitleY,
                   QStringLiteral("WITS Channels (continued)  -  Unit Serial: %1").arg(serial_part), fonts.title);
        y = kBodyTopY;
        for (qsizetype i = on_first; i < wits.size(); ++i) {
            pages.text(REPORT_MARGIN, y, cut_text(wits[i], 100), fonts.body);
            y += REPORT_ROW_HEIGHT;
            // The list ends once y passes 1010, and the lines after that are not printed.
            if (y > PDF_PAGE_HEIGHT - REPORT_MARGIN - 40) {
                break;
            }
        }
        y += 20;
    }
    pages.text(REPORT_MARGIN, y, QStringLiteral("Notes  -  Unit Serial: %1  -  %2").arg(serial_part, time_text),
               fonts.title);
    y += 34;
    const QString notes = content.notes.trimmed();
    if (notes.isEmpty()) {
        pages.text(REPORT_MARGIN, y, QStringLiteral("(none)"), fonts.body, kGrey);
        return;
    }
    for (QString line : notes.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        qsizetype start = 0;
        // Cuts by character count, not at words: a line of 200 characters prints as 90, 90 and 20.
        // The test comes last so that an empty line still takes up its row.
        do {
            pages.text(REPORT_MARGIN, y, line.mid(start, 90), fonts.body);
            y += 15;
            // Notes are held to this page; whatever follows once y passes 1030 is not printed.
            if (y > PDF_PAGE_HEIGHT - REPORT_MARGIN - 20) {
                return;
            }
            start += 90;
        } while (start < line.size());
    }
}

// True means that the file was written; a viewer that fails to open is logged but does not change
// the result.
bool print_gas_chart_report(const std::optional<GasChartCapture>& chart) {
    const auto written = write_report(REPORT_KIND_GAS_CHART, QStringLiteral("Gas Chart Report"),
                                      "print_gas_chart_report failed", "Gas Chart report PDF saved: {}",
                                      [&](PdfPages& pages, const QString& serial, const QString& time) {
                                          draw_gas_chart_page(pages, chart, serial, time);
                                      });
    if (!written) {
        return false;
    }
    open_report_pdf(*written);
    return true;
}

bool print_gas_chart_report() {
    return print_gas_chart_report(captured_gas_chart());
}

bool print_chromatograph_report() {
    const auto written = write_report(REPORT_KIND_CHROMATOGRAPH, QStringLiteral("Chromatograph Report"),
                                      "print_chromatograph_report failed", "Chromatograph report PDF saved: {}",
                                      [](PdfPages& pages, const QString& serial, const QString& time) {
                                          draw_chromatograph_pages(pages, serial, time);
                                      });
    if (!written) {
        return false;
    }
    open_report_pdf(*written);
    return true;
}

bool print_service_report(const ServiceReportContent& content) {
    const auto written =
        write_report(REPORT_KIND_SERVICE, QStringLiteral("Service Report"), "print_service_report failed",
                     "Service report PDF saved: {}", [&](PdfPages& pages, const QString& serial, const QString& time) {
                         // The three drawers share one PdfPages and each starts its own pages, so
                         // their order here is the page order of the file. The gas chart is
                         // captured only now, while the report is being drawn.
                         draw_service_pages(pages, content, serial, time);
                         draw_gas_chart_page(pages, captured_gas_chart(), serial, time);
                         draw_chromatograph_pages(pages, serial, time);
                     });
    if (!written) {
        return false;
    }
    // The network copy comes after the local file is complete, and its outcome does not affect the
    // return value.
    copy_service_report_to_sheet_folder(*written, G_ServiceSheetNetworkRoot.get(), G_UnitSerialNum.get());
    open_report_pdf(*written);
    return true;
}

void copy_service_report_to_sheet_folder(const std::filesystem::path& pdf, std::string_view root,
                                         std::string_view serial) {
    const std::string_view root_text = trimmed(root);
    // A root that is empty or blank turns the copy off, which is logged as information and not as
    // an error.
    if (root_text.empty()) {
        log_info("Service report network copy skipped: G_ServiceSheetNetworkRoot is not configured");
        return;
    }
    const std::filesystem::path folder = path_from_utf8(root_text) / service_sheet_folder_name(serial);
    const std::filesystem::path target = folder / pdf.filename();
    // The copy lands under a temporary name and is renamed when whole, so a share that fails half
    // way never shows a cut-off report under the real name.
    std::filesystem::path partial = target;
    // The temporary file lies in the target's own folder, so the rename stays within one volume
    // and need not copy the data again.
    partial += ".part";
    std::error_code ec;
    try {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(pdf, partial, std::filesystem::copy_options::overwrite_existing);
        // The copy takes over the time of the local file. This is set before the rename, so the
        // report appears under its real name with the right time.
        std::filesystem::last_write_time(partial, std::filesystem::last_write_time(pdf));
        // Replaces a report of the same name that is already there.
        std::filesystem::rename(partial, target);
        log_info(fmt::format("Service report network copy saved: {}", path_to_utf8(target)));
    } catch (const std::exception& failure) {
        // The error_code form keeps a failed clean-up from throwing out of the handler; its result
        // is ignored, and the log tells why the copy failed.
        std::filesystem::remove(partial, ec);
        log_info(fmt::format("Service report network copy not saved to {} ({})", path_to_utf8(target), failure.what()));
    }
}

}  // namespace vl
