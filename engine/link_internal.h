#pragma once
// One channel between a client engine and the companion application. Its thread keeps the link's pipe open,
// announces the protocol version on every connection, answers parameter queries through the query callback
// and hands parameter changes to the set-parameter callback. Everything it sends it queues itself.

#include "engine/link_packet.h"
#include "foundation/resource_lock.h"
#include "foundation/thread.h"

#include <deque>
#include <memory>
#include <string>

class Logger;
class NamedPipeHub;

class LinkInternal {
public:
    using QueryCallback = Link::Value (*)(const std::string& key, void* user);
    using SetParamCallback = void (*)(const std::string& key, const Link::Value& value, bool flag, void* user);

    static constexpr uint32_t kReceiveSize = 1024000;
    static constexpr uint32_t kWaitPollMs = 100;
    static constexpr uint32_t kIdleSleepMs = 10;

    // The callbacks are fixed before the thread starts, so no message is dispatched without them; either may
    // be null (its messages are then ignored). The logger must outlive the channel.
    LinkInternal(Logger* logger, const std::string& linkName, QueryCallback query, void* queryUser,
                 SetParamCallback setParam, void* setParamUser);
    // Stops and joins the thread (within about one 100 ms poll), then frees what is still queued.
    ~LinkInternal();
    LinkInternal(const LinkInternal&) = delete;
    LinkInternal& operator=(const LinkInternal&) = delete;

    const std::string& Name() const { return name_; }

private:
    static void Procedure(ThreadImpl* thread);
    void Run(ThreadImpl& thread);
    void Dispatch(const unsigned char* data, uint32_t size);
    void Enqueue(std::unique_ptr<Link::LinkPacket> message);
    // Sends every queued message; true when it took at least one.
    bool Flush(NamedPipeHub& hub);

    Logger* logger_;
    std::string name_;
    QueryCallback query_;
    void* queryUser_;
    SetParamCallback setParam_;
    void* setParamUser_;
    ResourceLockImpl queueLock_;
    std::deque<std::unique_ptr<Link::LinkPacket>> queue_;
    ThreadImpl thread_;
};
