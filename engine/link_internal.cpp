/*
 * A background thread owns the link's pipe and loops over it. It announces the version, receives
 * one message at a time and dispatches it by its type byte. Each reply is queued, and the whole
 * queue is sent on the same pass. Queries and parameter changes reach the engine through the
 * callbacks fixed at construction, and those callbacks run on this thread. The queue is the only
 * state shared across threads, and queueLock_ guards it.
 */
#include "engine/link_internal.h"

#include "engine/named_pipe_hub.h"
#include "foundation/logger.h"
#include "platform/clock.h"

#include <vector>

LinkInternal::LinkInternal(Logger* logger, const std::string& linkName, QueryCallback query, void* queryUser,
                           SetParamCallback setParam, void* setParamUser)
    : logger_(logger),
      name_(linkName),
      query_(query),
      queryUser_(queryUser),
      setParam_(setParam),
      setParamUser_(setParamUser),
      thread_(&LinkInternal::Procedure, logger) {
    // The thread starts last, once every member it reads is set. A failed start is only logged,
    // which leaves a channel that never connects.
    if (!thread_.Start(this) && logger_ != nullptr) logger_->Error("LinkInternal", "Link thread creation failed\n");
}

LinkInternal::~LinkInternal() {
    // Run checks for the stop request at each poll or pass, so the join returns once the current
    // receive, dispatch and flush finish.
    thread_.RequestStop();
    thread_.Join();
}

void LinkInternal::Procedure(ThreadImpl* thread) {
    static_cast<LinkInternal*>(thread->GetArgument())->Run(*thread);
}

void LinkInternal::Run(ThreadImpl& thread) {
    // The hub lives on the thread's stack, so the pipe closes when Run returns.
    NamedPipeHub hub(logger_);
    hub.AddClientPipe(name_);
    for (;;) {
        // Every connection starts with our version, after whatever is still queued.
        Enqueue(std::make_unique<Link::Version>(Link::Version::kClientVersion));
        while (!hub.IsConnected()) {
            if (thread.StopRequested()) return;
            platform::SleepMs(kWaitPollMs);
        }
        // About 1 MB is allocated again for each connection.
        std::vector<unsigned char> buffer(kReceiveSize);
        for (;;) {
            // Receive gets the size by reference, so the capacity is restored before each call.
            uint32_t size = kReceiveSize;
            const bool received = hub.Receive(buffer.data(), size);
            if (received) Dispatch(buffer.data(), size);
            const bool sent = Flush(hub);
            // A disconnect is seen only after the flush. The outer loop then queues a fresh
            // version before waiting again.
            if (!hub.IsConnected()) break;
            if (thread.StopRequested()) return;
            // The thread sleeps only on a pass that neither received nor sent, so a busy link is
            // drained without pauses.
            if (!received && !sent) platform::SleepMs(kIdleSleepMs);
        }
    }
}

void LinkInternal::Dispatch(const unsigned char* data, uint32_t size) {
    try {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        // Byte 1 is the type and stays unscrambled. A message shorter than 2 bytes reads as type 0
        // and falls to the default case.
        const uint8_t type = size < 2 ? 0 : data[1];
        switch (type) {
        case Link::Query::kType: {
            if (query_ == nullptr) return;
            Link::Query query(std::move(bytes));
            auto reply = std::make_unique<Link::QueryReply>();
            reply->key = query.key;
            // The engine's query callback runs here, on the link thread.
            reply->value = query_(query.key, queryUser_);
            Enqueue(std::move(reply));
            break;
        }
        case Link::SetParam::kType: {
            if (setParam_ == nullptr) return;
            Link::SetParam set(std::move(bytes));
            setParam_(set.key, set.value, set.flag, setParamUser_);
            break;
        }
        case Link::Version::kType: {
            Link::Version version(std::move(bytes));
            // Any received version is answered with ours, whatever number it carried.
            Enqueue(std::make_unique<Link::Version>(Link::Version::kClientVersion));
            break;
        }
        default: break;  // replies and unknown types are not for us
        }
    } catch (...) {
        // A message that does not decode, or a handler that fails, costs that message only.
    }
}

void LinkInternal::Enqueue(std::unique_ptr<Link::LinkPacket> message) {
    ScopedLock hold(&queueLock_);
    queue_.push_back(std::move(message));
}

bool LinkInternal::Flush(NamedPipeHub& hub) {
    bool took = false;
    for (;;) {
        std::unique_ptr<Link::LinkPacket> message;
        {
            ScopedLock hold(&queueLock_);
            // The lock covers only the pop, so Send runs unlocked and Enqueue is never blocked by
            // the pipe.
            if (queue_.empty()) return took;
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        took = true;
        try {
            const std::string& bytes = message->Encode(false);
            // Not connected: the message is dropped; the next connection starts with a fresh version.
            hub.Send(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        } catch (...) {
        }
    }
}
