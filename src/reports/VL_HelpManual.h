#pragma once
// The operator manual carried inside the program: fourteen sections (cover, contents, one per
// tab, three topics), their prose kept as text files compiled into the executable
// (manual/*.md). A paragraph may link to another section with [->id]label[/]. The manual is shown
// by the Help tab and printed as letter pages with a footer on every page.
//
// Section files: the first line is "# Title"; paragraphs are separated by blank lines, and the
// lines of one paragraph are joined with a blank (a line ending in a backslash keeps its line
// break instead); a paragraph of a single "." is an empty paragraph; "{version}" stands for the
// software version.
//
// Stateless; the PDF is drawn on the caller's thread (the UI thread, for its fonts).

#include "reports/VL_PdfPages.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct HelpSection {
    std::string id;
    /// Place in the manual, from 1.
    int page = 0;
    std::string title;
    std::vector<std::string> paragraphs;
};

inline constexpr int HELP_SECTION_COUNT = 14;

// PDF layout, in grid units.
inline constexpr int HELP_PDF_MARGIN = 56;
inline constexpr int HELP_PDF_LINE_HEIGHT = 15;
inline constexpr int HELP_PDF_CHARS_PER_LINE = 92;
inline constexpr int HELP_PDF_LOWEST_LINE = PDF_PAGE_HEIGHT - HELP_PDF_MARGIN - 30;  // 1014
inline constexpr int HELP_PDF_TITLE_PX = 18;
inline constexpr int HELP_PDF_HEADING_PX = 13;
inline constexpr int HELP_PDF_BODY_PX = 11;
inline constexpr int HELP_PDF_FOOTER_PX = 9;

/// The fourteen sections in manual order, read anew on each call.
std::vector<HelpSection> help_sections();
/// One section file's text as a section (exposed for tests).
HelpSection parse_help_section(std::string_view id, int page, std::string_view file_text);

/// A piece of a paragraph: plain text, or a link's label with its target section.
struct ParagraphChunk {
    std::string text;
    /// Empty for plain text.
    std::string target;
    bool operator==(const ParagraphChunk&) const = default;
};
std::vector<ParagraphChunk> parse_paragraph_links(std::string_view paragraph);
/// The paragraph with every link replaced by its label.
std::string plain_paragraph(std::string_view text);
/// The plain paragraph as PDF lines of at most `width` characters: bullets ("  • ") continue
/// indented by four blanks, other lines flush left.
std::vector<std::string> wrap_paragraph(std::string_view text, int width = HELP_PDF_CHARS_PER_LINE);

/// The serial as four characters: trimmed, cut to four, zeros on the left; "0000" when empty.
std::string help_serial_part(std::string_view serial);
/// "HelpManual_{serial}_{yymmdd}_{HHMMSS}.pdf".
std::string default_help_pdf_filename();

/// Draws every section onto `pages`.
void build_help_manual_pages(PdfPages& pages, const std::vector<HelpSection>& sections);
/// Writes the whole manual to `path`, replacing a file there. False (logged) on failure.
bool export_help_manual_pdf(const std::filesystem::path& path);

}  // namespace vl
