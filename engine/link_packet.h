#pragma once
// The four messages of the companion link, on the packet base with protocol version 3. They are always
// encoded unprefixed and scrambled; bytes 0 and 1 (version and type) stay plain so a receiver can pick the
// class before decoding.

#include "engine/link_value.h"
#include "protocol/packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Link {

class LinkPacket : public Packet::Packet {
public:
    static constexpr uint8_t kVersion = 3;

    std::string Summary() const override { return {}; }
    std::string Detail() const override { return {}; }
    std::string ToString() const override { return {}; }

    // Two floats and a list of floats; no message carries it.
    struct FloatBlock {
        float first = 0.0f;
        float second = 0.0f;
        std::vector<float> list;
    };

protected:
    explicit LinkPacket(uint8_t type) : Packet(type, kVersion, true) {}
    explicit LinkPacket(std::string bytes) : Packet(std::move(bytes), false, true) {}

    void WriteValue(const Value& value);
    // A tag above 5 gives kind None and consumes nothing after it.
    Value ReadValue();
    void WriteFloatBlock(const FloatBlock& block);
    FloatBlock ReadFloatBlock();
};

// Asks the engine for one parameter.
class Query : public LinkPacket {
public:
    static constexpr uint8_t kType = 1;
    Query() : LinkPacket(kType) {}
    explicit Query(std::string bytes) : LinkPacket(std::move(bytes)) { Decode(); }
    const std::string& Encode(bool length_prefixed) override;
    void Decode() override;

    std::string key;
};

// The engine's answer to a Query.
class QueryReply : public LinkPacket {
public:
    static constexpr uint8_t kType = 2;
    QueryReply() : LinkPacket(kType) {}
    explicit QueryReply(std::string bytes) : LinkPacket(std::move(bytes)) { Decode(); }
    const std::string& Encode(bool length_prefixed) override;
    void Decode() override;

    std::string key;
    Value value;
};

// Changes one parameter; never answered. The flag is passed on to the engine unchanged.
class SetParam : public LinkPacket {
public:
    static constexpr uint8_t kType = 3;
    SetParam() : LinkPacket(kType) {}
    explicit SetParam(std::string bytes) : LinkPacket(std::move(bytes)) { Decode(); }
    const std::string& Encode(bool length_prefixed) override;
    void Decode() override;

    std::string key;
    Value value;
    bool flag = false;
};

// Announces the protocol version; the client always sends 1.
class Version : public LinkPacket {
public:
    static constexpr uint8_t kType = 8;
    static constexpr uint32_t kClientVersion = 1;
    Version() : LinkPacket(kType) {}
    explicit Version(uint32_t v) : LinkPacket(kType), version(v) {}
    explicit Version(std::string bytes) : LinkPacket(std::move(bytes)) { Decode(); }
    const std::string& Encode(bool length_prefixed) override;
    void Decode() override;

    uint32_t version = 0;
};

}  // namespace Link
