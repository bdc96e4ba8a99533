/*
 * Turns rows of depth, time and pump data into lag depths in stages, each stage handing a vector
 * to the next. The held depth comes first, since section limits, both walk-backs and the smoothing
 * work from it. Vectors of one run are parallel: index i means the same row in each of them. The
 * passes that hold a depth or find sections run from the highest index down, so they meet the rows
 * in drilling order. Many tests are written as !(x > 0.0), so that NaN takes the same path as
 * zero.
 */
#include "lag/VL_LagMath.h"

#include "core/link/VL_PacketStore.h"
#include "lag/VL_LagRules.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vl {

namespace {

/// Index of the first entry of [first, last) at or below `target`, for values that fall along the
/// range (older rows are earlier and have fewer strokes); `last` when none is.
template <class It, class Value>
It first_at_or_below(It first, It last, double target, Value value_of) {
    // The negated test makes a NaN value count as not yet reached, so the search moves on to later
    // entries.
    return std::partition_point(first, last, [&](const auto& entry) { return !(value_of(entry) <= target); });
}

}  // namespace

double lag_packet_interval(double packet_interval_sec) {
    // Infinity falls back too, so a caller can divide by the result.
    return std::isfinite(packet_interval_sec) && packet_interval_sec > 0.0 ? packet_interval_sec
                                                                           : LAG_FALLBACK_PACKET_INTERVAL_SEC;
}

double whole_strokes(double value) {
    return std::isfinite(value) ? std::floor(value) : 0.0;
}

double renumber_total_strokes(std::span<const double> total_spm_oldest_first, double packet_interval_sec,
                              std::span<double> totals_out, double running) {
    assert(totals_out.size() == total_spm_oldest_first.size());
    for (std::size_t k = 0; k < total_spm_oldest_first.size(); ++k) {
        // Only the stored total is rounded down; the running sum keeps its fraction. With 2.5
        // strokes per packet the rows get 0, 2, 5, 7, where rounding the sum itself would lose
        // half a stroke per row.
        totals_out[k] = std::floor(running);
        running += strokes_increment_from_spm(total_spm_oldest_first[k], packet_interval_sec);
    }
    return running;
}

std::vector<double> build_lag_drill_depths(std::span<const double> drill_depth, std::span<const double> bit_depth,
                                           std::span<const double> on_bottom_flag) {
    const std::size_t n = drill_depth.size();
    assert(bit_depth.size() == n && on_bottom_flag.size() == n);
    // Decided once for the whole set, because a single flagged row changes how every other row is
    // judged.
    const bool has_flags = database_has_on_bottom_flags(on_bottom_flag);
    std::vector<double> held(n);
    double last_good = 0.0;
    // Runs from the oldest row to the newest. With 5000 ft held, an off-bottom row at 4900 keeps
    // 5000, while one at 4700 is below 4800 and becomes the new held depth.
    for (std::size_t i = n; i-- > 0;) {
        const double raw = std::isnan(drill_depth[i]) ? 0.0 : drill_depth[i];
        // A pull-back is taken whatever the flags say; otherwise only a depth on bottom.
        const bool pull_back = last_good > 0.0 && raw > 0.0 && raw < last_good - LAG_SECTION_PULLBACK_FT;
        if (pull_back ||
            (raw > 0.0 && !row_is_off_bottom(on_bottom_flag[i], drill_depth[i], bit_depth[i], has_flags))) {
            last_good = raw;
        }
        // Until a first good depth is found the row's own reading passes through, so the oldest
        // rows can hold an off-bottom depth, zero or a negative value.
        held[i] = last_good > 0.0 ? last_good : raw;
    }
    return held;
}

std::vector<std::uint32_t> build_section_limits_newest_first(std::span<const double> held) {
    const std::size_t n = held.size();
    std::vector<std::uint32_t> limits(n);
    double last_positive = 0.0;
    // The empty case is kept apart because n - 1 would wrap around in an unsigned type.
    std::size_t start = n == 0 ? 0 : n - 1;
    for (std::size_t i = n; i-- > 0;) {
        // Compares with the last positive depth, not with the deepest so far: 5000, 4850, 4700
        // stays one section, since each step is only 150 ft. Zero depths neither start a section
        // nor replace the value compared with.
        if (held[i] > 0.0 && held[i] < last_positive - LAG_SECTION_PULLBACK_FT) {
            start = i;
        }
        limits[i] = static_cast<std::uint32_t>(start);
        if (held[i] > 0.0) {
            last_positive = held[i];
        }
    }
    return limits;
}

std::optional<std::size_t> section_start_ptr_newest_first(std::span<const double> held) {
    if (held.size() < 2) {
        return std::nullopt;
    }
    std::optional<double> running_max;
    for (std::size_t i = held.size(); i-- > 0;) {
        if (!(held[i] > 0.0)) {
            continue;
        }
        // Compares with the deepest depth so far, so slow drops add up: 5000, 4850, 4700 gives the
        // row at 4700, although build_section_limits_newest_first sees no new section there.
        if (running_max && held[i] < *running_max - LAG_SECTION_PULLBACK_FT) {
            return i;
        }
        running_max = std::max(running_max.value_or(held[i]), held[i]);
    }
    return std::nullopt;
}

void fill_row_seconds(std::span<double> seconds, double packet_interval_sec) {
    if (seconds.empty()) {
        return;
    }
    double reference = seconds[0];
    if (std::isnan(reference)) {
        // The index is clamped, so a set of fewer than eleven rows uses its oldest row.
        reference = seconds[std::min(LAG_REFERENCE_TIME_FALLBACK_INDEX, seconds.size() - 1)];
    }
    if (std::isnan(reference)) {
        return;
    }
    // Times that are present stay as they are. With a reference of 36000 s and 6 s packets, an
    // undated row at index 5 gets 35970.
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        if (std::isnan(seconds[i])) {
            seconds[i] = reference - static_cast<double>(i) * packet_interval_sec;
        }
    }
}

LagDepths compute_lag_depths(std::span<const double> held, std::span<const std::uint32_t> section_limits,
                             std::span<const double> total_strokes, std::span<const double> seconds,
                             const LagCalibration& calibration) {
    const std::size_t n = held.size();
    assert(section_limits.size() == n && total_strokes.size() == n && seconds.size() == n);
    LagDepths out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    // Without a usable rate both vectors go back filled with zeros, at full length.
    if (!(calibration.ft_per_min > 0.0)) {
        return out;
    }
    const bool strokes_mirror = calibration.mirror || !(calibration.ft_per_stroke > 0.0);

    // The time index: the rows that have a time, in index order. Sections are runs of adjacent
    // indexes, so a section's part of the index is one slice of it.
    std::vector<std::uint32_t> dated;
    dated.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isnan(seconds[i])) {
            dated.push_back(static_cast<std::uint32_t>(i));
        }
    }

    for (std::size_t p = 0; p < n; ++p) {
        const double depth = held[p];
        if (!(depth > 0.0)) {
            continue;
        }
        const std::size_t limit = section_limits[p];
        const double bottoms_up_min = depth / calibration.ft_per_min;

        // The section's oldest row is the answer unless a nearer one is found, so a walk-back
        // longer than the section ends there and never reads a depth from before a pull-back.
        std::size_t time_row = limit;
        if (!std::isnan(seconds[p])) {
            // At 6000 ft and 100 ft per minute, bottoms-up takes 60 minutes, so the target lies
            // 3600 s before this row's time.
            const double target = seconds[p] - bottoms_up_min * 60.0;
            // The dated indexes ascend, so two binary searches cut out the part from p to limit,
            // both included. The hit is the newest row in it whose time is at or before the
            // target.
            const auto first = std::lower_bound(dated.begin(), dated.end(), static_cast<std::uint32_t>(p));
            const auto last = std::upper_bound(first, dated.end(), static_cast<std::uint32_t>(limit));
            const auto hit = first_at_or_below(first, last, target, [&](std::uint32_t i) { return seconds[i]; });
            if (hit != last) {
                time_row = *hit;
            }
        } else {
            const double back = std::floor(bottoms_up_min * 60.0 / calibration.packet_interval_sec);
            // Compared as a double before the cast, so an infinite or huge count never reaches the
            // integer conversion and the section's oldest row stands. For the same 60 minutes and
            // 6 s packets, 600 rows are stepped back.
            if (back < static_cast<double>(limit - p)) {
                time_row = p + static_cast<std::size_t>(back);
            }
        }
        out.tbl[p] = held[time_row];

        if (strokes_mirror) {
            out.sbl[p] = out.tbl[p];
            continue;
        }
        // Strokes are counted from the section's oldest row, and totals below that row's count as
        // 0.
        const double base = whole_strokes(total_strokes[limit]);
        const auto relative = [&](std::size_t i) { return std::max(0.0, whole_strokes(total_strokes[i]) - base); };
        // With 5000 strokes since the section began, 6000 ft at 2 ft per stroke needs 3000, so the
        // row sought is the newest with at most 2000.
        const double target = std::floor(relative(p) - depth / calibration.ft_per_stroke);
        // The rows p..limit, searched by position.
        std::size_t lo = p;
        std::size_t hi = limit + 1;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (relative(mid) <= target) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        // When the section has pumped too few strokes the target is negative and no row matches;
        // lo then ends at limit + 1, and the oldest row is used instead.
        out.sbl[p] = held[lo <= limit ? lo : limit];
    }
    return out;
}

void enforce_lag_smoothness(std::span<const double> held, std::span<double> tbl, std::span<double> sbl) {
    const std::size_t n = held.size();
    assert(tbl.size() == n && sbl.size() == n);
    for (std::size_t i = 1; i < n; ++i) {
        if (!(held[i - 1] > 0.0) || !(held[i] > 0.0)) {
            continue;
        }
        const double advance = held[i - 1] - held[i];
        if (advance < -50.0) {
            continue;
        }
        for (const std::span<double> lag : {tbl, sbl}) {
            const double older = lag[i];
            if (!(older > 0.0)) {
                continue;
            }
            const double change = lag[i - 1] - older;
            // Tested first, so that on a hole that moved by 0.05 ft or less a large jump goes back
            // to the older lag exactly, not to the lag plus the tiny advance.
            if (std::fabs(advance) <= 0.05 && std::fabs(change) > 5.0) {
                lag[i - 1] = older;
            } else if (advance > 0.0 && (change > advance + 0.5 || change < 0.0)) {
                lag[i - 1] = older + advance;
            }
        }
    }
}

std::int64_t walkback_buffer_packets(double max_drill_depth, double ft_per_min, double packet_interval_sec) {
    if (!(max_drill_depth > 0.0) || !(ft_per_min > 0.0)) {
        return LAG_WALKBACK_BUFFER_PACKETS;
    }
    // 20000 ft at 50 ft per minute is 400 minutes, or 4000 packets of 6 s, giving 4200 with the
    // extra rows. 10000 ft at 100 ft per minute gives only 1200, so the minimum of 2000 applies.
    const double packets = std::floor(max_drill_depth / ft_per_min * 60.0 / packet_interval_sec);
    // Keeps the cast below within the integer's range; infinity and NaN fail the test as well.
    if (!(packets < 1e15)) {
        return LAG_WALKBACK_BUFFER_PACKETS;
    }
    return std::max(LAG_WALKBACK_BUFFER_PACKETS, static_cast<std::int64_t>(packets) + LAG_WALKBACK_EXTRA_PACKETS);
}

std::size_t partial_rows_to_write(std::size_t rows, std::optional<std::size_t> section_start) {
    std::size_t count = std::min(rows, static_cast<std::size_t>(LAG_PARTIAL_UPDATE_LIMIT));
    if (section_start) {
        // The added one turns an index into a count, so the pull-back row itself is rewritten: a
        // start at index 12 gives 13 rows.
        count = std::min(count, *section_start + 1);
    }
    return count;
}

}  // namespace vl
