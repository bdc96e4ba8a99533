/*
 * Turns one edited calibration value into the others that depend on it, returning a change set and
 * touching no globals. The edited entry, or else the focused one, is the source; the time rules
 * run first, then the stroke rules when there is a stroke source, and the two groups share just
 * the hole depth. Without a usable source the stored rates drive the bottoms-up values. Each
 * derived value is rounded before it is stored and shown, so later steps compute from the rounded
 * rate.
 */
#include "lag/VL_LagCalibration.h"

#include "core/runtime/VL_Numbers.h"

#include <cmath>

namespace vl {

namespace {

double round1(double v) {
    return round_to_decimals(v, 1);
}

double round3(double v) {
    return round_to_decimals(v, 3);
}

const std::string& text_of(const LagCalibrationInput& in, LagEntry e) {
    return in.texts[static_cast<std::size_t>(e)];
}

bool is_time_entry(LagEntry e) {
    return e == LagEntry::BottomsUpMin || e == LagEntry::FtPerMin;
}

void apply_time_rules(const LagCalibrationInput& in, std::optional<LagEntry> source, LagCalibrationChange& out) {
    if (source == LagEntry::BottomsUpMin) {
        // Text that does not give a positive number changes nothing, so a half-typed entry leaves
        // the last values standing. The source entry's own text is not rewritten. With a 10000 ft
        // hole, 60 minutes gives 166.7 ft/min.
        const auto minutes = lag_entry_value(text_of(in, LagEntry::BottomsUpMin));
        if (minutes && *minutes > 0) {
            out.bottoms_up_minutes = round1(*minutes);
            out.ft_per_min = round1(in.hole / *minutes);
            out.text(LagEntry::FtPerMin) = lag_entry_text(*out.ft_per_min);
        }
        return;
    }
    if (source == LagEntry::FtPerMin) {
        const auto rate = lag_entry_value(text_of(in, LagEntry::FtPerMin));
        if (rate && *rate > 0) {
            out.ft_per_min = round1(*rate);
            out.bottoms_up_minutes = round1(in.hole / *rate);
            out.text(LagEntry::BottomsUpMin) = lag_entry_text(*out.bottoms_up_minutes);
        }
        return;
    }
    // A time entry can be focused here only when a stroke entry was the edited one; otherwise the
    // focused entry would itself be the source.
    if (in.focused && is_time_entry(*in.focused)) {
        return;  // being typed into: taken up when it is left
    }
    if (in.ft_per_min > 0) {
        out.bottoms_up_minutes = round1(in.hole / in.ft_per_min);
        out.text(LagEntry::BottomsUpMin) = lag_entry_text(*out.bottoms_up_minutes);
    }
}

void apply_stroke_rules(const LagCalibrationInput& in, std::optional<LagEntry> source, LagCalibrationChange& out) {
    double rate = in.ft_per_stroke;
    // Updates the local rate as well, so whatever is derived afterwards uses the value rounded to
    // 0.001. A tiny rate can round to 0 (1 ft over 5000 strokes is 0.0002), which is why callers
    // test it again before dividing.
    const auto commit = [&](double new_rate) {
        rate = round3(new_rate);
        out.ft_per_stroke = rate;
        out.text(LagEntry::FtPerStroke) = lag_entry_text(rate);
    };
    const auto sbl_minutes_from = [&](double r) {
        if (!in.sync_on && in.spm > 0) {
            out.sbl_bottoms_up_min = round1(in.hole / (in.spm * r));
            out.text(LagEntry::SblBottomsUpMin) = lag_entry_text(*out.sbl_bottoms_up_min);
        }
    };
    // For a 10000 ft hole at 2.353 ft/stroke this gives 4249.9 strokes, and at 100 strokes per
    // minute 42.5 minutes.
    const auto follow_rate = [&] {
        if (rate > 0) {
            out.bottoms_up_strokes = round1(in.hole / rate);
            out.text(LagEntry::BottomsUpStrokes) = lag_entry_text(*out.bottoms_up_strokes);
            sbl_minutes_from(rate);
        }
    };

    // Without an edited entry, a focused stroke-section minutes entry counts only while shown.
    if (source == LagEntry::SblBottomsUpMin && (in.source || !in.sync_on)) {
        const auto minutes = lag_entry_value(text_of(in, LagEntry::SblBottomsUpMin));
        if (minutes && *minutes > 0 && in.spm > 0) {
            out.sbl_bottoms_up_min = round1(*minutes);
            // Minutes times pump rate is the stroke count. The strokes shown come from the rounded
            // rate and can differ slightly: 10000 ft, 60 minutes and 110 strokes per minute give
            // 1.515 ft/stroke and 6600.7 strokes, not 6600.
            commit(in.hole / (*minutes * in.spm));
            if (rate > 0) {
                out.bottoms_up_strokes = round1(in.hole / rate);
                out.text(LagEntry::BottomsUpStrokes) = lag_entry_text(*out.bottoms_up_strokes);
            }
        }
        return;
    }
    if (source == LagEntry::BottomsUpStrokes) {
        const auto strokes = lag_entry_value(text_of(in, LagEntry::BottomsUpStrokes));
        if (strokes && *strokes > 0) {
            out.bottoms_up_strokes = round1(*strokes);
            commit(in.hole / *strokes);
            if (rate > 0) {
                sbl_minutes_from(rate);
            }
        }
        return;
    }
    if (source == LagEntry::FtPerStroke) {
        const auto typed = lag_entry_value(text_of(in, LagEntry::FtPerStroke));
        if (typed && *typed > 0) {
            commit(*typed);
            follow_rate();
        }
        return;
    }
    // Reached with a stroke entry focused when a time entry was the edited one, or when the focus
    // is in the minutes entry while `sync_on` is set. Nothing is derived then, so the text being
    // typed is not overwritten.
    if (in.focused && !is_time_entry(*in.focused)) {
        return;
    }
    follow_rate();
}

}  // namespace

std::string lag_entry_text(double value) {
    return format_number(value);
}

std::optional<double> lag_entry_value(const std::string& text) {
    return parse_finite(trim(text));
}

LagCalibrationChange derive_lag_calibration(const LagCalibrationInput& in) {
    LagCalibrationChange out;
    // Written as a negation so that a hole depth that is not a number is turned away as well.
    if (!(in.hole > 0)) {
        return out;
    }
    // The periodic refresh takes up a value being typed: the focused entry stands in as the source.
    const std::optional<LagEntry> source = in.source ? in.source : in.focused;
    apply_time_rules(in, source, out);
    if (in.stroke_source) {
        apply_stroke_rules(in, source, out);
    }
    return out;
}

LagCalibrationChange bottoms_up_commit(std::optional<double> minutes, std::optional<double> strokes, bool whole_numbers,
                                       double hole, double spm, bool sync_on) {
    LagCalibrationChange out;
    const auto shown = [whole_numbers](double v) { return whole_numbers ? format_shortest(v) : format_number(v); };
    // Unlike the entry rules, this stores the value unrounded, and stores it even when it is 0 or
    // there is no hole depth; just the rates need both to be positive.
    if (minutes && std::isfinite(*minutes)) {
        out.bottoms_up_minutes = *minutes;
        out.text(LagEntry::BottomsUpMin) = shown(*minutes);
        if (*minutes > 0 && hole > 0) {
            out.ft_per_min = round1(hole / *minutes);
            out.text(LagEntry::FtPerMin) = lag_entry_text(*out.ft_per_min);
        }
    }
    if (strokes && std::isfinite(*strokes)) {
        out.bottoms_up_strokes = *strokes;
        out.text(LagEntry::BottomsUpStrokes) = shown(*strokes);
        if (*strokes > 0 && hole > 0) {
            const double rate = round3(hole / *strokes);
            out.ft_per_stroke = rate;
            out.text(LagEntry::FtPerStroke) = lag_entry_text(rate);
            if (spm > 0 && !sync_on && rate > 0) {
                out.sbl_bottoms_up_min = round1(hole / (spm * rate));
                out.text(LagEntry::SblBottomsUpMin) = lag_entry_text(*out.sbl_bottoms_up_min);
            }
        }
    }
    return out;
}

}  // namespace vl
