#pragma once
// The engine factory of the shipped library: the process-wide managers of the client-engine facade.

#include "client/engine_factory.h"

class SystemEngines final : public EngineFactory {
public:
    ICEError InitSystem() override;
    void ShutdownSystem() override;
    void StartAutoTicker() override;
    ICEClient* Create() override;
    void Destroy(ICEClient* engine) override;
};
