/*
 * Paints the gas chart with its sliders and boxes into one QImage, and turns pointer events into
 * zoom, pan, trace choice and jumps through the data. compute_offered filters the model's fields,
 * layout builds the geometry and boxes from them, and saved ticks, colours and ranges are applied
 * on top, in that order. tick drives it: it feeds events to the widgets, reports jumps through two
 * callbacks, then draws. As layout makes new trace boxes, resize and apply_reloaded_data carry
 * their state across it with panel_state and rebuild_panel. The query methods map pixels back to
 * rows through view().
 */
#include "charts/gui/VL_GasChartEmbed.h"

#include "charts/VL_GasChart.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

double clamp_unit(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

bool is_left_press(const ChartPointerEvent& e) {
    return e.type == ChartPointerEvent::Type::Press && e.button == 1;
}

std::string one_decimal(double v) {
    return format_fixed(v, 1);
}

}  // namespace

GasChartEmbed::GasChartEmbed(std::filesystem::path path, DisplayLabel label, DataModel loaded, double rows_per_hour)
    : settings_path(std::move(path)),
      model(std::move(loaded)),
      jump_slider({}, true, "JumpSlider", 1.0),
      zoom_slider({}, true, "ZoomSlider", clamp_unit(G_GasChartZoom.get())),
      updown_slider({}, true, "UpDownSlider", 1.0),
      zoom_1_cb({}, std::string(INCH_PER_HOUR_BOX_LABELS[0]), true),
      zoom_2_cb({}, std::string(INCH_PER_HOUR_BOX_LABELS[1]), false),
      zoom_4_cb({}, std::string(INCH_PER_HOUR_BOX_LABELS[2]), false),
      display_label_(std::move(label)) {
    const ChartSettings file = parse_chart_settings_file(settings_path);
    const double* correction = file.options.find(INCHES_PER_HOUR_OPTION);
    // A correction from the file is held to the limits, so 12 becomes 10 and 0 becomes 0.5;
    // apply_inch_per_hour_zoom divides by it and relies on this.
    correction_ = std::clamp(correction ? *correction : INCHES_PER_HOUR_DISPLAY_CORRECTION,
                             INCHES_PER_HOUR_CORRECTION_MIN, INCHES_PER_HOUR_CORRECTION_MAX);
    font = gas_chart_font(GAS_CHART_LARGE_FONT_PX);
    small_font = gas_chart_font(GAS_CHART_SMALL_FONT_PX);
    checkbox_font = gas_chart_font(GAS_CHART_SMALL_FONT_PX);
    // These three depend on their order: layout sizes the panel by the number of offered fields
    // and creates the boxes, and only then are there boxes to take the saved ticks.
    compute_offered();
    layout();
    apply_trace_checkbox_states();
    // A rate that is not above 0 counts as unknown and is worked out from the model's own rows.
    rows_per_hour_avg = rows_per_hour > 0 ? rows_per_hour : rows_per_hour_average(model);
    // The file's colours in its order, then grey for the offered fields it does not name.
    field_colors_override = file.colors;
    std::vector<std::string> labels;
    labels.reserve(checkboxes.size());
    for (const auto& box : checkboxes) {
        labels.push_back(box.label);
    }
    adopt_saved_trace_settings(field_colors_override, field_range_settings, labels, file,
                               GAS_CHART_UNNAMED_TRACE_COLOR);
}

void GasChartEmbed::set_device_pixel_ratio(double ratio) {
    // A ratio below 1 or not finite counts as 1, and one above 4 is cut to 4.
    const double r = std::isfinite(ratio) && ratio >= 1.0 ? std::min(ratio, 4.0) : 1.0;
    if (r != dpr_) {
        dpr_ = r;
        // An empty image no longer has the size draw wants, so the next draw creates a new one
        // with the new ratio.
        surface_ = QImage();
    }
}

void GasChartEmbed::compute_offered() {
    const auto hidden = get_gas_chart_hidden_fields();
    offered_.clear();
    for (const auto& f : model.fields) {
        if (!hidden.contains(f)) {
            offered_.push_back(f);
        }
    }
}

void GasChartEmbed::layout() {
    // The three inch-per-hour boxes share the grid with the traces, so they count in both the
    // panel's width and the place of each box. resize has to use the same sum.
    const std::size_t items = offered_.size() + 3;
    panel_width_ = gas_chart_panel_width(items, height);
    output_rect = {JUMP_SLIDER_BLOCK_WIDTH, 0,
                   std::max(MIN_OUTPUT_WIDTH, width - panel_width_ - JUMP_SLIDER_BLOCK_WIDTH), height};
    panel_rect = {output_rect.right(), 0, panel_width_, height};
    const int slider_height = std::max(40, height - 60);
    // The sliders are built anew to move them. Their values are passed on, but `dragging` starts
    // as false, so a drag in progress ends here.
    jump_slider =
        Slider({JUMP_SLIDER_LEFT_MARGIN, 30, JUMP_SLIDER_WIDTH, slider_height}, true, "JumpSlider", jump_slider.value);
    zoom_slider = Slider({panel_rect.left + 10, 30, 20, slider_height}, true, "ZoomSlider", zoom_slider.value);
    updown_slider =
        Slider({zoom_slider.rect.right() + 8, 30, 20, slider_height}, true, "UpDownSlider", updown_slider.value);
    checkbox_area_rect = {panel_rect.left + PANEL_CHECKBOX_LEFT_INSET, 0,
                          std::max(120, panel_width_ - PANEL_CHECKBOX_LEFT_INSET), height};
    // These boxes come with their built-in ticks; the caller has to put the operator's ticks back.
    checkboxes = build_checkboxes(offered_, checkbox_area_rect, 3);
    Checkbox* inch[3] = {&zoom_1_cb, &zoom_2_cb, &zoom_4_cb};
    for (std::size_t i = 0; i < 3; ++i) {
        // The inch boxes take the places right after the traces: with 10 traces they get indices
        // 10, 11 and 12 of 13.
        inch[i]->rect = checkbox_rect_for_grid_index(checkbox_area_rect, checkboxes.size() + i, items);
    }
    surface_ = QImage();
}

GasChartEmbed::PanelState GasChartEmbed::panel_state() const {
    PanelState s;
    for (const auto& box : checkboxes) {
        s.traces.emplace_back(box.label, box.checked);
    }
    s.inch_boxes = {zoom_1_cb.checked, zoom_2_cb.checked, zoom_4_cb.checked};
    s.zoom = zoom_slider.value;
    s.pan = updown_slider.value;
    return s;
}

// Lays the panel out again and puts `state` back. The state must have been taken before, since
// layout replaces the boxes. Ticks are matched by label, not by position, so the set of fields may
// have changed in between; a field without an entry keeps the tick build_checkboxes gave it.
void GasChartEmbed::rebuild_panel(const PanelState& state) {
    layout();
    for (auto& box : checkboxes) {
        for (const auto& [label, checked] : state.traces) {
            if (label == box.label) {
                box.checked = checked;
            }
        }
    }
    zoom_1_cb.checked = state.inch_boxes[0];
    zoom_2_cb.checked = state.inch_boxes[1];
    zoom_4_cb.checked = state.inch_boxes[2];
    zoom_slider.value = clamp_unit(state.zoom);
    updown_slider.value = clamp_unit(state.pan);
}

void GasChartEmbed::apply_trace_checkbox_states() {
    const NamedTable<bool> states = load_checkbox_settings(settings_path);
    zoom_1_cb.checked = saved_inch_box_state(zoom_1_cb.label, states);
    zoom_2_cb.checked = saved_inch_box_state(zoom_2_cb.label, states);
    zoom_4_cb.checked = saved_inch_box_state(zoom_4_cb.label, states);
    for (auto& box : checkboxes) {
        // No value means that the saved settings say nothing about this field, and the box keeps
        // its present tick.
        if (const auto state = saved_trace_checkbox_state(box.label, states)) {
            box.checked = *state;
        }
    }
}

void GasChartEmbed::apply_startup_view() {
    zoom_slider.value = clamp_unit(G_GasChartZoom.get());
    updown_slider.value = 1.0;
    zoom_1_cb.checked = zoom_2_cb.checked = zoom_4_cb.checked = false;
}

void GasChartEmbed::sync_jump_slider_state(std::int64_t oldest, std::int64_t newest, std::int64_t window_end) {
    jump_db_min_pkt_key = oldest;
    jump_db_max_pkt_key = newest;
    jump_window_end_pkt_key = window_end;
    // The slider is placed from the same oldest and newest keys that end_pkt_key_from_jump_slider
    // later uses to turn its value back into a key, so the three keys must be updated together.
    jump_slider.value = window_end_pkt_key_to_jump_slider_value(window_end, oldest, newest);
}

std::int64_t GasChartEmbed::end_pkt_key_from_jump_slider() const {
    return jump_slider_value_to_window_end_pkt_key(jump_slider.value, jump_db_min_pkt_key, jump_db_max_pkt_key);
}

void GasChartEmbed::set_jump_preview(std::string depth, std::string datetime) {
    preview_depth_ = std::move(depth);
    preview_datetime_ = std::move(datetime);
}

void GasChartEmbed::clear_jump_preview() {
    preview_depth_.clear();
    preview_datetime_.clear();
    // Forgetting the key makes the next drag report its first position, even if it equals the last
    // one previewed.
    last_preview_key_.reset();
}

void GasChartEmbed::tick(const std::vector<ChartPointerEvent>& events, bool draw_frame) {
    const bool was_dragging = jump_slider.dragging;
    bool jump_pressed = false;
    for (const auto& e : events) {
        if (e.type == ChartPointerEvent::Type::Motion) {
            // Only a motion event changes the hover line; moving out of the chart area removes it.
            hover_y_ = output_rect.contains(e.x, e.y) ? std::optional(e.y) : std::nullopt;
        }
        // The states before the event show which box has just gone from unticked to ticked. That
        // box clears the other two and sets the zoom; unticking a box leaves the zoom as it is.
        const bool before[3] = {zoom_1_cb.checked, zoom_2_cb.checked, zoom_4_cb.checked};
        zoom_1_cb.handle_event(e);
        zoom_2_cb.handle_event(e);
        zoom_4_cb.handle_event(e);
        if (!before[0] && zoom_1_cb.checked) {
            zoom_2_cb.checked = zoom_4_cb.checked = false;
            apply_inch_per_hour_zoom(1);
        } else if (!before[1] && zoom_2_cb.checked) {
            zoom_1_cb.checked = zoom_4_cb.checked = false;
            apply_inch_per_hour_zoom(2);
        } else if (!before[2] && zoom_4_cb.checked) {
            zoom_1_cb.checked = zoom_2_cb.checked = false;
            apply_inch_per_hour_zoom(4);
        }
        // Read after the inch boxes have acted. Taken earlier, the zoom they set would look like a
        // move of the slider, and the box just ticked would be cleared again below.
        const double zoom_before = zoom_slider.value;
        jump_slider.handle_event(e);
        if (is_left_press(e) && jump_slider.dragging) {
            // Remembers a press whose release comes in the same batch of events. `dragging` is
            // then false both before and after the loop, and the jump would otherwise go
            // unnoticed.
            jump_pressed = true;
        }
        zoom_slider.handle_event(e);
        if (zoom_slider.value != zoom_before) {
            G_GasChartZoom.set(clamp_unit(zoom_slider.value));
            zoom_1_cb.checked = zoom_2_cb.checked = zoom_4_cb.checked = false;
        }
        updown_slider.handle_event(e);
        for (auto& box : checkboxes) {
            box.handle_event(e);
        }
    }
    if (jump_slider.dragging) {
        const std::int64_t key = end_pkt_key_from_jump_slider();
        // The preview callback runs only when the key changes, so holding the slider still, or
        // moving it within the span of one key, does not repeat it.
        if (!last_preview_key_ || *last_preview_key_ != key) {
            last_preview_key_ = key;
            if (on_jump_preview) {
                on_jump_preview(key);
            }
        }
    } else if (was_dragging || jump_pressed) {
        // The drag has ended in this tick: the preview is cleared first, then the final key is
        // reported once.
        const std::int64_t key = end_pkt_key_from_jump_slider();
        clear_jump_preview();
        if (on_jump_commit) {
            on_jump_commit(key);
        }
    }
    if (draw_frame) {
        draw();
    }
}

// Keeps at least one depth trace ticked when the chart offers one. If a depth box is ticked
// already nothing changes; otherwise DrillDepth is preferred, then the first depth box in the
// panel. The tick is set on the box itself, so a later save stores it.
void GasChartEmbed::ensure_depth_ticked() {
    Checkbox* first_depth = nullptr;
    Checkbox* drill = nullptr;
    for (auto& box : checkboxes) {
        if (!is_depth_field(box.label)) {
            continue;
        }
        if (box.checked) {
            return;
        }
        first_depth = first_depth ? first_depth : &box;
        drill = box.label == "DrillDepth" ? &box : drill;
    }
    if (Checkbox* pick = drill ? drill : first_depth) {
        pick->checked = true;
    }
}

std::vector<std::string> GasChartEmbed::ticked_fields() const {
    std::vector<std::string> out;
    for (const auto& box : checkboxes) {
        if (box.checked) {
            out.push_back(box.label);
        }
    }
    return out;
}

std::string GasChartEmbed::display_label(std::string_view field) const {
    if (display_label_) {
        std::string answer = display_label_(field);
        // An empty answer from the host means that it has no label of its own, and the built-in
        // one is used.
        if (!answer.empty()) {
            return answer;
        }
    }
    return gas_chart_display_label(field);
}

void GasChartEmbed::draw() {
    // The image is sized in device pixels, rounded up: a width of 1001 at a ratio of 1.5 needs
    // 1502. Painting below still uses logical coordinates, because the image carries the ratio.
    const QSize pixels(static_cast<int>(std::ceil(width * dpr_)), static_cast<int>(std::ceil(height * dpr_)));
    if (surface_.size() != pixels) {
        surface_ = QImage(pixels, QImage::Format_RGB32);
        surface_.setDevicePixelRatio(dpr_);
    }
    ++frames_drawn_;
    QPainter p(&surface_);
    p.fillRect(0, 0, width, height, to_qcolor(SCREEN_BG_COLOR));
    draw_slider(p, jump_slider, font);

    // Has to come before ticked_fields is read below, so that a depth box ticked here is already
    // part of this frame.
    ensure_depth_ticked();
    std::optional<int> limit;
    // After a reload a few frames are drawn with a row limit; each drawn frame uses one up, and
    // then the limit is gone.
    if (light_frames_ > 0) {
        limit = LIGHT_FRAME_ROW_LIMIT;
        --light_frames_;
    }
    draw_output_window(p, model, output_rect, zoom_slider.value, updown_slider.value, ticked_fields(), small_font,
                       &field_colors_override, &field_range_settings, limit);

    if (hover_y_) {
        p.setPen(QPen(to_qcolor(CHART_MOUSE_LINE_COLOR), 1));
        p.drawLine(output_rect.left, *hover_y_, output_rect.right() - 1, *hover_y_);
    }
    if (jump_slider.dragging && (!preview_depth_.empty() || !preview_datetime_.empty())) {
        draw_jump_banner(p);
    }

    p.fillRect(panel_rect.left, panel_rect.top, panel_rect.width, panel_rect.height, to_qcolor(PANEL_BG_COLOR));
    draw_slider(p, zoom_slider, font);
    draw_slider(p, updown_slider, font);
    p.setPen(QPen(to_qcolor(CHECKBOX_AREA_OUTLINE_COLOR), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(checkbox_area_rect.left, checkbox_area_rect.top, checkbox_area_rect.width - 1,
               checkbox_area_rect.height - 1);
    for (const auto& box : checkboxes) {
        const Rgb* colour = field_colors_override.find(box.label);
        draw_checkbox(p, box, checkbox_font, colour ? std::optional(*colour) : std::nullopt, display_label(box.label));
    }
    for (const Checkbox* box : {&zoom_1_cb, &zoom_2_cb, &zoom_4_cb}) {
        draw_checkbox(p, *box, checkbox_font, std::nullopt);
    }
}

void GasChartEmbed::draw_jump_banner(QPainter& p) {
    std::string text = "Jump to";
    if (!preview_depth_.empty()) {
        text += fmt::format("  Hole Depth {} ft", preview_depth_);
    }
    if (!preview_datetime_.empty()) {
        text += "  " + preview_datetime_;
    }
    const QString qtext = QString::fromStdString(text);
    const QFontMetrics m(small_font);
    const int left = output_rect.left + 50;
    const int top = output_rect.top + 6;
    const QRectF box(left - 8, top - 6, m.horizontalAdvance(qtext) + 16, m.height() + 12);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(to_qcolor(JUMP_BANNER_FILL_COLOR));
    p.setPen(QPen(to_qcolor(JUMP_BANNER_TEXT_COLOR), 1));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(small_font);
    p.drawText(left, top + m.ascent(), qtext);
    p.restore();
}

bool GasChartEmbed::resize(int w, int h) {
    const int new_height = std::max(MIN_SURFACE_HEIGHT, h);
    // The panel's width depends on the height, so the height is settled first, and the smallest
    // allowed width follows from the panel.
    const int new_panel = gas_chart_panel_width(offered_.size() + 3, new_height);
    const int new_width = std::max(new_panel + MIN_OUTPUT_WIDTH + JUMP_SLIDER_BLOCK_WIDTH, w);
    // Compares the sizes after the minimums are applied. A request that ends at the present size
    // keeps the surface and the boxes, and returns false.
    if (new_width == width && new_height == height && new_panel == panel_width_) {
        return false;
    }
    // Taken before rebuild_panel, whose layout call discards the boxes that hold the ticks.
    const PanelState state = panel_state();
    width = new_width;
    height = new_height;
    rebuild_panel(state);
    return true;
}

std::optional<std::string> GasChartEmbed::get_field_checkbox_at(int x, int y) const {
    for (const auto& box : checkboxes) {
        if (box.rect.contains(x, y)) {
            return box.label;
        }
    }
    return std::nullopt;
}

GasChartView GasChartEmbed::view() const {
    return gas_chart_view(zoom_slider.value, updown_slider.value, static_cast<long long>(model.row_count()));
}

std::optional<std::size_t> GasChartEmbed::row_at(int y) const {
    const auto n = static_cast<long long>(model.row_count());
    if (n == 0) {
        return std::nullopt;
    }
    const GasChartView v = view();
    const double row_height = static_cast<double>(output_rect.height) / static_cast<double>(std::max(1LL, v.visible));
    // With 100 visible rows on 500 pixels a row is 5 pixels high, so 27 pixels below the top falls
    // in row first + 5. The clamp gives the last row for a point below the end of the data.
    const long long row = v.first + static_cast<long long>((y - output_rect.top) / row_height);
    return static_cast<std::size_t>(std::clamp(row, 0LL, n - 1));
}

GasChartReadout GasChartEmbed::get_depth_at_position(int x, int y) const {
    GasChartReadout out;
    if (!output_rect.contains(x, y)) {
        return out;
    }
    const auto row = row_at(y);
    if (!row) {
        return out;
    }
    if (*row < model.times.size() && model.times[*row]) {
        out.datetime = format_iso(*model.times[*row]);
    }
    // The first field in this order with a finite value supplies the depth, and its name is
    // returned with it so that the caller can tell which one it was.
    for (std::string_view f : {"DrillDepth", "TimeLagDepth", "StrokeLagDepth", "BitDepth"}) {
        if (const auto v = model.value(*row, f); v && std::isfinite(*v)) {
            out.depth = one_decimal(*v);
            out.depth_field = std::string(f);
            break;
        }
    }
    if (const auto g = model.value(*row, "GasUnits"); g && std::isfinite(*g)) {
        out.gas_units = one_decimal(*g);
    }
    for (const auto& box : checkboxes) {
        // Depth and GasUnits have their own places in the readout, and flags are not listed; the
        // remaining ticked traces are.
        if (!box.checked || is_depth_field(box.label) || is_flag_field(box.label) || box.label == "GasUnits") {
            continue;
        }
        if (const auto v = model.value(*row, box.label); v && std::isfinite(*v)) {
            out.values.emplace_back(box.label, one_decimal(*v));
        }
    }
    return out;
}

// Finds the packet whose CG_Vout point was clicked. The row comes from y alone; the trace's x in
// that row is then worked out from the scale and compared with the click. There is no answer when
// the trace is unticked or has no column, when the row has no finite value, or when the click lies
// more than `tolerance` pixels to either side.
std::optional<std::int64_t> GasChartEmbed::pkt_key_at_cg_volts_trace_click(int x, int y, int tolerance) const {
    const auto cg =
        std::find_if(checkboxes.begin(), checkboxes.end(), [](const Checkbox& b) { return b.label == "CG_Vout"; });
    if (cg == checkboxes.end() || !cg->checked || !output_rect.contains(x, y) ||
        x < output_rect.left + TRACE_LEFT_MARGIN || model.row_count() == 0) {
        return std::nullopt;
    }
    const std::vector<double>* column = model.column("CG_Vout");
    if (column == nullptr) {
        return std::nullopt;
    }
    const GasChartView v = view();
    // Lowest and highest finite value among the rows in view; rows scrolled out of view do not
    // count. It stays empty when none is finite.
    std::optional<std::pair<double, double>> data;
    for (long long r = v.first; r < v.first + v.visible && r < static_cast<long long>(column->size()); ++r) {
        const double value = (*column)[static_cast<std::size_t>(r)];
        if (std::isfinite(value)) {
            data =
                data ? std::pair{std::min(data->first, value), std::max(data->second, value)} : std::pair{value, value};
        }
    }
    const auto range = effective_trace_range(field_range_settings.find("CG_Vout"), data);
    const auto row = row_at(y);
    if (!range || !row) {
        return std::nullopt;
    }
    const double value = (*column)[*row];
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double place = trace_place(value, range->first, range->second);
    // Measured from the left edge of the output area, which is why that edge is subtracted from x
    // before the two are compared.
    const int trace_x = TRACE_LEFT_MARGIN + static_cast<int>(place * (output_rect.width - TRACE_LEFT_MARGIN - 1));
    if (std::abs((x - output_rect.left) - trace_x) > tolerance || *row >= model.pkt_keys.size()) {
        return std::nullopt;
    }
    return model.pkt_keys[*row];
}

void GasChartEmbed::set_field_color(const std::string& name, Rgb color) {
    field_colors_override.put(name, color);
}

void GasChartEmbed::set_field_range(const std::string& name, bool automatic, double min, double max) {
    field_range_settings.put(name, TraceRange{automatic, min, max});
}

bool GasChartEmbed::save_settings() const {
    // Unticked boxes are stored too, as false, so that the saved file can tell "off" from "not
    // known".
    NamedTable<bool> states;
    for (const auto& box : checkboxes) {
        states.put(box.label, box.checked);
    }
    for (const Checkbox* box : {&zoom_1_cb, &zoom_2_cb, &zoom_4_cb}) {
        states.put(box->label, box->checked);
    }
    return save_chart_settings(field_colors_override, field_range_settings, states, settings_path, correction_);
}

void GasChartEmbed::scroll_updown_slider(double delta) {
    updown_slider.value = clamp_unit(updown_slider.value + delta);
}

void GasChartEmbed::scroll_zoom_slider(double delta) {
    zoom_slider.value = clamp_unit(zoom_slider.value + delta);
    // Does the same as a drag of the zoom slider in tick: the zoom is shared through
    // G_GasChartZoom, and the inch boxes are cleared because the scale no longer comes from them.
    G_GasChartZoom.set(zoom_slider.value);
    zoom_1_cb.checked = zoom_2_cb.checked = zoom_4_cb.checked = false;
}

// Swaps in new data. The panel is rebuilt only when the list of offered fields, order included,
// has changed; otherwise ticks and sliders stay untouched and just the rows are new. The rate is
// taken as given, and with 0 or less the inch boxes leave the zoom alone.
void GasChartEmbed::apply_reloaded_data(DataModel new_model, double rows_per_hour) {
    const std::vector<std::string> before = offered_;
    model = std::move(new_model);
    rows_per_hour_avg = rows_per_hour;
    compute_offered();
    if (offered_ != before) {
        // The boxes still belong to the old fields at this point, so their ticks can be carried
        // over to the fields that remain.
        const PanelState state = panel_state();
        rebuild_panel(state);
        apply_trace_checkbox_states();
        // A field this chart has not offered before takes the colour and scale the operator saved
        // for it (an empty job's chart offers no WITS fields, for one).
        adopt_saved_trace_settings(field_colors_override, field_range_settings, offered_,
                                   parse_chart_settings_file(settings_path), std::nullopt);
    }
    light_frames_ = LIGHT_FRAMES_AFTER_RELOAD;
}

void GasChartEmbed::apply_inch_per_hour_zoom(int inches) {
    const auto n = static_cast<long long>(model.row_count());
    // Without a rate there is no scale to compute. Requiring more rows than INCH_ZOOM_MIN_ROWS
    // also keeps the row count from falling below the lower bound of the clamp further down.
    if (rows_per_hour_avg <= 0 || n <= INCH_ZOOM_MIN_ROWS) {
        return;
    }
    // A correction of 2.5 gives each inch 1 / 2.5 of PIXELS_PER_INCH. More inches per hour mean
    // fewer rows on the same height: where one inch asks for 600 rows, four ask for 150, before
    // the clamp.
    const double pixels_per_hour = PIXELS_PER_INCH / correction_ * inches;
    const auto wanted = static_cast<long long>(height * rows_per_hour_avg / pixels_per_hour);
    const long long rows = std::clamp(wanted, INCH_ZOOM_MIN_ROWS, std::min<long long>(n, MAX_ROWS_VISIBLE));
    zoom_slider.value = zoom_value_for_visible_rows(rows, n);
}

GasChartShown GasChartEmbed::shown() const {
    GasChartShown out;
    const auto n = static_cast<long long>(model.row_count());
    if (n > 0) {
        const GasChartView v = view();
        // The view may reach past the data: with 100 rows, a first row of 90 and 20 visible, the
        // last row is 99.
        const long long last = std::min(n, v.first + v.visible) - 1;
        out.first_pkt_key = model.pkt_keys[static_cast<std::size_t>(v.first)];
        out.last_pkt_key = model.pkt_keys[static_cast<std::size_t>(last)];
        // Rows may lack a time, so the search goes inwards from each end of the view to the
        // nearest row that has one. If none has, both times stay empty.
        for (long long r = v.first; r <= last && !out.first_time; ++r) {
            out.first_time = model.times[static_cast<std::size_t>(r)];
        }
        for (long long r = last; r >= v.first && !out.last_time; --r) {
            out.last_time = model.times[static_cast<std::size_t>(r)];
        }
    }
    for (const auto& f : ticked_fields()) {
        out.trace_labels.push_back(display_label(f));
    }
    return out;
}

}  // namespace vl
