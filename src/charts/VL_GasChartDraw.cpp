/*
 * Paints the gas chart, its sliders and its checkboxes with a `QPainter`, and holds the arithmetic
 * that places them. Zoom and pan select a run of model rows, which is thinned to a limited set of
 * offsets; those same offsets give the automatic scales and the drawn points. The grid goes down
 * first, then one pass over the rows draws time lines, depth ticks and flag tics while collecting
 * trace points, and the traces and their scale labels are laid on top. Each drawing function saves
 * and restores the painter's state.
 */
#include "charts/VL_GasChartDraw.h"

#include "charts/VL_GasChart.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPoint>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vl {

namespace {

/// Far outside any surface, and never a conversion that does not fit.
int trunc_int(double value) {
    // Written as a negated comparison so that NaN, which fails every comparison, enters the branch
    // as well. Casting a double that does not fit an int is undefined behaviour.
    if (!(std::abs(value) < 1e9)) {
        return std::isnan(value) ? 0 : (value < 0 ? -1'000'000'000 : 1'000'000'000);
    }
    return static_cast<int>(std::trunc(value));
}

QPen pen_of(const Rgb& c, int width) {
    QPen pen{to_qcolor(c)};
    pen.setWidth(width);
    // A flat cap ends the line at its end point, where a square one would run on by half the pen's
    // width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

void line(QPainter& p, const Rgb& c, int width, int x1, int y1, int x2, int y2) {
    p.setPen(pen_of(c, width));
    p.drawLine(x1, y1, x2, y2);
}

/// Text with the bottom of its box at `bottom` and its left edge at `left`.
void text_bottom_left(QPainter& p, const QFontMetrics& m, int left, int bottom, const Rgb& c, const QString& text) {
    p.setPen(to_qcolor(c));
    // `drawText` takes the baseline, which lies one descent above the bottom of the box.
    p.drawText(left, bottom - m.descent(), text);
}

/// The hour of a row as one number (two-digit year to hour), for spotting the start of an hour.
long long hour_key(const CivilTime& t) {
    // Two digits each for year, month, day and hour: 4 January 2027, 13:00 to 13:59, gives
    // 27010413. It is compared for equality alone, so the dropped century does no harm.
    return ((static_cast<long long>(t.year % 100) * 100 + t.month) * 100 + t.day) * 100 + t.hour;
}

/// A field's colour on the chart: its table entry, else the palette's for its place.
Rgb field_colour(const NamedTable<Rgb>* colors, std::string_view field, std::size_t place) {
    if (colors != nullptr) {
        if (const Rgb* c = colors->find(field)) {
            return *c;
        }
    }
    // The palette starts over when there are more fields than colours.
    return TRACE_PALETTE[place % TRACE_PALETTE.size()];
}

}  // namespace

QColor to_qcolor(const Rgb& c) {
    // `QColor` treats components outside 0 to 255 as an invalid colour, so they are held to that
    // range.
    return QColor(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255));
}

QFont gas_chart_font(int pixel_size) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    // Sized in pixels, not points, so the text does not change with the screen's DPI while the
    // layout around it is in pixels.
    font.setPixelSize(pixel_size);
    return font;
}

GasChartView gas_chart_view(double zoom, double pan, long long row_count) {
    GasChartView view;
    view.visible = visible_rows_for_zoom(zoom, row_count);
    // A pan of 0 shows the oldest rows and 1 the newest, which is also where a non-finite pan
    // goes. With 1,000 rows of which 600 are visible, a pan of 0.5 starts at row 200.
    const double p = std::isfinite(pan) ? std::clamp(pan, 0.0, 1.0) : 1.0;
    view.first =
        row_count <= view.visible ? 0 : static_cast<long long>(p * static_cast<double>(row_count - view.visible));
    return view;
}

std::vector<long long> gas_chart_frame_offsets(long long visible, std::optional<int> drawing_limit) {
    std::vector<long long> out;
    if (visible <= 0) {
        return out;
    }
    long long limit = GAS_CHART_FRAME_SAMPLE_LIMIT;
    // The caller's limit can lower the built-in one but not raise it; zero and negative values are
    // ignored.
    if (drawing_limit && *drawing_limit > 0 && *drawing_limit < GAS_CHART_FRAME_SAMPLE_LIMIT) {
        limit = *drawing_limit;
    }
    // The division rounds down, so the limit is approximate: 1,050 rows at a limit of 100 are
    // taken in steps of 10, while 199 rows keep a step of 1 and all are drawn.
    const long long step = visible > limit ? std::max(1LL, visible / limit) : 1;
    out.reserve(static_cast<std::size_t>(visible / step + 2));
    for (long long i = 0; i < visible; i += step) {
        out.push_back(i);
    }
    // The last visible row is added when the steps miss it, so that the traces reach the end of
    // the view: 1,050 rows in steps of 10 end at offset 1,040, and 1,049 follows.
    if (step > 1 && out.back() != visible - 1) {
        out.push_back(visible - 1);
    }
    return out;
}

std::optional<std::pair<double, double>> effective_trace_range(const TraceRange* setting,
                                                               std::optional<std::pair<double, double>> data_range) {
    if (setting != nullptr && !setting->automatic) {
        // A manual range may be entered either way round. Without one the data decides, and a
        // trace with no finite value gets no range and is not drawn.
        return std::pair{std::min(setting->min, setting->max), std::max(setting->min, setting->max)};
    }
    return data_range;
}

double trace_place(double value, double min, double max) {
    // A constant trace has no span to divide by and runs down the middle. Otherwise 30 in a range
    // of 0 to 50 gives 0.6, and values outside the range stick to its edge.
    if (max == min) {
        return 0.5;
    }
    return std::clamp((value - min) / (max - min), 0.0, 1.0);
}

bool is_depth_field(std::string_view field) {
    return std::find(SPECIAL_DEPTH_FIELDS.begin(), SPECIAL_DEPTH_FIELDS.end(), field) != SPECIAL_DEPTH_FIELDS.end();
}

bool is_flag_field(std::string_view field) {
    return std::find(SPECIAL_FLAG_TIC_FIELDS.begin(), SPECIAL_FLAG_TIC_FIELDS.end(), field) !=
           SPECIAL_FLAG_TIC_FIELDS.end();
}

// Each group keeps the order of ticking, which decides the line a trace's scale labels take and
// which depth field places its number first.
TickedFieldKinds split_ticked_fields(const std::vector<std::string>& ticked) {
    TickedFieldKinds kinds;
    for (const auto& f : ticked) {
        if (is_depth_field(f)) {
            kinds.depths.push_back(f);
        } else if (is_flag_field(f)) {
            kinds.flags.push_back(f);
        } else {
            kinds.traces.push_back(f);
        }
    }
    return kinds;
}

std::string gas_chart_hour_label(const CivilTime& t) {
    // The last four zeros are fixed, so the label names the hour even when its first row came
    // later: 13:07 on 4 January 2027 reads "270104130000".
    return fmt::format("{:02}{:02}{:02}{:02}0000", t.year % 100, t.month, t.day, t.hour);
}

// Every column the model hands out must hold at least `row_count()` values, as the loops index it
// without a check; the times are checked for length.
void draw_output_window(QPainter& p, const DataModel& model, const ChartRect& chart, double zoom, double pan,
                        const std::vector<std::string>& ticked, const QFont& small_font, const NamedTable<Rgb>* colors,
                        const NamedTable<TraceRange>* ranges, std::optional<int> drawing_limit) {
    p.save();
    // Lines without smoothing stay sharp on whole pixels; text keeps its smoothing.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(chart.left, chart.top, chart.width, chart.height, to_qcolor(BACKGROUND_COLOR));
    // The background is already painted here, so an empty model still clears the chart. This early
    // way out has to restore the painter itself.
    const auto n = static_cast<long long>(model.row_count());
    if (n == 0 || chart.width <= 0 || chart.height <= 0) {
        p.restore();
        return;
    }
    const TickedFieldKinds kinds = split_ticked_fields(ticked);
    const GasChartView view = gas_chart_view(zoom, pan, n);
    const std::vector<long long> offsets = gas_chart_frame_offsets(view.visible, drawing_limit);

    // `column` points into the model, which must outlive the drawing, and is null for a field the
    // model lacks. `range` is filled in for traces alone.
    struct Series {
        std::string field;
        const std::vector<double>* column = nullptr;
        Rgb colour;
        std::optional<std::pair<double, double>> range;
    };
    // The place in the whole ticked list, not within the field's own group: with BitDepth and C1
    // ticked, C1 takes the palette's second colour, so a depth and a trace do not both start at
    // the first.
    const auto place_of = [&](const std::string& f) {
        return static_cast<std::size_t>(std::find(ticked.begin(), ticked.end(), f) - ticked.begin());
    };
    const auto series_of = [&](const std::vector<std::string>& fields) {
        std::vector<Series> out;
        out.reserve(fields.size());
        for (const auto& f : fields) {
            out.push_back({f, model.column(f), field_colour(colors, f, place_of(f)), std::nullopt});
        }
        return out;
    };
    std::vector<Series> traces = series_of(kinds.traces);
    std::vector<Series> depths = series_of(kinds.depths);
    std::vector<Series> flags = series_of(kinds.flags);

    // Scales from the same rows the frame draws.
    for (auto& s : traces) {
        std::optional<std::pair<double, double>> data;
        if (s.column != nullptr) {
            for (long long off : offsets) {
                const double v = (*s.column)[static_cast<std::size_t>(view.first + off)];
                // Gaps are left out, since a NaN would spoil the minimum and maximum. The first
                // finite value starts the range as both of its ends.
                if (std::isfinite(v)) {
                    data = data ? std::pair{std::min(data->first, v), std::max(data->second, v)} : std::pair{v, v};
                }
            }
        }
        s.range = effective_trace_range(ranges ? ranges->find(s.field) : nullptr, data);
    }

    // Kept as a fraction because zoomed out a row is far less than a pixel: 800 pixels over 21,600
    // rows is about 0.037 each.
    const double row_height = static_cast<double>(chart.height) / static_cast<double>(view.visible);
    const int grid_left = chart.left + TRACE_LEFT_MARGIN;
    const int grid_width = chart.right() - grid_left;
    const int bottom = chart.bottom() - 1;

    line(p, TRACE_LEFT_EDGE_COLOR, 2, grid_left, chart.top, grid_left, bottom);
    for (int i = 1; i <= 9; ++i) {
        // Multiplied before truncation, so that rounding errors do not add up across the grid. The
        // scale labels use the same expression and therefore start on these lines.
        const int x = grid_left + trunc_int(grid_width * i / 10.0);
        line(p, HOUR_LINE_COLOR, 2, x, chart.top, x, bottom);
    }
    p.setPen(pen_of(TEN_MIN_LINE_COLOR, 1));
    // Nine fine lines inside each tenth, at whole hundredths of the width: `i` = 3 and `j` = 4
    // stands at 34 %. Starting `j` at 1 leaves the heavy lines uncovered.
    for (int i = 0; i <= 9; ++i) {
        for (int j = 1; j <= 9; ++j) {
            const int x = grid_left + trunc_int(grid_width * (i + j / 10.0) / 10.0);
            p.drawLine(x, chart.top, x, bottom);
        }
    }

    p.setFont(small_font);
    const QFontMetrics metrics(small_font);
    const int zero_width = metrics.horizontalAdvance(QLatin1Char('0'));
    // What the row loop drew last. All of it starts empty, so the first timed row gets its hour
    // line and each depth field's first row its tick, wherever the view begins.
    std::optional<long long> last_hour;
    std::optional<long long> last_ten_minutes;
    std::vector<std::optional<long long>> last_whole_foot(depths.size());
    // One column of numbers for every depth field: a number stands only where it clears the last.
    std::optional<int> last_label_y;
    const int line_height = metrics.height();
    std::vector<std::vector<QPoint>> points(traces.size());
    for (auto& pts : points) {
        pts.reserve(offsets.size());
    }
    // The distance from the middle of a line of text down to its baseline: an ascent of 12 and a
    // descent of 3 give 4 pixels.
    const int text_middle = (metrics.ascent() - metrics.descent()) / 2;

    for (long long off : offsets) {
        const long long row = view.first + off;
        if (row >= n) {
            break;
        }
        const auto r = static_cast<std::size_t>(row);
        // Placed by the row's offset, not by its position in the thinned list, so rows stay at
        // their true height whatever the step.
        const double top = chart.top + static_cast<double>(off) * row_height;
        const int top_y = trunc_int(top);
        const int c = trunc_int(top + row_height / 2.0);

        if (r < model.times.size() && model.times[r]) {
            const CivilTime& t = *model.times[r];
            const long long hour = hour_key(t);
            // Any change counts, not just a later hour, so a clock that was set back draws a new
            // line too.
            if (!last_hour || *last_hour != hour) {
                last_hour = hour;
                line(p, HOUR_LINE_COLOR, 2, grid_left, top_y, chart.right(), top_y);
                const QString label = to_qstring(gas_chart_hour_label(t));
                text_bottom_left(p, metrics, chart.right() - 4 - metrics.horizontalAdvance(label), top_y - 2,
                                 HOUR_LINE_COLOR, label);
            }
            // Adds the tens digit of the minute to the hour, so 13:47 ends in 134 and the next
            // line comes with 13:50, or with the first row after it.
            const long long ten = hour * 10 + t.minute / 10;
            if (!last_ten_minutes || *last_ten_minutes != ten) {
                last_ten_minutes = ten;
                // A row at minute 0 gets no thin line, as the full hour has its heavier one.
                if (t.minute != 0) {
                    line(p, TEN_MIN_LINE_COLOR, 1, grid_left, top_y, chart.right(), top_y);
                }
            }
        }

        for (std::size_t d = 0; d < depths.size(); ++d) {
            if (depths[d].column == nullptr) {
                continue;
            }
            const double v = (*depths[d].column)[r];
            // The size check keeps the conversion to `long long` below within range.
            if (!std::isfinite(v) || !(std::abs(v) < 9e15)) {
                continue;
            }
            const auto whole = static_cast<long long>(std::trunc(v));
            // One tick per whole foot: rows from 1234.2 to 1234.9 share one, and a bit pulled back
            // to 1233 draws again.
            if (last_whole_foot[d] && *last_whole_foot[d] == whole) {
                continue;
            }
            // Noted before the number is considered, so a foot whose number found no room is not
            // tried again on its following rows.
            last_whole_foot[d] = whole;
            line(p, depths[d].colour, 1, grid_left - zero_width, c, grid_left, c);
            // Every foot gets its tick; a number only where it clears the one above it, since
            // zoomed out a foot may take less than a pixel and the numbers would pile up. The
            // first and last rows' numbers are kept whole inside the chart area.
            const int middle = std::clamp(c + 1, chart.top + 1 + line_height / 2, chart.bottom() - 1 - line_height / 2);
            if (last_label_y && middle - *last_label_y < line_height) {
                continue;
            }
            last_label_y = middle;
            const QString label = QString::number(whole);
            p.setPen(to_qcolor(depths[d].colour));
            p.drawText(grid_left - zero_width - 2 - metrics.horizontalAdvance(label), middle + text_middle, label);
        }

        for (const auto& f : flags) {
            if (f.column == nullptr) {
                continue;
            }
            const double v = (*f.column)[r];
            // The two flags mark opposite states: off bottom (0) and pumps running (1). A field
            // newly added to the flag list draws nothing until it has a condition here.
            const bool tic = (f.field == "OnBottomFlag" && v == 0.0) || (f.field == "PumpsOnFlag" && v == 1.0);
            if (tic) {
                line(p, f.colour, 1, grid_left - zero_width / 2, c, grid_left, c);
            }
        }

        for (std::size_t k = 0; k < traces.size(); ++k) {
            const Series& s = traces[k];
            if (s.column == nullptr || !s.range) {
                continue;
            }
            const double v = (*s.column)[r];
            if (!std::isfinite(v)) {
                continue;  // the line bridges the gap
            }
            const double place = trace_place(v, s.range->first, s.range->second);
            // One pixel less than the width keeps a place of 1.0 inside the grid: at 500 pixels,
            // 0.6 falls 299 pixels from the left.
            points[k].emplace_back(grid_left + trunc_int(place * (grid_width - 1)), c);
        }
    }

    for (std::size_t k = 0; k < traces.size(); ++k) {
        // A line needs two points, so a trace with a single finite value in view shows just its
        // scale labels.
        if (points[k].size() >= 2) {
            p.setPen(pen_of(traces[k].colour, 2));
            p.drawPolyline(points[k].data(), static_cast<int>(points[k].size()));
        }
    }

    for (std::size_t a = 0; a < traces.size(); ++a) {
        const Series& s = traces[a];
        if (!s.range) {
            continue;  // its line of labels stays empty
        }
        // Each trace has a line of its own, 14 pixels apart: the first at 17 pixels below the top,
        // the third at 45. Counting skipped traces as well keeps the others in place.
        const int baseline = chart.top + 10 + 14 * static_cast<int>(a) + 7;
        const double span = s.range->second - s.range->first;
        std::array<QString, 9> texts;
        std::array<int, 9> widths{};
        for (int i = 1; i <= 9; ++i) {
            // Label `i` gives the value at its grid line, so in a range of 0 to 50 the third reads
            // 15.00. A span of practically nothing repeats the one value.
            const double value = std::abs(span) < 1e-12 ? s.range->first : s.range->first + span * i / 10.0;
            // The leading space holds the number clear of the grid line it starts on.
            texts[i - 1] = to_qstring(" " + format_fixed(value, 2));
            widths[i - 1] = metrics.horizontalAdvance(texts[i - 1]);
        }
        for (const int i : gas_chart_scale_label_places(grid_width, widths, metrics.horizontalAdvance(' '))) {
            text_bottom_left(p, metrics, grid_left + trunc_int(grid_width * i / 10.0), baseline - 1, s.colour,
                             texts[i - 1]);
        }
    }
    p.restore();
}

std::vector<int> gas_chart_scale_label_places(int grid_width, const std::array<int, 9>& label_widths, int gap) {
    std::vector<int> places;
    std::optional<int> free_from;
    for (int i = 1; i <= 9; ++i) {
        const int left = trunc_int(grid_width * i / 10.0);
        // Goes from left to right and keeps a label if it starts beyond the last one kept. At a
        // width of 200, labels of 30 and a gap of 5, the first ends at 55, so the second (at 40)
        // is dropped and the third (at 60) stays; the result is 1, 3, 5, 7, 9.
        if (!free_from || left >= *free_from) {
            places.push_back(i);
            free_from = left + label_widths[static_cast<std::size_t>(i - 1)] + gap;
        }
    }
    return places;
}

void draw_slider(QPainter& p, const Slider& slider, const QFont& font) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const ChartRect& r = slider.rect;
    p.setPen(pen_of(SLIDER_BORDER_COLOR, 2));
    p.setBrush(to_qcolor(SLIDER_BG_COLOR));
    // Moved in by one pixel because a two-pixel pen is centred on its path and would otherwise
    // spill over the rectangle.
    p.drawRoundedRect(QRectF(r.left + 1, r.top + 1, r.width - 2, r.height - 2), 8, 8);
    // The knob is 16 pixels high, so its top travels the height less 16: in a slider of 216, a
    // value of 0.5 puts it 100 below the top. The value is not clamped here and must lie between 0
    // and 1.
    const int knob_top = r.top + trunc_int(slider.value * (r.height - 16));
    p.setPen(Qt::NoPen);
    p.setBrush(to_qcolor(SLIDER_FG_COLOR));
    p.drawRoundedRect(QRectF(r.left + 4, knob_top, std::max(0, r.width - 8), 16), 8, 8);

    QString lower = to_qstring(slider.label).toLower();
    // Chosen by how the label begins, whatever its case; anything but zoom or jump is shown as P.
    const QString letter = lower.startsWith("zoom") ? "Z" : lower.startsWith("jump") ? "J" : "P";
    const QFontMetrics m(font);
    p.setFont(font);
    p.setPen(to_qcolor(TEXT_COLOR));
    // The letter stands above the rectangle, so the layout has to leave a line of text free there.
    p.drawText(r.left + (r.width - m.horizontalAdvance(letter)) / 2, r.top - 2 - m.descent(), letter);
    p.restore();
}

void draw_checkbox(QPainter& p, const Checkbox& box, const QFont& font, std::optional<Rgb> label_colour,
                   std::string_view display_label) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const int h = std::max(1, box.rect.height - 4);
    // The frame is wider than high and follows the height: a rectangle of 24 gives 20 by 32. The
    // rectangle's own width is not used.
    const int w = static_cast<int>(h * 1.6);
    const QRectF frame(box.rect.left, box.rect.top + 2, w, h);
    const Rgb text_colour = label_colour.value_or(CHECKBOX_LABEL_COLOR);
    const bool dark = checkbox_label_is_dark(text_colour);
    if (box.checked) {
        // A dark label colour would hardly show as a fill, so the background kept for dark labels
        // takes its place. Without a label colour the default fill applies.
        const Rgb fill = dark ? CHECKBOX_LABEL_DARK_BG_COLOR : label_colour.value_or(CHECKBOX_FILL_COLOR);
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(fill));
        p.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 4, 4);
    }
    p.setBrush(Qt::NoBrush);
    // Drawn after the fill so that the outline lies over its edge, and drawn unchecked as well.
    p.setPen(pen_of(CHECKBOX_OUTLINE_COLOR, 2));
    p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 4, 4);

    const QString text = to_qstring(display_label.empty() ? std::string_view(box.label) : display_label);
    const QFontMetrics m(font);
    const int left = trunc_int(frame.right()) + 6;
    const int middle = trunc_int(frame.center().y());
    const int text_top = middle - m.height() / 2;
    // A dark label gets its patch, two pixels larger on each side, before the text is drawn over
    // it.
    if (dark) {
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(CHECKBOX_LABEL_DARK_BG_COLOR));
        p.drawRect(left - 2, text_top - 2, m.horizontalAdvance(text) + 4, m.height() + 4);
    }
    p.setFont(font);
    p.setPen(to_qcolor(text_colour));
    p.drawText(left, text_top + m.ascent(), text);
    p.restore();
}

}  // namespace vl
