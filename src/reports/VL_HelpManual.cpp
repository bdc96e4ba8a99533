#include "reports/VL_HelpManual.h"

#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Utf8.h"
#include "reports/VL_HelpScreenshots.h"

#include <QFile>

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <utility>

/// The manual's text files live in a static library: their resource must be registered by hand.
static void init_manual_resources() {
    Q_INIT_RESOURCE(VL_Manual);
}

namespace vl {

namespace {

constexpr std::array<std::string_view, HELP_SECTION_COUNT> kSectionIds{
    "cover",         "toc",  "home",   "files_las", "instrument", "lag_chart", "gas_chart",
    "chromatograph", "wits", "alarms", "all_data",  "rtdv",       "database",  "charts_mouse"};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string read_section_file(int page, std::string_view id) {
    static const bool registered = (init_manual_resources(), true);
    (void)registered;
    QFile file(QString::fromStdString(fmt::format(":/vl/manual/{:02}_{}.md", page, id)));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(fmt::format("manual section {} is missing", id));
    }
    return file.readAll().toStdString();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

/// One line (no line break) wrapped greedily at blanks and after hyphens inside words; a word
/// longer than the width is cut. The first line keeps its leading blanks; `indent` starts the others.
std::vector<QString> wrap_line(const QString& line, int width, const QString& indent) {
    qsizetype start = 0;
    while (start < line.size() && line[start] == QLatin1Char(' ')) {
        ++start;
    }
    // Pieces: each word, cut after its inner hyphens; `joined` pieces follow the last without a blank.
    struct Piece {
        QString text;
        bool joined;
    };
    std::vector<Piece> pieces;
    for (const QString& word : line.mid(start).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        qsizetype from = 0;
        for (qsizetype i = 1; i + 1 < word.size(); ++i) {
            if (word[i] == QLatin1Char('-') && word[i - 1].isLetterOrNumber() && word[i + 1].isLetterOrNumber()) {
                pieces.push_back({word.mid(from, i + 1 - from), from > 0});
                from = i + 1;
            }
        }
        pieces.push_back({word.mid(from), from > 0});
    }
    std::vector<QString> lines;
    QString current = line.left(start);
    bool has_text = false;
    for (Piece& piece : pieces) {
        const QString joint = has_text && !piece.joined ? QStringLiteral(" ") : QString();
        if (current.size() + joint.size() + piece.text.size() <= width) {
            current += joint + piece.text;
            has_text = true;
            continue;
        }
        if (has_text) {
            lines.push_back(current);
            current = indent;
        }
        // A piece wider than a whole line is cut.
        while (current.size() + piece.text.size() > width) {
            const qsizetype room = std::max<qsizetype>(1, width - current.size());
            lines.push_back(current + piece.text.left(room));
            piece.text = piece.text.mid(room);
            current = indent;
        }
        current += piece.text;
        has_text = !piece.text.isEmpty();
    }
    if (has_text || lines.empty()) {
        lines.push_back(current);
    }
    return lines;
}

struct ManualFonts {
    QFont title = pdf_font(HELP_PDF_TITLE_PX, true);
    QFont heading = pdf_font(HELP_PDF_HEADING_PX, true);
    QFont body = pdf_font(HELP_PDF_BODY_PX);
    QFont footer = pdf_font(HELP_PDF_FOOTER_PX);
};

void draw_footer(PdfPages& pages, const ManualFonts& fonts, int page, bool continued, int total) {
    const CivilTime t = local_civil_time(now());
    const std::string text =
        fmt::format("Vesperline {}  |  Unit {}  |  Page {}{} of {}  |  {:04}-{:02}-{:02} {:02}:{:02}",
                    G_SoftwareVersion, help_serial_part(G_UnitSerialNum.get()), page, continued ? " cont." : "", total,
                    t.year, t.month, t.day, t.hour, t.minute);
    pages.text(HELP_PDF_MARGIN, 1044, to_qstring(text), fonts.footer, QColor(0x66, 0x66, 0x66));
}

void draw_section_head(PdfPages& pages, const ManualFonts& fonts, const QString& title) {
    pages.text(HELP_PDF_MARGIN, HELP_PDF_MARGIN, title, fonts.heading);
    pages.line(HELP_PDF_MARGIN, 84, PDF_PAGE_WIDTH - HELP_PDF_MARGIN, 84, QColor(0x88, 0x88, 0x88));
}

}  // namespace

HelpSection parse_help_section(std::string_view id, int page, std::string_view file_text) {
    HelpSection section{std::string(id), page, {}, {}};
    std::string text(file_text);
    replace_all(text, "\r\n", "\n");
    replace_all(text, "{version}", G_SoftwareVersion);
    std::vector<std::string> current;
    bool keep_break = false;
    std::string paragraph;
    const auto close = [&] {
        if (!paragraph.empty()) {
            section.paragraphs.push_back(paragraph == "." ? std::string() : paragraph);
        }
        paragraph.clear();
        keep_break = false;
    };
    std::size_t pos = 0;
    bool first = true;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (first) {
            first = false;
            section.title = std::string(trimmed(line.starts_with('#') ? std::string_view(line).substr(1) : line));
            continue;
        }
        if (line.empty()) {
            close();
            continue;
        }
        const bool breaks = line.back() == '\\';
        if (breaks) {
            line.pop_back();
        }
        if (paragraph.empty()) {
            paragraph = line;
        } else {
            paragraph += keep_break ? "\n" : " ";
            // The next source line continues the text; its indent belongs to the layout of the file.
            paragraph += keep_break ? line : std::string(trimmed(line));
        }
        keep_break = breaks;
    }
    close();
    return section;
}

std::vector<HelpSection> help_sections() {
    std::vector<HelpSection> sections;
    sections.reserve(kSectionIds.size());
    for (std::size_t i = 0; i < kSectionIds.size(); ++i) {
        const int page = static_cast<int>(i) + 1;
        sections.push_back(parse_help_section(kSectionIds[i], page, read_section_file(page, kSectionIds[i])));
    }
    return sections;
}

std::vector<ParagraphChunk> parse_paragraph_links(std::string_view paragraph) {
    std::vector<ParagraphChunk> chunks;
    const auto body = [&](std::string_view text) {
        if (!text.empty()) {
            chunks.push_back({std::string(text), {}});
        }
    };
    std::size_t pos = 0;
    while (pos < paragraph.size()) {
        const std::size_t open = paragraph.find("[->", pos);
        if (open == std::string_view::npos) {
            body(paragraph.substr(pos));
            break;
        }
        body(paragraph.substr(pos, open - pos));
        const std::size_t close = paragraph.find("[/]", open + 3);
        if (close == std::string_view::npos) {
            body(paragraph.substr(open));
            break;
        }
        const std::string_view inner = paragraph.substr(open + 3, close - open - 3);
        const std::size_t bracket = inner.find(']');
        if (bracket == std::string_view::npos) {
            body(paragraph.substr(open, close + 3 - open));
        } else {
            chunks.push_back(
                {std::string(trimmed(inner.substr(bracket + 1))), std::string(trimmed(inner.substr(0, bracket)))});
        }
        pos = close + 3;
    }
    return chunks;
}

std::string plain_paragraph(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("[->", pos);
        const std::size_t close = open == std::string_view::npos ? open : text.find("[/]", open + 3);
        if (close == std::string_view::npos) {
            out += text.substr(pos);
            return out;
        }
        out += text.substr(pos, open - pos);
        const std::string_view inner = text.substr(open + 3, close - open - 3);
        const std::size_t bracket = inner.find(']');
        out += bracket == std::string_view::npos ? inner : trimmed(inner.substr(bracket + 1));
        pos = close + 3;
    }
}

std::vector<std::string> wrap_paragraph(std::string_view text, int width) {
    const QString plain = to_qstring(plain_paragraph(text));
    if (plain.trimmed().isEmpty()) {
        return {std::string()};
    }
    std::vector<std::string> lines;
    for (QString line : plain.split(QLatin1Char('\n'))) {
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            lines.emplace_back();
            continue;
        }
        const bool bullet = line.startsWith(QStringLiteral("  \u2022"));
        for (const QString& piece : wrap_line(line, width, bullet ? QStringLiteral("    ") : QString())) {
            lines.push_back(piece.toStdString());
        }
    }
    return lines;
}

std::string help_serial_part(std::string_view serial) {
    std::string part(trimmed(serial).substr(0, 4));
    part.insert(0, 4 - part.size(), '0');
    return part;
}

std::string default_help_pdf_filename() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("HelpManual_{}_{:02}{:02}{:02}_{:02}{:02}{:02}.pdf", help_serial_part(G_UnitSerialNum.get()),
                       t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
}

void build_help_manual_pages(PdfPages& pages, const std::vector<HelpSection>& sections) {
    const ManualFonts fonts;
    const int total = static_cast<int>(sections.size());
    for (const HelpSection& section : sections) {
        const bool cover = section.id == "cover";
        std::vector<std::string> lines;
        for (const std::string& paragraph : section.paragraphs) {
            for (std::string& line : wrap_paragraph(paragraph)) {
                lines.push_back(std::move(line));
            }
            if (!cover) {
                lines.emplace_back();
            }
        }
        pages.new_page();
        bool continued = false;
        int y = HELP_PDF_MARGIN;
        const QString title = to_qstring(section.title);
        if (cover) {
            pages.text(HELP_PDF_MARGIN, 96, title, fonts.title);
            y = 146;
        } else {
            draw_section_head(pages, fonts, title);
            y = 98;
            if (section_has_screenshot(section.id)) {
                const std::optional<QImage> picture = load_screenshot(section.id, PDF_PAGE_WIDTH - 2 * HELP_PDF_MARGIN);
                // A picture that does not fit under the title is left out, not shrunk or moved.
                if (picture && y + picture->height() + 12 <= HELP_PDF_LOWEST_LINE) {
                    pages.image(HELP_PDF_MARGIN, y, *picture);
                    y += picture->height() + 12;
                }
            }
        }
        for (const std::string& line : lines) {
            if (y > HELP_PDF_LOWEST_LINE) {
                draw_footer(pages, fonts, section.page, continued, total);
                pages.new_page();
                continued = true;
                if (cover) {
                    y = HELP_PDF_MARGIN;
                } else {
                    draw_section_head(pages, fonts, title + QStringLiteral(" (continued)"));
                    y = 98;
                }
            }
            pages.text(HELP_PDF_MARGIN, y, to_qstring(line), fonts.body);
            if (cover) {
                y += 17;
            } else {
                y += HELP_PDF_LINE_HEIGHT + (trimmed(line).empty() ? 6 : 0);
            }
        }
        draw_footer(pages, fonts, section.page, continued, total);
    }
}

bool export_help_manual_pdf(const std::filesystem::path& path) {
    try {
        const std::vector<HelpSection> sections = help_sections();
        PdfPages pages(QStringLiteral("Vesperline Operator Manual"));
        build_help_manual_pages(pages, sections);
        save_pdf_bytes(path, pages.finish());
        log_info(fmt::format("Help manual PDF saved: {}", path_to_utf8(path)));
        return true;
    } catch (...) {
        log_exception(fmt::format("export_help_manual_pdf failed for {}", path_to_utf8(path)));
        return false;
    }
}

}  // namespace vl
