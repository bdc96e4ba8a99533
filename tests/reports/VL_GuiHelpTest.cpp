// The Help tab as the operator uses it: the page status, the links, Find with Enter, Up and
// Down, and Print to PDF through the save dialog.
#include "reports/gui/VL_GuiHelp.h"

#include "reports/VL_ReportsFixture.h"
#include "support/VL_Wine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

namespace vl {
namespace {

// Shows the Help tab in a real window, because the tests depend on laid-out text, viewport
// coordinates and key events. They act through the search entry, the buttons and the mouse, and
// read the result from the status texts and the view.
class GuiHelpTest : public test::ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        frame = new QWidget();
        frame->resize(1100, 700);
        tab = build_help_tab(frame);
        frame->show();
        // Positions in the viewport mean little before the window is shown and laid out, so no
        // test starts earlier.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    void TearDown() override {
        // The frame has no parent, so it is deleted here, before the base class takes down what
        // the tab was built on.
        delete frame;
        ReportsTest::TearDown();
    }

    // Types the query key by key and ends with Enter, so the entry's handling of each edit runs as
    // well as the search.
    void find(const QString& query) {
        QLineEdit* entry = tab->search_entry();
        entry->clear();
        QTest::keyClicks(entry, query);
        QTest::keyClick(entry, Qt::Key_Return);
    }
    // Finds a button by its Qt object name, so a name changed in the tab must be changed in these
    // tests too.
    QPushButton* button(const char* name) { return frame->findChild<QPushButton*>(name); }

    /// Where the link to `id` shows in the view's viewport.
    QPoint link_point(const std::string& id) {
        QTextBrowser* view = tab->text_view();
        const QString href = QStringLiteral("vlhelp:") + QString::fromStdString(id);
        // A link is a run of text with its own character format, so the search goes through the
        // fragments of each block. The first link to the section wins.
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().anchorHref() == href) {
                    QTextCursor cursor(view->document());
                    // Two characters into the label, so that the point lies on the link and not at
                    // its edge. The view is scrolled there before the rectangle is taken, since
                    // cursorRect counts from the viewport's corner.
                    cursor.setPosition(it.fragment().position() + 2);
                    view->setTextCursor(cursor);
                    view->ensureCursorVisible();
                    return view->cursorRect(cursor).center();
                }
            }
        }
        ADD_FAILURE() << "no link to " << id;
        return {};
    }

    /// Case-insensitive, non-overlapping occurrences in the view's text.
    int occurrences(const QString& query) {
        const QString text = tab->text_view()->document()->toPlainText();
        int count = 0;
        // The query must not be empty: the search would then find it at the same place again and
        // not end.
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive)) {
            ++count;
        }
        return count;
    }

    QWidget* frame = nullptr;
    HelpTab* tab = nullptr;
};

TEST_F(GuiHelpTest, PageStatusFollowsTheViewAndLinksJumpToTheirSection) {
    // A newly built tab shows the page number alone; the section title joins it at the update
    // below.
    EXPECT_EQ(tab->page_status(), "Page 1 of 14");
    QTextBrowser* view = tab->text_view();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 40);
    tab->update_page_status();
    EXPECT_EQ(tab->page_status(), "Page 1 of 14 \u2014 Vesperline Operator Manual");

    // A click on the contents entry of the gas chart brings its page line to the top.
    tab->jump_to_section("toc");
    // The point holds only until the view scrolls again, so the click follows at once.
    const QPoint at = link_point("gas_chart");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(test::process_events_until([&] { return tab->page_status() == "Page 7 of 14 \u2014 Gas Chart Tab"; }))
        << tab->page_status().toStdString();
    EXPECT_EQ(view->textCursor().position(), tab->section_position("gas_chart"));
    // Compares the start of the text block in the viewport's top left corner with the section's
    // start. It is a lambda because the same condition is checked again after the window is
    // resized.
    const auto page_line_on_top = [&] {
        return view->cursorForPosition(QPoint(0, 0)).block().position() == tab->section_position("gas_chart");
    };
    // The longer status text leaves the toolbar's width, and so the manual's line breaks, alone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page_line_on_top());

    // A wider window wraps the manual anew; the section's page line stays at the top.
    const int width = view->viewport()->width();
    frame->resize(frame->width() + 300, frame->height());
    // The new width arrives through the event loop. Without this wait the next check could pass on
    // the old layout.
    ASSERT_TRUE(test::process_events_until([&] { return view->viewport()->width() > width; }));
    EXPECT_TRUE(test::process_events_until(page_line_on_top));
    EXPECT_EQ(tab->page_status(), "Page 7 of 14 \u2014 Gas Chart Tab");

    // A wheel turn updates the status a moment later.
    test::send_wheel(view->viewport(), 120 * 3);
    // A positive wheel delta scrolls up, here by three notches of 120, from the top of page 7 into
    // the end of page 6.
    EXPECT_TRUE(test::process_events_until([&] { return tab->page_status().startsWith("Page 6 of 14"); }))
        << tab->page_status().toStdString();

    // An unknown section id must leave the view where it is.
    tab->jump_to_section("no_such_section");
    EXPECT_TRUE(tab->page_status().startsWith("Page 6 of 14"));
}

TEST_F(GuiHelpTest, FindHighlightsEveryMatchAndStepsRound) {
    find("DEPTH");
    // Counted from the text itself and not from the tab's own matches, so the manual can be edited
    // without changing a number here. The query was typed in capitals, which shows that case is
    // ignored.
    const int count = occurrences("depth");
    ASSERT_GT(count, 20);
    EXPECT_EQ(static_cast<int>(tab->search_matches().size()), count);
    EXPECT_EQ(tab->search_status(), QStringLiteral("1 of %1").arg(count));
    EXPECT_EQ(tab->text_view()->extraSelections().size(), count);
    // Up from the first match goes round to the last, and Down from there returns to the first.
    button("help_find_up")->click();
    // arg replaces both %1 marks, so a count of 25 reads "25 of 25".
    EXPECT_EQ(tab->search_status(), QStringLiteral("%1 of %1").arg(count));
    button("help_find_down")->click();
    EXPECT_EQ(tab->search_status(), QStringLiteral("1 of %1").arg(count));
    QTest::keyClick(tab->search_entry(), Qt::Key_Down);
    EXPECT_EQ(tab->search_status(), QStringLiteral("2 of %1").arg(count));
    // The first value of a match is its start in the document, and stepping puts the text cursor
    // there.
    EXPECT_EQ(tab->text_view()->textCursor().position(), tab->search_matches()[1].first);

    // Matches never overlap: a run of four equal letters holds two matches of two.
    find("ee");
    EXPECT_EQ(static_cast<int>(tab->search_matches().size()), occurrences("ee"));

    find("Quick links");
    EXPECT_EQ(tab->search_status(), "1 of 1");
    // With a single match, a step leads back to the same one.
    button("help_find_down")->click();
    EXPECT_EQ(tab->search_status(), "1 of 1");
    // The match must also have been scrolled into view.
    EXPECT_TRUE(tab->text_view()->viewport()->rect().contains(tab->text_view()->cursorRect().center()));

    find("zqxjw");
    EXPECT_EQ(tab->search_status(), "0 matches");
    button("help_find_down")->click();
    EXPECT_EQ(tab->search_status(), "0 matches");

    // Clearing the entry removes every highlight at once.
    find("gas");
    ASSERT_FALSE(tab->text_view()->extraSelections().isEmpty());
    tab->search_entry()->selectAll();
    // No Enter follows, so the highlights must go on the edit alone.
    QTest::keyClick(tab->search_entry(), Qt::Key_Backspace);
    EXPECT_TRUE(tab->text_view()->extraSelections().isEmpty());
    EXPECT_EQ(tab->search_status(), "");
}

TEST_F(GuiHelpTest, PrintToPdfSavesWhereChosenOrNothingOnCancel) {
    VL_SKIP_WITHOUT_PDF_READER();
    test::ScriptedDialogs dialogs;
    // Answers are used up in order, one for each dialog shown; a default answer cancels.
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{}; });
    button("help_print_pdf")->click();
    // The print folder is made even when the dialog is cancelled, but nothing is written into it.
    EXPECT_TRUE(std::filesystem::is_directory(print_dir()));
    EXPECT_TRUE(test::pdfs_in(print_dir()).empty());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.title, "Print Help Manual to PDF");
    // The four digits are the padded serial number, 0000 when it is empty or 0.
    EXPECT_TRUE(dialogs.shown()[0].request.initial_file.startsWith("HelpManual_0000_"));

    // Chosen without an extension; the export adds .pdf to the name.
    const std::filesystem::path target = print_dir() / "manual";
    dialogs.answer(
        [&](const DialogRequest&) { return DialogAnswer{.accepted = true, .paths = {test::qpath(target)}}; });
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{.accepted = true}; });
    button("help_print_pdf")->click();
    std::filesystem::path saved = target;
    saved += ".pdf";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_GE(test::pdf_page_count(saved), 14);
    // Three dialogs so far: the cancelled one, the accepted one and the message naming the saved
    // file.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[2].request.title, "Help Manual");
    EXPECT_EQ(dialogs.shown()[2].request.text, "Saved PDF:\n" + test::qpath(saved));
    // One entry, so the cancelled run opened nothing.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{saved});

    // A folder that cannot be written: the error box, and the cause in the log.
    dialogs.answer([&](const DialogRequest&) {
        return DialogAnswer{.accepted = true, .paths = {test::qpath(dir_ / "no" / "such" / "x.pdf")}};
    });
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{.accepted = true}; });
    button("help_print_pdf")->click();
    // The failed run adds two more, the save dialog and, at index 4, the error box.
    ASSERT_EQ(dialogs.shown().size(), 5u);
    EXPECT_EQ(dialogs.shown()[4].request.kind, DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[4].request.text, "Could not create PDF.\nSee vesperline.log for details.");
}

}  // namespace
}  // namespace vl
