#include "client/system_engines.h"

#include "engine/client_facade.h"

ICEError SystemEngines::InitSystem() { return ICEClient_InitSystem(); }

void SystemEngines::ShutdownSystem() { ICEClient_ShutdownSystem(); }

void SystemEngines::StartAutoTicker() { ICEClient_StartAutoTicker(); }

// No per-room client engine can be made yet, so joining a room answers the engine's creation failure.
ICEClient* SystemEngines::Create() { return nullptr; }

void SystemEngines::Destroy(ICEClient* engine) { delete engine; }
