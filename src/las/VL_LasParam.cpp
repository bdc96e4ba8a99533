/*
 * Gathers what the user chose for a LAS export into one `LasExportOptions` value and keeps the
 * text of the AutoLog box. The options start from defaults, are overwritten from the setting banks
 * and then answer questions about curves and the delimiter. `AutoLogText` hands out its methods as
 * hooks, through which its text is cleared, extended or rewritten.
 */
#include "las/VL_LasParam.h"

#include "las/VL_LasFiles.h"
#include "las/VL_LasInfo.h"

#include "core/runtime/VL_G.h"

namespace vl {

LasExportOptions::LasExportOptions() {
    // Gives options built without banks usable record texts; `las_export_options_from_banks`
    // replaces them.
    for (int letter = 0; letter < LAS_WITS_RECORD_COUNT; ++letter) {
        wits_codes[static_cast<std::size_t>(letter)] = std::string(G_WITS_RECORD_AF_DEFAULTS[letter].code);
        wits_labels[static_cast<std::size_t>(letter)] = std::string(G_WITS_RECORD_AF_DEFAULTS[letter].label);
    }
}

bool LasExportOptions::curve_on(const LasCurve& curve) const {
    // The date and time switch lives in its own field, so it is tested before the slot is used as
    // an index. Only the value 1 counts as on.
    if (curve.switch_slot == LAS_SWITCH_DATE_TIME) {
        return date_time == 1;
    }
    return las[static_cast<std::size_t>(curve.switch_slot)] == 1;
}

std::string_view LasExportOptions::delimiter_text() const {
    switch (delimiter) {
        case 2:
            return ",";
        case 3:
            return " ";
        // Any value other than 2 or 3 means a tab.
        default:
            return "\t";
    }
}

LasExportOptions las_export_options_from_banks(std::span<const int> general, std::span<const int> las,
                                               std::string start_text, std::string end_text) {
    LasExportOptions options;
    // A bank too short for an index leaves the default in place; a negative index turns into a
    // huge unsigned one and does the same.
    const auto slot = [&](int index, int fallback) {
        return static_cast<std::size_t>(index) < general.size() ? general[static_cast<std::size_t>(index)] : fallback;
    };
    options.header = slot(GC_LAS_HEADER, options.header);
    options.date_time = slot(GC_LAS_DATE_TIME, options.date_time);
    options.gas_ppm = slot(GC_LAS_GAS_PPM, options.gas_ppm);
    options.rop_unit = slot(GC_LAS_ROP_UNIT, options.rop_unit);
    options.c_unit = slot(GC_LAS_C_UNIT, options.c_unit);
    options.delimiter = slot(GC_LAS_DELIMITER, options.delimiter);
    options.range_on = slot(GC_LAS_RANGE, options.range_on);
    for (std::size_t i = 0; i < las.size() && i < options.las.size(); ++i) {
        // Slots that hold text are stored as 0, so their bank number never acts as a switch.
        options.las[i] = is_las_text_slot(static_cast<int>(i)) ? 0 : las[i];
    }
    // Must follow the loop, which would otherwise put the raw bank values back over the normalised
    // depth mode and the helium switch held at 0.
    options.las[LAS_SLOT_DEPTH_MODE] = normalize_las_depth_mode(options.las[LAS_SLOT_DEPTH_MODE]);
    options.las[LAS_SLOT_HELIUM] = 0;
    options.start_text = std::move(start_text);
    options.end_text = std::move(end_text);
    for (int letter = 0; letter < LAS_WITS_RECORD_COUNT; ++letter) {
        const char name = static_cast<char>('A' + letter);
        options.wits_codes[static_cast<std::size_t>(letter)] = record_entry1_text(name);
        options.wits_labels[static_cast<std::size_t>(letter)] = record_entry2_text(name);
    }
    options.file_name = G_LASFilename.get();
    return options;
}

void AutoLogText::clear() {
    text.clear();
    mark_ = std::string::npos;
}

void AutoLogText::append(const std::string& more) {
    // Leaves `mark_` alone, so text added while a progress line is open is cut by the next
    // `progress` call.
    text += more;
}

void AutoLogText::progress(const std::string& line, bool final) {
    // Opens a new progress line at the end of the text. The second test covers text that has
    // become shorter than the mark, where `resize` would pad with null characters.
    if (mark_ == std::string::npos || mark_ > text.size()) {
        mark_ = text.size();
    }
    // Cuts the previous state of the line: after "A\n" the mark is 2, so "10%" followed by "20%"
    // leaves "A\n20%".
    text.resize(mark_);
    text += line;
    if (final) {
        text += '\n';
        mark_ = std::string::npos;
    }
}

// The hooks capture `this`, so the object must outlive them and stay at its address.
LasBoxHooks AutoLogText::hooks() {
    LasBoxHooks h;
    h.clear = [this] { clear(); };
    h.append = [this](const std::string& more) { append(more); };
    h.progress = [this](const std::string& line, bool final) { progress(line, final); };
    return h;
}

}  // namespace vl
