/*
 * Computes where everything on the lag chart sits and which rows it shows. The constructor or
 * resize_embed fixes the chart rectangle and the plot's top and height, and layout_panels divides
 * its width. The two sliders become a half-open row range in get_view_record_range, and the
 * mapping methods take that range to turn row positions into y pixels and back, so calls for one
 * frame should share the same range. set_data replaces the rows and rebuilds the gas anchors from
 * them, so it has to run before set_initial_view_to_bottom_last_ft, which reads the row count. The
 * button layouts fill button_rects, the embedded one from the column that resize_embed stored.
 */
#include "lag/VL_LagChartLayout.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Numbers.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

/// Whole pixels as the maths of the layout writes them: toward zero.
int trunc_int(double value) {
    // Far outside any canvas, and never a conversion that does not fit.
    if (!(std::abs(value) < 1e9)) {
        // The negated test above is also true for NaN, which fails every comparison, so NaN lands
        // here and gives 0. Infinities and huge values become plus or minus 1e9, which still fits
        // an int.
        return std::isnan(value) ? 0 : (value < 0 ? -1'000'000'000 : 1'000'000'000);
    }
    return static_cast<int>(std::trunc(value));
}

}  // namespace

QFont lag_chart_font(int pixel_size) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Courier New"), QStringLiteral("Courier"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    // Steers Qt to a fixed-width substitute when none of the listed families is installed.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixel_size);
    return font;
}

double lag_chart_tick_ms() {
    return monotonic() * 1000.0;
}

// --- Sliders ------------------------------------------------------------------------------------

LagSlider::LagSlider(int x, int y, int width, int height, char letter_, double value_)
    : value(value_), letter(letter_) {
    place(x, y, width, height);
}

// Moves the track but leaves value and dragging alone, so a resize keeps the current view and even
// a drag in progress.
void LagSlider::place(int x, int y, int width, int height) {
    rect = {x, y, width, height};
    w = width;
    // Half the shorter side, so the ends of the track are fully round.
    r = std::min(width, height) / 2;
}

void LagSlider::draw(QPainter& painter, const QFont& font) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(SLIDER_TRACK_COLOR));
    painter.drawRoundedRect(QRectF(rect.x, rect.y, rect.w, rect.h), r, r);
    // The thumb travels the track height less its own side, so at 1.0 its lower edge meets the end
    // of the track. With a height of 660 and a width of 16, a value of 0.5 puts it 322 px below
    // the top.
    const int thumb_y = rect.y + static_cast<int>(std::floor(value * (rect.h - w)));
    painter.setBrush(QColor(dragging ? SLIDER_ACTIVE_COLOR : SLIDER_THUMB_COLOR));
    painter.drawRoundedRect(QRectF(rect.x, thumb_y, w, w), r, r);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255));
    const QFontMetrics metrics(font);
    const QString text(QChar::fromLatin1(letter));
    const int text_w = metrics.horizontalAdvance(text);
    // Bottom of the letter's box 4 px above the track.
    const int top = rect.y - 4 - metrics.height();
    // drawText takes the baseline, so the ascent is added to the top of the letter's box.
    painter.drawText(rect.x + (rect.w - text_w) / 2, top + metrics.ascent(), text);
    painter.restore();
}

double LagSlider::value_from_y(int y) const {
    if (rect.h <= 0) {
        return 0.0;
    }
    // The clamp matters during a drag, when the pointer may be far above or below the track.
    return std::clamp(static_cast<double>(y - rect.y) / rect.h, 0.0, 1.0);
}

bool LagSlider::handle_event(const LagChartEvent& event) {
    switch (event.kind) {
        case LagChartEvent::Kind::Press:
            // A press on the track outside the thumb also starts a drag, and the value jumps to
            // the pointer at once.
            if (rect.contains(event.x, event.y)) {
                dragging = true;
                value = value_from_y(event.y);
                return true;
            }
            return false;
        case LagChartEvent::Kind::Motion:
            // No bounds test here: once begun, a drag follows the pointer anywhere until the
            // release.
            if (dragging) {
                value = value_from_y(event.y);
                return true;
            }
            return false;
        case LagChartEvent::Kind::Release:
            // Not used, so the chart sees the release too.
            dragging = false;
            return false;
        case LagChartEvent::Kind::Escape:
            return false;
    }
    return false;
}

// --- Column layout --------------------------------------------------------------------------------

ButtonColumnLayout embed_button_column_layout(int total_w) {
    const int fixed = MIN_LAG_EMBED_CHART_W + LAG_EMBED_SLIDER_BLOCK_W + LAG_EMBED_RIGHT_MARGIN;
    int button_w = std::min(LAG_EMBED_BUTTON_MAX_W, std::max(LAG_EMBED_BUTTON_MIN_W, total_w - fixed));
    int chart_w = total_w - LAG_EMBED_SLIDER_BLOCK_W - button_w - LAG_EMBED_RIGHT_MARGIN;
    if (chart_w < MIN_LAG_EMBED_CHART_W) {
        chart_w = MIN_LAG_EMBED_CHART_W;
        button_w = total_w - fixed;
    }
    button_w = std::clamp(button_w, LAG_EMBED_BUTTON_MIN_W, LAG_EMBED_BUTTON_MAX_W);
    return {chart_w, chart_w + LAG_EMBED_SLIDER_BLOCK_W, button_w};
}

// --- Chart object -------------------------------------------------------------------------------

LagOutputWindow::LagOutputWindow(int x, int y, int size)
    : rect{x, y, size, size},
      chart_rect{x, y, size, size},
      lag_zoom_slider(x + size + 8, y + 20, SLIDER_W, size - 40),
      lag_up_down_slider(x + size + 8 + SLIDER_W + 12, y + 20, SLIDER_W, size - 40),
      info_bar_font(lag_chart_font(INFO_BAR_FONT_SIZE)) {
    // With the default size of 700 at y 0, the plot starts at 22 + 26 = 48 and is 700 - 22 - 26 -
    // 8 = 644 high.
    plot_top = rect.y + info_bar_height + padding_top;
    plot_height = rect.h - info_bar_height - padding_top - padding_bottom;
    layout_panels();
}

// Must run after each change of rect.w, since panel_x_bounds reads the widths stored here. A chart
// of 700 leaves 700 - 50 - 2 - 30 = 618 px, so both panels get 309.
void LagOutputWindow::layout_panels() {
    const int plot_w = rect.w - DEPTH_STRIP_W - PANEL_GAP - ROP_GAS_CENTER_GAP;
    depth_strip_w = DEPTH_STRIP_W;
    rop_panel_w = std::max(40, static_cast<int>(std::floor(plot_w * ROP_PANEL_FRAC)));
    // Takes the remainder instead of a second fraction, so no pixel is lost to rounding when the
    // width is odd.
    gas_panel_w = std::max(40, plot_w - rop_panel_w);
}

// Chains each edge from the one before. For a chart of 700 at x 0 the strip spans 0 to 50, the ROP
// panel 52 to 361 and the gas panel 391 to 700.
PanelBounds LagOutputWindow::panel_x_bounds() const {
    PanelBounds b;
    b.depth_left = rect.x;
    b.depth_right = rect.x + depth_strip_w;
    b.rop_left = b.depth_right + PANEL_GAP;
    b.rop_right = b.rop_left + rop_panel_w;
    b.gas_left = b.rop_right + ROP_GAS_CENTER_GAP;
    b.gas_right = b.gas_left + gas_panel_w;
    return b;
}

bool LagOutputWindow::resize_embed(int total_w, int total_h) {
    const int width = std::max(MIN_LAG_EMBED_WIDTH, total_w);
    const int height = std::max(MIN_LAG_EMBED_HEIGHT, total_h);
    // Compares the clamped sizes, so 300 x 100 and 320 x 200 count as the same. The stored size
    // starts at -1, so the first call always lays out.
    if (width == embed_total_w && height == embed_total_h) {
        return false;
    }
    embed_total_w = width;
    embed_total_h = height;
    const ButtonColumnLayout column = embed_button_column_layout(width);
    embed_button_x = column.column_x;
    embed_button_w = column.button_w;
    // The embedded chart always starts at the canvas origin, whatever position the constructor was
    // given.
    rect = chart_rect = {0, 0, column.chart_w, height};
    plot_top = rect.y + info_bar_height + padding_top;
    plot_height = rect.h - info_bar_height - padding_top - padding_bottom;
    layout_panels();
    const int slider_h = std::max(32, height - 40);
    lag_zoom_slider.place(column.chart_w + 8, 20, SLIDER_W, slider_h);
    lag_up_down_slider.place(column.chart_w + 8 + SLIDER_W + 12, 20, SLIDER_W, slider_h);
    // The column may have moved or changed width, so the cached image and the state it was drawn
    // for are dropped together.
    buttons_dirty = true;
    button_cache_surface.reset();
    button_cache_state.reset();
    return true;
}

// Stacks eight tall buttons and three short ones of 0.52 their height, with ten gaps between them.
// A surface height of 700 leaves 684 px; less 60 for gaps and divided by 9.56 units this gives
// 65.27, so tall buttons are 65 px and short ones 33. Needs the column x and width from
// resize_embed.
ButtonLayoutResult LagOutputWindow::layout_embed_button_rects(int /*surface_w*/, int surface_h) {
    constexpr int margin = 8;
    int gap = 6;
    int font_size = 12;
    const int available = std::max(80, surface_h - 2 * margin);
    constexpr double units = 8 + 3 * 0.52;
    double unit = (available - 10.0 * gap) / units;
    // Narrows the gaps before touching the font. At a height of 200 a gap of 6 gives a unit of
    // 12.97, and a gap of 5 gives 14.02, which ends the loop.
    while (unit < LAG_EMBED_MIN_TOP_BTN_H && gap > 2) {
        --gap;
        unit = (available - 10.0 * gap) / units;
    }
    // Still true only when the gap is already down to 2, which means a surface height of 169 or
    // less.
    if (unit < LAG_EMBED_MIN_TOP_BTN_H) {
        // The unit no longer changes, so the font steps all the way down to its least size.
        font_size = 8;
    }
    const int tall = std::max(LAG_EMBED_MIN_TOP_BTN_H, static_cast<int>(std::floor(unit)));
    const int short_h = std::max(LAG_EMBED_MIN_BTN_H, static_cast<int>(std::floor(unit * 0.52)));
    int y = margin;
    for (int i = 0; i < LAG_BUTTON_COUNT; ++i) {
        // Relies on the order of LagButton: the first eight are tall, while Undo, UndoAll and
        // ReloadChart are short.
        const int h = i < 8 ? tall : short_h;
        button_rects[static_cast<std::size_t>(i)] = PixelRect{embed_button_x, y, embed_button_w, h};
        y += h + gap;
    }
    return {lag_chart_font(font_size), embed_button_w,
            PixelRect{embed_button_x, margin, embed_button_w, std::max(1, surface_h - 2 * margin)}};
}

// Sizes the buttons from font metrics instead of the surface height. A line height of 13 gives b =
// 27 for the short buttons and t = 44 for the tall ones. The tall stack hangs from the top of the
// chart, and the short one is placed from the bottom of the surface.
ButtonLayoutResult LagOutputWindow::layout_standalone_button_rects(int surface_w, int surface_h) {
    constexpr int margin = 8;
    constexpr int gap = 6;
    QFont font = lag_chart_font(11);
    const QFontMetrics metrics(font);
    const int line_h = metrics.height();
    const int b = static_cast<int>(std::floor((line_h + 6) * 2 * 0.72));
    const int t = static_cast<int>(std::floor(b * 2 * 0.82));
    int widest = 0;
    for (const char* text : {"UNDO", "UNDO ALL", "RELOAD CHART"}) {
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(text)));
    }
    const int width = static_cast<int>(std::floor((widest + 14) * 1.75));
    const int x = surface_w - margin - width - 10;
    const int top = rect.y + margin;
    const int step = t + gap;
    const int y3 = top + 3 * step;
    // Groups the tall buttons as three, three and two. With t = 44 the step is 50, and the offsets
    // from top are 0, 50, 100, then 160, 210, 260, then 315 and 365.
    const std::array<int, 8> tall_y{top,
                                    top + step,
                                    top + 2 * step,
                                    y3 + 10,
                                    y3 + step + 10,
                                    y3 + 2 * step + 10,
                                    y3 + 3 * step + 15,
                                    y3 + 4 * step + 15};
    for (std::size_t i = 0; i < tall_y.size(); ++i) {
        button_rects[i] = PixelRect{x, tall_y[i], width, t};
    }
    const int bottom = surface_h;
    // Indexed by enumerator, unlike the loop above. With b = 27 and a surface height of 700 the
    // three tops are 566, 599 and 632, which leaves room for one more short button below.
    button_rects[static_cast<std::size_t>(LagButton::Undo)] = PixelRect{x, bottom - margin - 4 * b - 3 * gap, width, b};
    button_rects[static_cast<std::size_t>(LagButton::UndoAll)] =
        PixelRect{x, bottom - margin - 3 * b - 2 * gap, width, b};
    button_rects[static_cast<std::size_t>(LagButton::ReloadChart)] =
        PixelRect{x, bottom - margin - 2 * b - gap, width, b};
    // The extra 18 px are the margin of 8 plus the 10 taken off x, so the rectangle reaches the
    // right edge of the surface.
    return {font, width, PixelRect{x, top, width + 18, bottom - top}};
}

void LagOutputWindow::set_depth_display_mode(LagDisplayMode mode) {
    if (mode == depth_display_mode) {
        return;
    }
    depth_display_mode = mode;
    // Leaving Depth cancels a pick in progress and stops the bottoms-up pulse, but the picked
    // strokes and minutes keep their values.
    if (mode != LagDisplayMode::Depth) {
        pick_phase = LagPickPhase::Idle;
        pick_gas_row.reset();
        pick_gas_xy.reset();
        clear_pending_anchor_toggle();
        bottoms_up_pulse_active = false;
        button_cache_surface.reset();
        button_cache_state.reset();
    }
    buttons_dirty = true;
}

std::pair<std::int64_t, std::int64_t> LagOutputWindow::get_view_record_range() const {
    if (data.empty()) {
        return {0, 0};
    }
    // Slider 0 gives a zoom of 100 and slider 1 gives 15; the middle gives 57.5.
    const double zoom = 15.0 + (1.0 - std::clamp(lag_zoom_slider.value, 0.0, 1.0)) * 85.0;
    const double pan_value = lag_up_down_slider.value;
    // Snaps a slider that is all but at the bottom to exactly 100, so rounding cannot hold the pan
    // just short of the end.
    const double pan = pan_value >= 0.9999 ? 100.0 : std::clamp(pan_value * 100.0, 0.0, 100.0);
    return view_record_bounds(static_cast<std::int64_t>(data.size()), zoom, pan);
}

std::vector<std::int64_t> LagOutputWindow::visible_indices_for_record_range(std::int64_t first,
                                                                            std::int64_t end) const {
    std::vector<std::int64_t> out;
    const std::int64_t lo = std::max<std::int64_t>(0, first);
    const std::int64_t hi = std::min<std::int64_t>(end, static_cast<std::int64_t>(data.size()));
    for (std::int64_t i = lo; i < hi; ++i) {
        out.push_back(i);
    }
    return out;
}

// Maps the half-open range linearly onto the plot. With a top of 48, a height of 644 and rows 100
// to 200, row 150 lies at 48 + 322 = 370. Positions outside the range are extrapolated beyond the
// plot, not clamped. An empty range gives the middle, which avoids a division by zero.
int LagOutputWindow::pktnum_position_to_screen_y(std::int64_t position, std::int64_t first, std::int64_t end) const {
    if (end <= first) {
        return plot_top + plot_height / 2;
    }
    return plot_top + trunc_int(static_cast<double>(position - first) / static_cast<double>(end - first) * plot_height);
}

// Goes from a pixel back to the row whose band covers it, or nothing outside the plot. Because the
// other direction truncates, the two are not exact inverses: with top 48, height 644 and rows 100
// to 200, row 101 is placed at y 54, and y 54 gives row 100.
std::optional<std::int64_t> LagOutputWindow::screen_y_to_row_index(int y, std::int64_t first, std::int64_t end) const {
    if (data.empty() || end <= first) {
        return std::nullopt;
    }
    const int height = std::max(1, plot_height);
    if (y < plot_top || y >= plot_top + height) {
        return std::nullopt;
    }
    const auto position = first + static_cast<std::int64_t>(std::floor(static_cast<double>(y - plot_top) / height *
                                                                       static_cast<double>(end - first)));
    return std::clamp(position, first, end - 1);
}

// Scans the rows of the range that exist and skips those without a depth. The result is 0 to 1
// when no depth is found. Equal depths give a span of zero, so callers must test it before
// dividing.
std::pair<double, double> LagOutputWindow::hole_depth_range(std::int64_t first, std::int64_t end) const {
    const auto count = static_cast<std::int64_t>(data.size());
    if (end <= first || first >= count) {
        return {0.0, 1.0};
    }
    std::optional<double> low;
    std::optional<double> high;
    for (std::int64_t i = std::max<std::int64_t>(0, first); i < std::min(end, count); ++i) {
        if (const auto& d = data[static_cast<std::size_t>(i)].HoleDepth) {
            low = low ? std::min(*low, *d) : *d;
            high = high ? std::max(*high, *d) : *d;
        }
    }
    if (!low || !high) {
        return {0.0, 1.0};
    }
    return {*low, *high};
}

// Starts from the row's own y and moves it up by the depth difference, scaled to the plot. A hole
// depth of 5000, a lag depth of 4950 and a span of 1000 over 644 px lift it by 32.2 px, from 370
// to 337. Without a field, either depth or a positive span, the row's own y stays.
int LagOutputWindow::gas_lag_offset_screen_y(std::int64_t position, std::int64_t first, std::int64_t end,
                                             std::optional<double> LagChartRow::*lag_field,
                                             std::optional<std::pair<double, double>> depth_span, bool clamp) const {
    int y = pktnum_position_to_screen_y(position, first, end);
    if (lag_field != nullptr && position >= 0 && position < static_cast<std::int64_t>(data.size())) {
        const LagChartRow& row = data[static_cast<std::size_t>(position)];
        const std::optional<double>& lag = row.*lag_field;
        if (row.HoleDepth && lag) {
            // Without a given span the whole range is scanned again for this one point, so a
            // caller with many points should pass it in.
            const auto [least, greatest] = depth_span ? *depth_span : hole_depth_range(first, end);
            if (greatest - least > 0.0) {
                y = trunc_int(y - (*row.HoleDepth - *lag) / (greatest - least) * plot_height);
            }
        }
    }
    if (clamp) {
        const int p = std::max(1, plot_height);
        // Allows one plot height above and below the plot, so lines to points outside keep roughly
        // their slope while coordinates stay bounded.
        y = std::clamp(y, plot_top - p, plot_top + 2 * p);
    }
    return y;
}

int LagOutputWindow::gas_trace_screen_y(std::int64_t position, std::int64_t first, std::int64_t end,
                                        std::optional<std::pair<double, double>> depth_span, bool clamp) const {
    // Stays null in Depth mode, which leaves the gas point at its row's own y.
    std::optional<double> LagChartRow::*field = nullptr;
    if (depth_display_mode == LagDisplayMode::StrokeLag) {
        field = &LagChartRow::StrokeLagDepth;
    } else if (depth_display_mode == LagDisplayMode::TimeLag) {
        field = &LagChartRow::TimeLagDepth;
    }
    return gas_lag_offset_screen_y(position, first, end, field, depth_span, clamp);
}

// Walks inward from one end to the first row with gas. Nothing is cached, so first_gas_row and
// last_gas_row follow the current data and may cost a full scan.
std::optional<std::int64_t> LagOutputWindow::anchor_end(bool last) const {
    const auto count = static_cast<std::int64_t>(data.size());
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t i = last ? count - 1 - k : k;
        if (row_has_gas(data[static_cast<std::size_t>(i)])) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> LagOutputWindow::first_gas_row() const {
    return anchor_end(false);
}

std::optional<std::int64_t> LagOutputWindow::last_gas_row() const {
    return anchor_end(true);
}

// --- Rows in, anchors, pulses ---------------------------------------------------------------------

void LagOutputWindow::reset_end_anchors() {
    gas_anchors.clear();
    const auto first = first_gas_row();
    const auto last = last_gas_row();
    if (first && last) {
        // With a single gas row both inserts give the same position, and the set holds one anchor.
        gas_anchors.insert(*first);
        gas_anchors.insert(*last);
    }
}

void LagOutputWindow::set_data(LagChartRows rows, bool post_reload_throttle) {
    data = std::move(rows);
    for (LagChartRow& row : data) {
        // Keeps the gas as loaded in a second field, so later changes to GasUnits leave the
        // original at hand.
        row.GasUnitsFromDB = row.GasUnits;
        row.has_gas_from_db = true;
    }
    // Reads the new data, so it must follow the move; the old anchors are positions in the
    // previous rows.
    reset_end_anchors();
    clear_pending_anchor_toggle();
    pick_phase = LagPickPhase::Idle;
    pick_gas_row.reset();
    pick_gas_xy.reset();
    post_reload_light_draw_frames = post_reload_throttle ? POST_RELOAD_LIGHT_DRAW_FRAMES : 0;
    buttons_dirty = true;
}

void LagOutputWindow::set_initial_view_to_bottom_last_ft(double depth_ft) {
    lag_up_down_slider.value = 1.0;
    if (data.empty()) {
        lag_zoom_slider.value = 0.0;
        return;
    }
    // A depth that is not finite, or that checked_int rejects, falls back to the initial default.
    const std::int64_t target = std::isfinite(depth_ft)
                                    ? checked_int(std::trunc(depth_ft)).value_or(INITIAL_ZOOM_DEPTH_FT)
                                    : INITIAL_ZOOM_DEPTH_FT;
    const std::int64_t widest =
        std::max<std::int64_t>(1, std::min<std::int64_t>(5000, static_cast<std::int64_t>(data.size())));
    const std::int64_t narrowest = std::max<std::int64_t>(1, std::min<std::int64_t>(100, widest));
    const std::int64_t window = std::clamp(target, narrowest, widest);
    // With 100 rows or fewer both limits are equal, and this choice avoids dividing by zero and
    // puts the slider at 0. For 2000 rows and a depth of 500, t is 400 / 1900 = 0.21 and the
    // slider goes to about 0.79.
    const double t =
        widest == narrowest ? 1.0 : static_cast<double>(window - narrowest) / static_cast<double>(widest - narrowest);
    lag_zoom_slider.value = std::clamp(1.0 - t, 0.0, 1.0);
}

void LagOutputWindow::toggle_gas_anchor(std::int64_t row) {
    if (row < 0 || row >= static_cast<std::int64_t>(data.size()) || !row_has_gas(data[static_cast<std::size_t>(row)])) {
        return;
    }
    if (gas_anchors.contains(row)) {
        // The first and last gas rows always stay anchored, so toggling them changes nothing.
        if (row != first_gas_row() && row != last_gas_row()) {
            gas_anchors.erase(row);
        }
        return;
    }
    gas_anchors.insert(row);
}

// Picks among the gas points in last_gas_hit, so an anchor absent from that list cannot be
// removed. There is no distance limit, the end anchors are passed over, and on a tie the earlier
// point wins. For a click at 100, 100 a point at 103, 104 has a squared distance of 25 and beats
// one at 110, 100 with 100.
void LagOutputWindow::remove_closest_anchor_at_screen(int x, int y) {
    const auto first = first_gas_row();
    const auto last = last_gas_row();
    std::optional<std::int64_t> best;
    std::int64_t best_d2 = 0;
    for (const TracePoint& p : last_gas_hit) {
        if (!gas_anchors.contains(p.row) || p.row == first || p.row == last) {
            continue;
        }
        const std::int64_t dx = p.x - x;
        const std::int64_t dy = p.y - y;
        const std::int64_t d2 = dx * dx + dy * dy;
        if (!best || d2 < best_d2) {
            best = p.row;
            best_d2 = d2;
        }
    }
    if (best) {
        gas_anchors.erase(*best);
    }
}

// The four fields describe one waiting click and are reset together, so no part of an old click
// can join a new one.
void LagOutputWindow::clear_pending_anchor_toggle() {
    pending_anchor_row.reset();
    pending_anchor_time = 0.0;
    pending_anchor_remove_closest = false;
    pending_anchor_click_xy.reset();
}

namespace {

bool pulse_phase_on() {
    // Half a second on, half a second off: a tick of 1200 ms gives 2 and is on, 1700 ms gives 3
    // and is off. Both highlights use this clock and so blink in step.
    return static_cast<std::int64_t>(std::floor(lag_chart_tick_ms() / 500.0)) % 2 == 0;
}

}  // namespace

// Leaves out the blink phase, so it stays true through the dark half of a pulse. The bottoms-up
// pulse counts only while strokes or minutes have been picked.
bool LagOutputWindow::button_animation_active() const {
    return (bottoms_up_pulse_active && (bottoms_up_strokes_value || bottoms_up_minutes_value)) ||
           recalc_all_pulse_active;
}

bool LagOutputWindow::bottoms_up_pulse_highlight_on() const {
    return bottoms_up_pulse_active && (bottoms_up_strokes_value || bottoms_up_minutes_value) && pulse_phase_on();
}

bool LagOutputWindow::recalc_all_pulse_highlight_on() const {
    return recalc_all_pulse_active && pulse_phase_on();
}

}  // namespace vl
