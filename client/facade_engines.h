#pragma once
// The engine factory of the product: the process-wide managers and the client engines of the engine's facade.

#include "client/engine_factory.h"

class FacadeEngines final : public EngineFactory {
public:
    ICEError InitSystem() override;
    void ShutdownSystem() override;
    void StartAutoTicker() override;
    ICEClient* Create() override;
    void Destroy(ICEClient* engine) override;
};
