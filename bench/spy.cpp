// Our definitions of the two draw-callback functions of the simulator's
// library. The executable is linked with its symbols exported, so the
// plug-in's undefined XPLMRegisterDrawCallback binds here and not to the
// stand-in's library; we forward to the stand-in's own definitions, found
// with RTLD_NEXT.
#include "spy.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using RegisterFn = int (*)(XPLMDrawCallback_f, XPLMDrawingPhase, int, void *);

RegisterFn next(const char *name)
{
    void *address = dlsym(RTLD_NEXT, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("navtrak-bench: no ") + name +
                                 " after the benchmark's own (is navtrak_xplm linked?)");
    RegisterFn function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

XPLMDrawCallback_f gTick = nullptr;
bool gSkip = false;

int trampoline(XPLMDrawingPhase phase, int before, void *refcon)
{
    if (gSkip || gTick == nullptr)
        return 1;
    return gTick(phase, before, refcon);
}

} // namespace

namespace bench::spy {

XPLMDrawCallback_f tick()
{
    return gTick;
}

void skipTick(bool skip)
{
    gSkip = skip;
}

} // namespace bench::spy

extern "C" int XPLMRegisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                                        int inWantsBefore, void *inRefcon)
{
    static const RegisterFn real = next("XPLMRegisterDrawCallback");
    if (inCallback == nullptr)
        return real(inCallback, inPhase, inWantsBefore, inRefcon);
    gTick = inCallback;
    return real(trampoline, inPhase, inWantsBefore, inRefcon);
}

extern "C" int XPLMUnregisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                                          int inWantsBefore, void *inRefcon)
{
    static const RegisterFn real = next("XPLMUnregisterDrawCallback");
    if (inCallback != nullptr && inCallback == gTick)
        return real(trampoline, inPhase, inWantsBefore, inRefcon);
    return real(inCallback, inPhase, inWantsBefore, inRefcon);
}
