/*
 * Draws letter pages into a PDF held in memory and hands its bytes over for one write to disk. The
 * constructor sets the writer up on the buffer, new_page starts the painter together with the
 * first page, and the drawing methods then work on the current page. finish ends the painter and
 * returns the buffer, after which new pages are refused. The free functions choose the font and
 * shrink pictures or cut texts before they are placed.
 */
#include "reports/VL_PdfPages.h"

#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/VL_ImageResample.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace vl {

namespace {

QString find_pdf_font_family() {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(QStringLiteral("Arial"), Qt::CaseInsensitive)) {
        return QStringLiteral("Arial");
    }
    const char* windir = std::getenv("WINDIR");  // NOLINT(concurrency-mt-unsafe): nothing here changes the environment
    const std::filesystem::path windows_arial =
        std::filesystem::path(windir != nullptr && *windir != '\0' ? windir : "C:\\Windows") / "Fonts" / "arial.ttf";
    std::error_code ec;
    if (std::filesystem::is_regular_file(windows_arial, ec)) {
        // The family name is taken from what Qt registered for the file. An id of -1 means Qt
        // could not load it, and the search goes on with the substitutes.
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path_to_utf8(windows_arial)));
        const QStringList loaded = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (!loaded.isEmpty()) {
            return loaded.front();
        }
    }
    // Liberation Sans has Arial's metrics, so the layouts keep their widths.
    for (const char* family : {"Liberation Sans", "DejaVu Sans", "Tahoma"}) {
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) {
            log_info(fmt::format("PDF pages: Arial not found, {} serves in its place", family));
            return QString::fromLatin1(family);
        }
    }
    QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    log_info(
        fmt::format("PDF pages: Arial not found, the default font {} serves in its place", fallback.toStdString()));
    return fallback;
}

}  // namespace

QString pdf_font_family() {
    static const QString family = find_pdf_font_family();
    return family;
}

QFont pdf_font(int pixel_size, bool bold) {
    QFont font(pdf_font_family());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

QImage fit_image(const QImage& image, int max_width, int max_height) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return image;
    }
    // The tighter side decides, and 1.0 bars enlarging: 1500 x 600 into 750 x 966 gives min(0.5,
    // 1.61, 1.0) = 0.5 and so 750 x 300.
    const double scale = std::min(
        {static_cast<double>(max_width) / image.width(), static_cast<double>(max_height) / image.height(), 1.0});
    if (scale >= 0.999) {
        return image;
    }
    const int width = std::max(1, static_cast<int>(image.width() * scale));
    const int height = std::max(1, static_cast<int>(image.height() * scale));
    return lanczos_resized(image, width, height);
}

QString cut_text(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;
    }
    // With a limit of 52, a text of 60 characters keeps its first 49 and the dots. The max keeps
    // the count from going negative, which QString::left would take as the whole text.
    return text.left(std::max(0, limit - 3)) + QStringLiteral("...");
}

PdfPages::PdfPages(const QString& title) {
    buffer_.open(QIODevice::WriteOnly);
    writer_ = std::make_unique<QPdfWriter>(&buffer_);
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Vesperline"));
    writer_->setResolution(PDF_RESOLUTION_DPI);
    // Without margins, 8.5 x 11 inches at 100 dpi are 850 x 1100 device units, so grid coordinates
    // go to the painter unscaled.
    writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

// A document given up before finish, for example after an exception while drawing, still has an
// active painter; it is ended here while the writer and the buffer it draws on exist.
PdfPages::~PdfPages() {
    if (painter_.isActive()) {
        painter_.end();
    }
}

void PdfPages::new_page() {
    if (finished_) {
        throw std::logic_error("PDF already finished");
    }
    // Beginning to paint opens the first page by itself, so newPage is called from the second page
    // on.
    if (pages_ == 0) {
        if (!painter_.begin(writer_.get())) {
            throw std::runtime_error("PDF writer could not start");
        }
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    } else if (!writer_->newPage()) {
        throw std::runtime_error("PDF writer could not start a page");
    }
    // Counted only once the page exists, so painter() keeps refusing when the first start failed.
    ++pages_;
    // The page is white whatever the viewer's background.
    painter_.fillRect(QRect(0, 0, PDF_PAGE_WIDTH, PDF_PAGE_HEIGHT), Qt::white);
}

QPainter& PdfPages::painter() {
    if (pages_ == 0 || finished_) {
        throw std::logic_error("no PDF page to draw on");
    }
    return painter_;
}

void PdfPages::text(int x, int y, const QString& text, const QFont& font, const QColor& colour) {
    QPainter& p = painter();
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(x, y, std::max(1, PDF_PAGE_WIDTH - x), std::max(1, PDF_PAGE_HEIGHT - y)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void PdfPages::image(int x, int y, const QImage& image) {
    if (!image.isNull()) {
        // One unit per pixel whatever scale the image was rendered for (a chart drawn at 200 %
        // carries a pixel ratio of 2, which would halve it).
        painter().drawImage(QRect(x, y, image.width(), image.height()), image);
    }
}

void PdfPages::line(int x1, int y1, int x2, int y2, const QColor& colour, int width) {
    QPainter& p = painter();
    p.setPen(QPen(colour, width));
    p.drawLine(x1, y1, x2, y2);
}

QByteArray PdfPages::finish() {
    if (pages_ == 0) {
        throw std::runtime_error("no PDF pages to save");
    }
    // Ending the painter completes the PDF in the buffer, so the bytes are read after it. A
    // repeated call skips the ending and returns the buffer as it stands.
    if (!finished_) {
        finished_ = true;
        if (!painter_.end()) {
            throw std::runtime_error("PDF writer failed");
        }
        buffer_.close();
    }
    return buffer_.data();
}

void save_pdf_bytes(const std::filesystem::path& target, const QByteArray& bytes) {
    std::string error;
    if (!write_file_replacing(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                              &error)) {
        throw std::runtime_error(fmt::format("could not write {}: {}", path_to_utf8(target), error));
    }
}

}  // namespace vl
