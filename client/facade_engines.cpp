/*
 * Forwards each engine-factory call one for one to the engine facade's free functions.
 * GetDeviceList is inherited, since the base already calls the facade.
 */
#include "client/facade_engines.h"

#include "engine/client_facade.h"

ICEError FacadeEngines::InitSystem() { return ICEClient_InitSystem(); }

void FacadeEngines::ShutdownSystem() { ICEClient_ShutdownSystem(); }

void FacadeEngines::StartAutoTicker() { ICEClient_StartAutoTicker(); }

ICEClient* FacadeEngines::Create() { return CreateICEClient(); }

void FacadeEngines::Destroy(ICEClient* engine) { DestroyICEClient(engine); }
