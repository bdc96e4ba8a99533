// PRINT SERVICE REPORT on the All Data tab: the report holds what the tab shows, and a report
// that cannot be written is reported in the "Print Report" box.
#include "reports/gui/VL_PrintAllData.h"

#include "reports/VL_ReportsFixture.h"
#include "support/VL_Wine.h"
#include "ui/VL_GuiAllData.h"
#include "ui/kit/VL_Banks.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace vl {
namespace {

// Clicks the print button on a real All Data tab and checks what comes of it: the collected
// content, the PDF, or the error box. SetUp points the tab's print hook at print_all_data_report,
// so one click should leave one PDF in print_dir() and one call to the viewer recorder of
// ReportsTest. Banks and hooks are set through free functions and outlive a test, so they are set
// before the tab is built and cleared once it is deleted.
class PrintAllDataTest : public test::ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        reset_banks();
        reset_all_data_bank();
        set_bank_line_owner(ALL_DATA_KEY, all_data_bank_line_owner());
        set_all_data_tab_hooks({.print_service_report = print_all_data_report});
        notebook = new QTabWidget();
        notebook->resize(1300, 760);
        // Fills indexes 0 to ALL_DATA_TAB_INDEX - 1 with empty pages, so the page added next lands
        // on exactly the index that setCurrentIndex selects.
        for (int i = 0; i < ALL_DATA_TAB_INDEX; ++i) {
            notebook->addTab(new QWidget(notebook), QString("Tab %1").arg(i));
        }
        auto* page = new QWidget(notebook);
        notebook->addTab(page, "All Data");
        notebook->setCurrentIndex(ALL_DATA_TAB_INDEX);
        tab = build_all_data_tab(page, notebook);
        notebook->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(notebook));
    }
    void TearDown() override {
        // The notebook has no parent, so it is deleted by hand and takes its pages with it, before
        // the hooks and banks its tab was built on are cleared.
        delete notebook;
        QCoreApplication::processEvents();
        set_all_data_tab_hooks({});
        reset_all_data_bank();
        reset_banks();
        ReportsTest::TearDown();
    }

    QPushButton* print_button() { return notebook->findChild<QPushButton*>("all_data_print_report"); }

    QTabWidget* notebook = nullptr;
    AllDataTab* tab = nullptr;
};

TEST_F(PrintAllDataTest, ReportHoldsTheTicksNotesAndShownValues) {
    VL_SKIP_WITHOUT_PDF_READER();
    notebook->findChildren<QCheckBox*>()[1]->click();
    // The blanks at both ends must be trimmed and the line break inside kept, as the check of
    // content.notes expects.
    tab->notes_view()->setPlainText("  Filters replaced.\nPump B noisy.  ");
    tab->refresh_fields();

    const ServiceReportContent content = collect_all_data_report_content();
    ASSERT_EQ(content.checklist_lines.size(), 9u);
    EXPECT_EQ(content.checklist_lines[0], "[ ]  " + QString::fromUtf8(ALL_DATA_CHECK_LABELS[0].data()));
    EXPECT_EQ(content.checklist_lines[1], "[X]  Replace internal filters");
    EXPECT_EQ(content.notes, "Filters replaced.\nPump B noisy.");
    ASSERT_EQ(content.field_lines.size(), 57u);
    EXPECT_EQ(content.field_lines[0], "Serial / Job: \u2014");

    ASSERT_TRUE(print_button()->isEnabled());
    QTest::mouseClick(print_button(), Qt::LeftButton);
    const auto pdfs = test::pdfs_in(print_dir());
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string first = test::pdf_text(pdfs[0], 1);
    // The collected line has two blanks after the box, but pdf_text squeezes a run of blanks into
    // one.
    EXPECT_NE(first.find("[X] Replace internal filters"), std::string::npos);
    EXPECT_NE(first.find("Gas Units:"), std::string::npos);
    const std::string second = test::pdf_text(pdfs[0], 2);
    EXPECT_NE(second.find("Pump B noisy."), std::string::npos);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PrintAllDataTest, FailedReportShowsThePrintReportBox) {
    // A plain file under the folder's own name keeps the folder from being made, so the report
    // cannot be written.
    test::write_text(print_dir(), "blocks the folder");
    test::ScriptedDialogs dialogs;
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{.accepted = true}; });
    QTest::mouseClick(print_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.kind, DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[0].request.title, "Print Report");
    EXPECT_EQ(dialogs.shown()[0].request.text,
              "Could not create the service report PDF.\nSee vesperline.log for details.");
}

}  // namespace
}  // namespace vl
