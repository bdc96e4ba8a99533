#pragma once
// The Home tab: on the left the run's picture, in grey and darkened, with the operator's notice
// (DEPENDENT/OverlayText.txt) and the support line over it; on the right the well-information
// form of the job database's VLInfoBlock row, from which the LAS headers are built.
//
// When the row cannot be read the form shows the template, and that template is never written
// over the stored row by a quit, an update or a new database: only SAVE INFO, or an edit by the
// operator, makes the form's values worth saving again.
//
// UI thread only.

#include "core/store/VL_InfoBlock.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace vl {

// --- Picture rules (pure) ----------------------------------------------------------------------

inline constexpr std::string_view HOME_OVERLAY_FG = "#f2f2f2";
inline constexpr std::string_view HOME_SUPPORT_FOOTER_FG = "#ffff00";
inline constexpr int HOME_OVERLAY_HPAD = 24;
inline constexpr int HOME_SUPPORT_FOOTER_VPAD = 10;
inline constexpr int HOME_OVERLAY_POLL_MS = 1000;
inline constexpr int HOME_REDRAW_DEBOUNCE_MS = 50;
/// Below this many pixels either way the canvas is not drawn (the layout has not settled).
inline constexpr int HOME_MIN_CANVAS_SIDE = 20;

/// OverlayText.txt as UTF-8 (bad bytes repaired, a byte-order mark dropped), trimmed; empty when
/// missing or unreadable.
std::string read_home_overlay_text(const std::filesystem::path& file);

/// The first `G_HOME_IMAGE_FADE_BLEND` line of the settings file, clamped to 0-1; `fallback`
/// (clamped) when there is none, the value is no number or the file cannot be read.
double read_fade_blend_from_param(const std::filesystem::path& param_file, double fallback);

/// The picture's size scaled to cover the canvas (each side rounded, halves to even, at least 1).
QSize home_cover_size(QSize picture, QSize canvas);

/// The picture scaled to cover `canvas` (Lanczos), in BT.601 grey, darkened by `blend` (0-1) and
/// cut to the canvas around its centre.
QImage render_home_background(const QImage& source, QSize canvas, double blend);

/// Point sizes of the overlay text and of the support line for a canvas `width` pixels wide.
int home_overlay_points(int width);
int home_support_points(int width);

// --- The tab -----------------------------------------------------------------------------------

/// The picture area of the Home tab.
class HomeCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit HomeCanvas(QWidget* parent);

    /// Placeholder lines drawn at (10, 10) in `colour` instead of a picture.
    void show_placeholder(const QString& text, std::string_view colour);
    /// The background drawn, with the overlay and support texts over it.
    void show_picture(const QImage& background, const QString& overlay, const QString& support);
    /// What is drawn now (tests).
    const QImage& background() const { return background_; }
    const QString& overlay_text() const { return overlay_; }
    const QString& placeholder_text() const { return placeholder_; }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage background_;
    QString overlay_;
    QString support_;
    QString placeholder_;
    QString placeholder_colour_;
};

/// The Home tab's one object: the form, the picture and its watched files.
class HomeTabPanel final : public QObject {
    Q_OBJECT
public:
    explicit HomeTabPanel(QWidget* tab);

    /// The form as typed: entries untrimmed, contact blocks whole.
    InfoBlockValues collect_values() const;
    /// Puts the values into the form (the operator's edit mark is not touched).
    void apply_values(const InfoBlockValues& values);
    /// Reads the active database's row into the form; the template when it cannot be read.
    void load_from_database();
    /// SAVE INFO: writes the form; the "Save failed" box on failure.
    bool save_to_database();
    /// RESET INFO: the template into the form; nothing saved.
    void reset_to_template();
    /// True until the stored row has been read into the form, and while the form holds the
    /// template shown because it could not be read, unless the operator edited or saved it.
    bool holds_unread_template() const { return unread_template_; }

    /// One poll of the watched files; true when it asked for a redraw (tests call it instead of waiting).
    bool poll_watched_files();
    /// Makes the picture anew at the canvas size on a worker and shows it when it is done; a
    /// redraw asked while one is being made follows it. UI thread.
    void redraw();
    /// True while a picture is being made (tests wait for it).
    bool redrawing() const { return rendering_; }
    HomeCanvas* canvas() const { return canvas_; }

private:
    void build(QWidget* tab);
    void start_picture();
    void schedule_redraw();
    void show_rendered(const std::optional<QImage>& background);
    bool overlay_changed();
    bool blend_changed();
    void mark_operator_edit();

    std::array<QLineEdit*, 16> entries_{};
    std::array<QPlainTextEdit*, 3> contacts_{};
    HomeCanvas* canvas_ = nullptr;
    std::optional<QImage> source_;
    QTimer* redraw_timer_ = nullptr;
    QTimer* poll_timer_ = nullptr;
    std::string overlay_;
    std::optional<std::filesystem::file_time_type> overlay_mtime_;
    double blend_ = 0.65;
    std::optional<std::filesystem::file_time_type> param_mtime_;
    bool applying_ = false;
    bool unread_template_ = true;
    bool rendering_ = false;
    bool redraw_again_ = false;
};

/// Builds the Home tab into `tab` and makes it the active panel. Once, by the main window.
HomeTabPanel* build_home_tab(QWidget* tab);
/// The active panel, or nullptr before the tab is built.
HomeTabPanel* active_home_panel();

/// The quit and the software update: saves the form. False when the tab is not built, when the
/// form holds only the template of an unread row (nothing is written then), or the save failed.
bool save_home_well_info_if_built();
/// A new database: the form's values; nothing when the tab is not built or the form holds only
/// the template of an unread row.
std::optional<InfoBlockValues> collect_home_values_if_built();
/// After a database switch: the form from the new active database.
void reload_home_from_database_if_built();

}  // namespace vl
