/*
 * Paints the chart's button column through a cached image. Each draw lays the column out for the
 * canvas, compares the state that affects its look with the state of the cached image, repaints
 * the image if something differs, and then copies it to the canvas. Buttons are painted in window
 * coordinates shifted by the cache's corner, and the image is sized in device pixels so that it
 * stays sharp on scaled displays.
 */
#include "lag/VL_LagChartDraw.h"

#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

const char* button_label(LagButton b) {
    switch (b) {
        case LagButton::ShowDepth:
            return "SHOW HOLE DEPTH";
        case LagButton::ShowStrokeLag:
            return "SHOW STROKES BASED LAG";
        case LagButton::ShowTimeLag:
            return "SHOW TIME BASED LAG";
        case LagButton::BottomsUpStrokes:
            return "BOTTOM UP STROKES";
        case LagButton::BottomsUpMinutes:
            return "BOTTOM UP MINUTES";
        case LagButton::Commit:
            return "USE NEW LAG VALUES";
        case LagButton::RecalcLag:
            return "RECALCULATE LAG FROM BOTTOM UP TO ANCHOR";
        case LagButton::RecalcAll:
            return "RECALCULATE ALL LAG";
        case LagButton::Undo:
            return "UNDO";
        case LagButton::UndoAll:
            return "UNDO ALL";
        case LagButton::ReloadChart:
            return "RELOAD CHART";
    }
    return "";
}

}  // namespace

// --- Buttons -----------------------------------------------------------------------------------------

namespace {

// `dx` and `dy` move the window coordinates of `button_rects` into those of the target image.
// Button ids are taken from the loop index, so the enumerators must run from 0 without gaps, and
// an id without a rectangle is skipped.
void draw_buttons_onto(QPainter& p, const LagOutputWindow& c, int dx, int dy, const QFont& font, int button_w,
                       bool bottoms_up_on, bool recalc_on) {
    const QFontMetrics m(font);
    p.setFont(font);
    for (int k = 0; k < LAG_BUTTON_COUNT; ++k) {
        const auto id = static_cast<LagButton>(k);
        const auto& r = c.button_rects[static_cast<std::size_t>(k)];
        if (!r) {
            continue;
        }
        const bool value_button = id == LagButton::BottomsUpStrokes || id == LagButton::BottomsUpMinutes;
        bool pulsing = false;
        // The two value buttons and the commit button pulse together, on a different signal from
        // the full recalculation's.
        if (value_button || id == LagButton::Commit) {
            pulsing = bottoms_up_on;
        } else if (id == LagButton::RecalcAll) {
            pulsing = recalc_on;
        }
        // The value buttons show no pressed face, and on the others a pulse replaces it.
        QRgb face = c.pressed_button == id && !value_button ? BUTTON_PRESSED_FILL : BUTTON_FILL;
        if (pulsing) {
            face = BOTTOMS_UP_PULSE_FILL;
        }
        std::string label = button_label(id);
        QRgb text_colour = BUTTON_TEXT;
        if (id == LagButton::ShowDepth) {
            text_colour = DEPTH_LABEL_COLOR;
        } else if (id == LagButton::ShowStrokeLag) {
            text_colour = STROKE_LAG_LABEL_COLOR;
        } else if (id == LagButton::ShowTimeLag) {
            text_colour = TIME_LAG_LABEL_COLOR;
        } else if (value_button) {
            const auto& value =
                id == LagButton::BottomsUpStrokes ? c.bottoms_up_strokes_value : c.bottoms_up_minutes_value;
            if (value) {
                label += fmt::format(" {}", *value);
                text_colour = BUTTON_VALUE_TEXT;
            } else {
                label += "...";
            }
        }
        const QRectF box(r->x + dx, r->y + dy, r->w, r->h);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(face));
        p.drawRoundedRect(box, 6, 6);
        // The brush is cleared so that the second pass draws just the outline over the face.
        p.setBrush(Qt::NoBrush);
        p.setPen(pulsing ? lag_chart_pen(BOTTOMS_UP_PULSE_OUTLINE, 2) : lag_chart_pen(qRgb(0, 0, 0), 1));
        p.drawRoundedRect(box, 6, 6);
        p.setRenderHint(QPainter::Antialiasing, false);
        std::vector<std::string> lines;
        // The last three ids keep their label on one line. The others wrap at 24 less than the
        // button width, which leaves 12 on each side of a full line; the lower bound of 1 keeps
        // the wrap width positive on a very narrow button.
        if (k < LAG_BUTTON_COUNT - 3) {
            lines = wrap_label_words(label, std::max(1, button_w - 24),
                                     [&](const std::string& s) { return m.horizontalAdvance(to_qstring(s)); });
        } else {
            lines.push_back(label);
        }
        const int line_h = m.height();
        // Centres the block of lines: two lines of 16 in a button 40 high start 4 below its top
        // edge.
        const int top = r->y + dy + (r->h - static_cast<int>(lines.size()) * line_h) / 2;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int text_w = m.horizontalAdvance(to_qstring(lines[i]));
            lag_chart_text_at(p, m, r->x + dx + (r->w - text_w) / 2, top + static_cast<int>(i) * line_h, text_colour,
                              lines[i]);
        }
    }
}

}  // namespace

void LagOutputWindow::draw_button_column(QPainter& p, const QImage& canvas) {
    const QSizeF logical = canvas.deviceIndependentSize();
    // A canvas is far smaller than the range of int.
    const int surface_w = static_cast<int>(logical.width());
    const int surface_h = static_cast<int>(logical.height());
    const ButtonLayoutResult layout = embed_total_w > 0 ? layout_embed_button_rects(surface_w, surface_h)
                                                        : layout_standalone_button_rects(surface_w, surface_h);
    const bool bottoms_up_on = bottoms_up_pulse_highlight_on();
    // The column's position is not part of the key, because the image is painted relative to its
    // corner: a column that merely moves is reused. The full recalculation's pulse is not in it
    // either, so a change in that alone repaints through `buttons_dirty` or
    // `button_animation_active()`.
    const ButtonCacheState key{depth_display_mode, bottoms_up_strokes_value, bottoms_up_minutes_value, pressed_button,
                               bottoms_up_on,      layout.cache_rect.w,      layout.cache_rect.h,      layout.button_w};
    const qreal dpr = canvas.devicePixelRatio();
    // Rounded up so that a fractional scale does not cut off the edge: 201 wide at 1.25 is 251.25,
    // hence 252 pixels. A changed scale usually changes this size, and the size test below then
    // forces a repaint.
    const QSize cache_pixels(static_cast<int>(std::ceil(layout.cache_rect.w * dpr)),
                             static_cast<int>(std::ceil(layout.cache_rect.h * dpr)));
    if (buttons_dirty || button_animation_active() || button_cache_state != key || !button_cache_surface ||
        button_cache_surface->size() != cache_pixels) {
        QImage cache(cache_pixels, QImage::Format_RGB32);
        // Set before painting, so that the painter works in logical units like the layout. The
        // fill is needed because a new image starts with undefined pixels, which would show
        // between the buttons.
        cache.setDevicePixelRatio(dpr);
        cache.fill(QColor(REST_BG));
        {
            // The inner scope ends this painter before the image is moved into the cache; a
            // painter must not outlive its active use of the image.
            QPainter cp(&cache);
            cp.setRenderHint(QPainter::TextAntialiasing, true);
            draw_buttons_onto(cp, *this, -layout.cache_rect.x, -layout.cache_rect.y, layout.font, layout.button_w,
                              bottoms_up_on, recalc_all_pulse_highlight_on());
        }
        button_cache_surface = std::move(cache);
        button_cache_state = key;
        buttons_dirty = false;
    }
    p.drawImage(QPoint(layout.cache_rect.x, layout.cache_rect.y), *button_cache_surface);
}

}  // namespace vl
