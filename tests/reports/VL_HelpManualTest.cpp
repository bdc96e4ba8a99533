// The manual: its fourteen sections and their links, the link markup, the PDF wrapping, and the
// PDF itself read back (pages, footers, pictures).
#include "reports/VL_HelpManual.h"

#include "reports/VL_HelpScreenshots.h"
#include "reports/VL_ReportsFixture.h"
#include "support/VL_ManualClock.h"
#include "support/VL_Wine.h"

#include <QImage>

#include <fmt/format.h>

#include <regex>

namespace vl {
namespace {

using test::pdf_page_count;
using test::pdf_text;

// Fixes the ids, order and page numbers of the sections, then checks the links in their paragraphs
// against that list. A section's page is its place in the list plus one, so inserting a section
// shifts the pages named in later link labels too.
TEST(HelpManual, FourteenSectionsWithContentsLinksToEach) {
    const std::vector<HelpSection> sections = help_sections();
    ASSERT_EQ(sections.size(), 14u);
    const std::vector<std::string> ids{"cover",     "toc",       "home",          "files_las",   "instrument",
                                       "lag_chart", "gas_chart", "chromatograph", "wits",        "alarms",
                                       "all_data",  "rtdv",      "database",      "charts_mouse"};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].id, ids[i]);
        EXPECT_EQ(sections[i].page, static_cast<int>(i) + 1);
        EXPECT_FALSE(sections[i].title.empty());
        EXPECT_GE(sections[i].paragraphs.size(), 3u) << ids[i];
    }
    EXPECT_EQ(sections[0].title, "Vesperline Operator Manual");
    // The version line is built from the program's own version, so a new version needs no change
    // here.
    EXPECT_EQ(sections[0].paragraphs[1], fmt::format("Version {}", G_SoftwareVersion));

    // The contents: one link per section from page 3 on, in order, framed by empty paragraphs.
    std::vector<ParagraphChunk> links;
    for (const std::string& paragraph : sections[1].paragraphs) {
        for (const ParagraphChunk& chunk : parse_paragraph_links(paragraph)) {
            if (!chunk.target.empty()) {
                links.push_back(chunk);
            }
        }
    }
    // Twelve links for fourteen sections, because the cover and the contents page are not listed.
    ASSERT_EQ(links.size(), 12u);
    for (std::size_t i = 0; i < links.size(); ++i) {
        // The offset skips those two: link 0 leads to ids[2], "home", and its label begins with
        // "Page 3".
        EXPECT_EQ(links[i].target, ids[i + 2]);
        EXPECT_TRUE(links[i].text.starts_with(fmt::format("Page {} — ", i + 3))) << links[i].text;
    }

    // Every link anywhere leads to a section, and a label that names a page names the target's.
    int cross_references = 0;
    for (const HelpSection& section : sections) {
        for (const std::string& paragraph : section.paragraphs) {
            for (const ParagraphChunk& chunk : parse_paragraph_links(paragraph)) {
                if (chunk.target.empty()) {
                    // A link mark left in a plain chunk means markup that did not parse, such as a
                    // link without its end mark.
                    EXPECT_EQ(chunk.text.find("[->"), std::string::npos) << section.id << ": " << chunk.text;
                    continue;
                }
                const auto target = std::find_if(sections.begin(), sections.end(),
                                                 [&](const HelpSection& s) { return s.id == chunk.target; });
                // Ends the test on a miss, because the iterator is dereferenced next.
                ASSERT_NE(target, sections.end()) << chunk.target;
                // The space after the number keeps "Page 1" from matching "Page 12".
                EXPECT_TRUE(chunk.text.starts_with(fmt::format("Page {} ", target->page))) << chunk.text;
                // Links on the contents page were counted above and add nothing here.
                cross_references += section.id == "toc" ? 0 : 1;
            }
        }
    }
    // An exact count, so adding or removing a cross-reference in the manual means changing this
    // number.
    EXPECT_EQ(cross_references, 5);

    // The prose names no host, web or mail address and no telephone number.
    const std::regex address(
        R"((https?:|www\.|@|\b\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}\b|\.com\b|\(?\d{3}\)?[ -]\d{3}-\d{4}))");
    // The pattern is broad: a lone @ or four short numbers joined by dots in the prose would also
    // fail.
    for (const HelpSection& section : sections) {
        for (const std::string& paragraph : section.paragraphs) {
            EXPECT_FALSE(std::regex_search(paragraph, address)) << section.id << ": " << paragraph;
        }
    }
}

TEST(HelpManual, LinkMarkupBecomesChunksAndPlainText) {
    struct Case {
        std::string paragraph;
        std::vector<ParagraphChunk> chunks;
        std::string plain;
    };
    // Spaces before the end mark are dropped from a label, while those of the text around it stay.
    // A link without an end mark remains as typed in both results. If only its bracket is missing,
    // the parser keeps the marks in a chunk without target, but the plain text loses them:
    // "[->home no bracket[/]" becomes "home no bracket".
    const std::vector<Case> cases{
        {"", {}, ""},
        {"See [->home] Page 3 — Home tab [/] now.",
         {{"See ", ""}, {"Page 3 — Home tab", "home"}, {" now.", ""}},
         "See Page 3 — Home tab now."},
        {"Open [->home]no end", {{"Open ", ""}, {"[->home]no end", ""}}, "Open [->home]no end"},
        {"Bad [->home no bracket[/] end",
         {{"Bad ", ""}, {"[->home no bracket[/]", ""}, {" end", ""}},
         "Bad home no bracket end"},
        {"[->a]A[/][->b]B[/]", {{"A", "a"}, {"B", "b"}}, "AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_paragraph_links(c.paragraph), c.chunks) << c.paragraph;
        EXPECT_EQ(plain_paragraph(c.paragraph), c.plain) << c.paragraph;
    }
}

TEST(HelpManual, WrapsBulletsIndentedAndPlainTextFlush) {
    const std::string words =
        "lag depth is worked out from the bottoms-up time and from the pump strokes of every packet";
    const std::vector<std::string> bullet = wrap_paragraph("  \u2022 " + words + " " + words, 40);
    ASSERT_GE(bullet.size(), 3u);
    EXPECT_TRUE(bullet[0].starts_with("  \u2022 lag depth"));
    for (std::size_t i = 1; i < bullet.size(); ++i) {
        // Later lines are indented by four columns, the width of two spaces, the bullet and a
        // space, so they line up under the first word.
        EXPECT_TRUE(bullet[i].starts_with("    ") && bullet[i][4] != ' ') << bullet[i];
    }
    const std::vector<std::string> plain = wrap_paragraph(words + " " + words, 40);
    for (const std::string& line : plain) {
        EXPECT_NE(line.front(), ' ');
        // Bytes equal columns here because the text is ASCII. The bullet lines are not measured
        // this way, as the bullet takes three bytes in UTF-8.
        EXPECT_LE(line.size(), 40u);
        EXPECT_NE(line.back(), ' ');
    }
    // A hyphenated word may break after its hyphen; a word longer than the line is cut.
    const std::vector<std::string> hyphen = wrap_paragraph("aaaa bbbb-cccc", 10);
    // "aaaa bbbb-" is exactly ten columns, so the part up to the hyphen still fits on the first
    // line.
    EXPECT_EQ(hyphen, (std::vector<std::string>{"aaaa bbbb-", "cccc"}));
    // 25 letters at a width of 10 give pieces of 10, 10 and 5.
    EXPECT_EQ(wrap_paragraph(std::string(25, 'x'), 10),
              (std::vector<std::string>{std::string(10, 'x'), std::string(10, 'x'), std::string(5, 'x')}));
    // A line break inside a paragraph is kept, and so is an empty line between two breaks.
    EXPECT_EQ(wrap_paragraph("one\n\ntwo"), (std::vector<std::string>{"one", "", "two"}));
    // A blank paragraph gives one empty line and not an empty list, so it still takes up space.
    EXPECT_EQ(wrap_paragraph("   "), std::vector<std::string>{""});
}

TEST(HelpManual, SectionFileGrammar) {
    // The input shows each rule once: "# " marks the title, blank lines part the paragraphs, and
    // the lines of a paragraph are joined by one space without their indent. A lone dot makes an
    // empty paragraph, and a backslash at the end of a line keeps the break.
    const HelpSection s = parse_help_section(
        "x", 3,
        "# The Title\n\nfirst line\ncontinues here\n\n.\n\n  \u2022 a bullet\n  wrapped\n\nkeeps\\\nits break\n");
    EXPECT_EQ(s.title, "The Title");
    EXPECT_EQ(s.paragraphs, (std::vector<std::string>{"first line continues here", "", "  \u2022 a bullet wrapped",
                                                      "keeps\nits break"}));
}

TEST(HelpManual, FileNameAndFooterSerial) {
    struct Case {
        std::string serial, part;
    };
    // Short serials are padded on the left to four places and long ones keep their first four, so
    // 302 gives 0302 and 12345 gives 1234.
    for (const Case& c : std::vector<Case>{{"", "0000"}, {"0", "0000"}, {"302", "0302"}, {"12345", "1234"}}) {
        EXPECT_EQ(help_serial_part(c.serial), c.part);
    }
    test::ScopedManualClock clock;
    G_UnitSerialNum.set("302");
    EXPECT_TRUE(std::regex_match(default_help_pdf_filename(), std::regex(R"(HelpManual_0302_\d{6}_\d{6}\.pdf)")))
        << default_help_pdf_filename();
    // The serial number is a global that outlives this test, so it is set back.
    G_UnitSerialNum.set("0");
}

// The tests that write a PDF need the temporary folder and the log from ReportsTest; the plain
// ones above do without.
class HelpManualPdfTest : public test::ReportsTest {};

TEST_F(HelpManualPdfTest, EverySectionStartsAPageWithItsFooterAndContinuations) {
    VL_SKIP_WITHOUT_PDF_READER();
    G_UnitSerialNum.set("302");
    const std::filesystem::path pdf = dir_ / "manual.pdf";
    ASSERT_TRUE(export_help_manual_pdf(pdf));
    EXPECT_NE(log_text().find("Help manual PDF saved: " + pdf.string()), std::string::npos);
    const int pages = pdf_page_count(pdf);
    // Only a lower bound, because a long section runs on to further sheets. The footers count
    // sections, so they say "of 14" however many sheets there are.
    ASSERT_GE(pages, 14);
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("Vesperline Operator Manual"), std::string::npos);
    for (int page = 1; page <= 14; ++page) {
        EXPECT_NE(text.find(fmt::format("Vesperline {} | Unit 0302 | Page {} of 14 |", G_SoftwareVersion, page)),
                  std::string::npos)
            << page;
    }
    // Sections longer than a page go on under "(continued)" with "cont." in the footer.
    EXPECT_NE(text.find("Lag Chart Tab (continued)"), std::string::npos);
    // The Lag Chart is section 6, and its further sheets keep that number instead of taking 7.
    EXPECT_NE(text.find("| Page 6 cont. of 14 |"), std::string::npos);
    // Links print as their labels.
    EXPECT_NE(text.find("Page 3 — Home tab"), std::string::npos);
    EXPECT_EQ(text.find("[->"), std::string::npos);
    // Every page is letter size and the count of form feeds matches the pages.
    EXPECT_NE(test::pdf_info(pdf, "Page size").find("612 x 792"), std::string::npos);
    EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\f')), pages);
}

TEST_F(HelpManualPdfTest, PicturesArePlacedNoWiderThanThePageAndLeftOutWhenTooTall) {
    VL_SKIP_WITHOUT_PDF_READER();
    std::filesystem::create_directories(dir_ / "DEPENDENT" / "HelpScreenshots");
    // Twice the PDF's width limit, so fitting it to 738 halves both sides, from 1476 by 400 to 738
    // by 200.
    QImage wide(1476, 400, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    ASSERT_TRUE(wide.save(QString::fromStdString(screenshot_file_path("home").string()), "JPG"));
    // Under both width limits, so it must keep its own size and not be enlarged.
    QImage narrow(500, 300, QImage::Format_RGB32);
    narrow.fill(Qt::darkGreen);
    ASSERT_TRUE(narrow.save(QString::fromStdString(screenshot_file_path("wits").string()), "JPG"));
    // Narrower than either width limit, so its height alone is what keeps it out of the PDF.
    QImage tall(600, 1000, QImage::Format_RGB32);
    tall.fill(Qt::red);
    ASSERT_TRUE(tall.save(QString::fromStdString(screenshot_file_path("alarms").string()), "JPG"));
    test::write_text(screenshot_file_path("rtdv"), "not a picture");

    // The Help tab's limit of 680 and the PDF's of 738.
    EXPECT_EQ(load_screenshot("home")->width(), 680);
    EXPECT_EQ(load_screenshot("home", 738)->size(), QSize(738, 200));
    EXPECT_EQ(load_screenshot("wits")->size(), QSize(500, 300));
    // A section without a picture file and one whose file cannot be decoded both give no picture;
    // the second also leaves a line in the log.
    EXPECT_FALSE(load_screenshot("gas_chart"));
    EXPECT_FALSE(load_screenshot("rtdv"));
    EXPECT_NE(log_text().find("load_screenshot failed for " + screenshot_file_path("rtdv").string()),
              std::string::npos);

    const std::filesystem::path pdf = dir_ / "manual.pdf";
    ASSERT_TRUE(export_help_manual_pdf(pdf));
    // The listing has a row for each embedded picture with its width and height. The searched
    // texts include the column spacing, so 738 cannot match inside a longer number.
    const std::string images = test::run_poppler("pdfimages", {"-list", test::qpath(pdf)});
    EXPECT_NE(images.find(" 738   200 "), std::string::npos) << images;
    EXPECT_NE(images.find(" 500   300 "), std::string::npos) << images;
    EXPECT_EQ(images.find(" 600  1000 "), std::string::npos) << images;
}

TEST_F(HelpManualPdfTest, UnwritableTargetFailsAndIsLogged) {
    const std::filesystem::path pdf = dir_ / "missing" / "folder" / "manual.pdf";
    EXPECT_FALSE(export_help_manual_pdf(pdf));
    // The export must not create the missing folders; it reports the failure by its return value
    // and in the log.
    EXPECT_FALSE(std::filesystem::exists(pdf.parent_path()));
    EXPECT_NE(log_text().find("export_help_manual_pdf failed for " + pdf.string()), std::string::npos);
}

}  // namespace
}  // namespace vl
