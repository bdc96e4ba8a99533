// Entry point of Vesperline. The start-up sequence is built up in VL_Startup.
#include "core/runtime/VL_Log.h"

int main() {
    vl::log_info("Vesperline starting");
    return 0;
}
