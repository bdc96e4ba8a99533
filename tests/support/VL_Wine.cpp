/*
 * Recognises Wine by the wine_get_version export of the loaded ntdll; builds for other systems
 * answer false.
 */
#include "support/VL_Wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vl::test {

bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace vl::test
