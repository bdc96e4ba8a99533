#pragma once
// What the report tests share: a program folder of their own, the PDF viewer replaced by a
// recorder, and the PDFs read back with poppler's command-line tools as a reader would see them.

#include "core/runtime/VL_G.h"
#include "reports/VL_PrintReports.h"
#include "support/VL_TempDir.h"
#include "ui/kit/VL_KitFixture.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vl::test {

/// Runs a poppler tool and gives its standard output; fails the test when it cannot run.
inline std::string run_poppler(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

inline QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

/// The text of one page (from 1), or of every page when `page` is 0, as a reader copies it out:
/// runs of blanks come out as one.
inline std::string pdf_text(const std::filesystem::path& pdf, int page = 0) {
    QStringList args;
    if (page > 0) {
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    }
    args << "-layout" << qpath(pdf) << "-";
    const std::string text = run_poppler("pdftotext", args);
    std::string squeezed;
    for (char c : text) {
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') {
            squeezed += c;
        }
    }
    return squeezed;
}

/// The value of one line of pdfinfo ("Pages", "Page size").
inline std::string pdf_info(const std::filesystem::path& pdf, const std::string& key) {
    const std::string info = run_poppler("pdfinfo", {qpath(pdf)});
    const auto at = info.find(key + ":");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = info.find_first_not_of(' ', at + key.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
}

inline int pdf_page_count(const std::filesystem::path& pdf) {
    const std::string pages = pdf_info(pdf, "Pages");
    return pages.empty() ? -1 : std::stoi(pages);
}

/// Every PDF in a folder.
inline std::vector<std::filesystem::path> pdfs_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        found.push_back(entry.path());
    }
    return found;
}

class ReportsTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ReportHooks hooks;
        hooks.open_pdf = [this](const std::filesystem::path& file, std::string& error) {
            opened.push_back(file);
            if (!viewer_present) {
                error = "no viewer for PDF files";
            }
            return viewer_present;
        };
        hooks.capture_gas_chart = [this] { return chart; };
        set_report_hooks(std::move(hooks));
    }
    void TearDown() override {
        set_report_hooks({});
        KitTest::TearDown();
    }

    std::filesystem::path print_dir() const { return dir_ / "PRINT"; }
    std::string log_text() const {
        flush_logging();
        return read_text(dir_ / "vesperline.log");
    }

    std::vector<std::filesystem::path> opened;
    bool viewer_present = true;
    std::optional<GasChartCapture> chart;
};

}  // namespace vl::test
