// Calls the one function of C++ linkage, which only a C++ game can reach. Prints "ok" or what failed.
#include <zel.h>

#include <cstdio>
#include <cstring>

int main() {
    const ZEL_Error notInitialised = ZEL_ComplaintRequest(1, 0, 0, "a", "b", "c");
    if (notInitialised != 20 || std::strcmp(ZEL_GetVersion(), "1.3.0") != 0) {
        std::printf("complaint %d, version %s\n", notInitialised, ZEL_GetVersion());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
