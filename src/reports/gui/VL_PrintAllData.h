#pragma once
// The service report's content as the All Data tab holds it now: the checklist ticks, the
// operator notes, the live values as their labels show them and the WITS channel list. UI thread.

#include "reports/VL_PrintReports.h"

namespace vl {

ServiceReportContent collect_all_data_report_content();
/// The All Data tab's PRINT SERVICE REPORT: gathers the content and prints the service report.
/// False (logged) when gathering or printing failed.
bool print_all_data_report();

}  // namespace vl
