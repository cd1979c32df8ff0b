#pragma once
// A client engine with its two companion links, "DovuzOder" and "Debug": a desktop application of the same
// user reads and changes the engine's parameters over them. The links run from construction until Cleanup,
// so the table can be read and changed before Configure and Start and after a failed start.

#include "engine/ice_client_common.h"
#include "engine/link_value.h"

#include <cstdint>
#include <memory>
#include <string>

class LinkInternal;

namespace WendClientPrivate {

class ICEClientWithLink : public ICEClientCommon {
public:
    ICEClientWithLink();
    ~ICEClientWithLink() override;

    // The common cleanup, then each link's thread is stopped and joined, with no lock held.
    void Cleanup() override;

    virtual uint32_t GetApplicationPID() = 0;
    virtual std::string GetApplicationName() = 0;

    // The parameter table, as the links' callbacks (user: the client engine). Both hold the client lock for
    // their whole run; keys are compared exactly. An unknown key answers kind None; a key not listed for
    // the value's kind changes nothing.
    static Link::Value QueryParameter(const std::string& key, void* user);
    static void SetParameter(const std::string& key, const Link::Value& value, bool flag, void* user);

protected:
    // The links' handlers call the subclass, so the final class starts the links at the end of its
    // constructor and stops them first in its destructor: no handler runs on a partly built or partly
    // destroyed object.
    void StartLinks();
    void EndLinks();

    int64_t startTime_;  // s since 1970

private:
    Link::Value Query(const std::string& key);
    void Set(const std::string& key, const Link::Value& value);
    void SetEngineType(const std::string& text);

    std::unique_ptr<LinkInternal> dovuzOder_;
    std::unique_ptr<LinkInternal> debug_;
};

// The RenderType's name in the parameter table; empty for a value that names none.
const char* RenderTypeText(uint32_t renderType);

}  // namespace WendClientPrivate
