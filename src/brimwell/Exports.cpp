// The library's exported entry points.
#include "Brimwell.h"
#include "DADBWebService.h"

#include <new>

extern "C" {

// Returns the new object and also stores it in *out when out is non-null; if construction throws a
// std::exception, both are null.
IBrimwellDll* CreateWBInterface(IBrimwellDll** out)
{
    IBrimwellDll* object = nullptr;
    try {
        object = new CDADBWebService();
    } catch (const std::exception&) {
        object = nullptr;
    }
    if (out != nullptr)
        *out = object;
    return object;
}

void DestroyWBInterface(IBrimwellDll** holder)
{
    // After deleting, *holder is cleared, so a repeated call with the same holder does nothing.
    if (holder == nullptr || *holder == nullptr)
        return;
    delete *holder;
    *holder = nullptr;
}
}
