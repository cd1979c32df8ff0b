// The exported diagnostics: log lines kept, audio logging and the state dump.

#include "client/export_call.h"

extern "C" {

ZEL_Error ZEL_SetLoggingLines(uint32_t lines) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_SetLoggingLines", "Lines %u", lines);
    return RunLogged(client, "ZEL_SetLoggingLines", [&] { return client.SetLoggingLines(lines); });
}

ZEL_Error ZEL_EnableAudioLogging(void) {
    ZEL_client& client = ZEL_client::Instance();
    // Audio logging is toggled by two argument-free exports, each logged with a single space.
    client.LogCall("ZEL_EnableAudioLogging", "%s", " ");
    return RunLogged(client, "ZEL_EnableAudioLogging", [&] { return client.EnableAudioLogging(); });
}

ZEL_Error ZEL_DisableAudioLogging(void) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_DisableAudioLogging", "%s", " ");
    return RunLogged(client, "ZEL_DisableAudioLogging", [&] { return client.DisableAudioLogging(); });
}

ZEL_Error ZEL_CreateStateDump(ZEL_StateDump** out) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_CreateStateDump", "%s", " ");
    // The result is kept so the dump's address can be logged after the call.
    const ZEL_Error result = RunLogged(client, "ZEL_CreateStateDump", [&] { return client.CreateStateDump(out); });
    // *out is read only when the call reported no error.
    if (result == ZEL_NO_ERROR) client.LogCall("ZEL_CreateStateDump", "Dump %p", static_cast<void*>(*out));
    return result;
}

ZEL_Error ZEL_DeleteStateDump(ZEL_StateDump* dump) {
    ZEL_client& client = ZEL_client::Instance();
    // The pointer value is logged before DeleteStateDump is called.
    client.LogCall("ZEL_DeleteStateDump", "Dump %p", static_cast<void*>(dump));
    return RunLogged(client, "ZEL_DeleteStateDump", [&] { return client.DeleteStateDump(dump); });
}

}  // extern "C"
