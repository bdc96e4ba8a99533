#pragma once
// The one page writer of the reports and the manual: US letter pages laid out on a grid of
// 850 x 1100 units (100 per inch), written with Qt's PDF writer so that every text stays text
// that a viewer can search and copy; charts and pictures are placed as images.
//
// The whole PDF is built in memory and reaches its file in one replacing write, so a full disk
// or a folder that refuses it never leaves half a PDF behind. UI thread (fonts and painting).

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <filesystem>
#include <memory>
#include <string_view>

class QPdfWriter;

namespace vl {

inline constexpr int PDF_PAGE_WIDTH = 850;
inline constexpr int PDF_PAGE_HEIGHT = 1100;
inline constexpr int PDF_RESOLUTION_DPI = 100;

/// The family that draws "Arial" on the pages: Arial itself, else the Arial of the Windows folder
/// (WINDIR, "C:\Windows" when unset), else the first sans-serif family installed. Found once;
/// a fallback is logged once.
QString pdf_font_family();
/// The page font at `pixel_size` grid units (a 12-unit font is 0.12 inch high).
QFont pdf_font(int pixel_size, bool bold = false);

/// `image` fitted into `max_width` x `max_height`: never enlarged; shrunk with the Lanczos filter
/// to the integer part of its scaled size (at least 1); unchanged when the scale is 0.999 or more.
QImage fit_image(const QImage& image, int max_width, int max_height);

/// `text` cut to `limit` characters: a longer text becomes its first `limit` - 3 and "...".
QString cut_text(const QString& text, int limit);

class PdfPages {
public:
    explicit PdfPages(const QString& title);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    /// Starts the next page (the first call starts the first).
    void new_page();
    int page_count() const { return pages_; }

    /// One line of text with its top-left corner at (x, y).
    void text(int x, int y, const QString& text, const QFont& font, const QColor& colour = Qt::black);
    /// `image` with its top-left corner at (x, y), at one unit per pixel.
    void image(int x, int y, const QImage& image);
    void line(int x1, int y1, int x2, int y2, const QColor& colour, int width = 1);

    /// Ends the document and gives its bytes. Throws when no page was drawn or the writer failed.
    QByteArray finish();

private:
    QPainter& painter();

    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    int pages_ = 0;
    bool finished_ = false;
};

/// Writes finished PDF bytes to `target`, replacing a file of that name whole. Throws with the
/// reason when the file cannot be written; the target is then as it was.
void save_pdf_bytes(const std::filesystem::path& target, const QByteArray& bytes);

}  // namespace vl
