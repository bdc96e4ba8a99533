/*
 * Gathers the All Data tab's present state into one report content and passes it to the report
 * printer. Notes, live values and WITS text each have a fallback, so a missing widget, a missing
 * tab or a blank value still leaves a complete report.
 */
#include "reports/gui/VL_PrintAllData.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/VL_GuiAllData.h"
#include "ui/kit/VL_Bound.h"
#include "ui/kit/VL_GuiParam.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace vl {

ServiceReportContent collect_all_data_report_content() {
    ServiceReportContent content;
    for (int index = 0; index < ALL_DATA_CHECK_COUNT; ++index) {
        const bool ticked = G_AllDataCkBx.value(index) != 0;
        content.checklist_lines.push_back(QStringLiteral("%1  %2").arg(
            ticked ? QStringLiteral("[X]") : QStringLiteral("[ ]"), to_qstring(ALL_DATA_CHECK_LABELS[index])));
    }
    if (auto* notes = qobject_cast<QPlainTextEdit*>(get_entry_widget(ENTRY_OPERATOR_NOTES))) {
        content.notes = notes->toPlainText().trimmed();
    }
    // Notes are empty here both when the entry holds only blanks and when it does not exist or is
    // no plain text editor, since qobject_cast then gives null.
    if (content.notes.isEmpty()) {
        content.notes = to_qstring(G_OperatorNotes.get()).trimmed();
    }
    AllDataTab* tab = G_AllDataTab.data();
    if (tab != nullptr) {
        for (const LiveFieldSpec& spec : all_data_live_fields()) {
            const QLabel* value = tab->value_label(all_data_storage_key(spec));
            QString shown = value != nullptr ? value->text().trimmed() : QString();
            if (shown.isEmpty()) {
                shown = to_qstring(ALL_DATA_EMPTY_VALUE);
            }
            content.field_lines.push_back(QStringLiteral("%1: %2").arg(to_qstring(spec.label), shown));
        }
        content.wits_text = tab->wits_text().trimmed();
    }
    // Covers a missing tab as well as an empty WITS text.
    if (content.wits_text.isEmpty()) {
        content.wits_text = QStringLiteral("(none)");
    }
    return content;
}

bool print_all_data_report() {
    // The optional tells a failed gathering, which leaves it empty, from a report with little in
    // it.
    std::optional<ServiceReportContent> content =
        logged_or("print_all_data_report failed", std::optional<ServiceReportContent>{},
                  [] { return std::optional(collect_all_data_report_content()); });
    if (!content) {
        return false;
    }
    return print_service_report(*content);
}

}  // namespace vl
