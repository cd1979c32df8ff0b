#pragma once
// The tagged parameter value carried by the companion link's query replies and parameter changes.

#include "foundation/ipv4_address.h"

#include <cstdint>
#include <string>

namespace Link {

// In-memory kinds. On the wire strings and integers swap their numbers (see LinkPacket::WriteValue).
enum class ValueKind : int32_t {
    None = 0,
    String = 1,
    Integer = 2,
    Address = 3,
    Bool = 4,  // held in `integer` as 0 or 1
    Float = 5,
};

// Only the field of the kind is meaningful.
struct Value {
    ValueKind kind = ValueKind::None;
    std::string text;
    int32_t integer = 0;
    float number = 0.0f;
    IPv4Address address;

    static Value String(std::string t) {
        Value v;
        v.kind = ValueKind::String;
        v.text = std::move(t);
        return v;
    }
    static Value Integer(int32_t i) {
        Value v;
        v.kind = ValueKind::Integer;
        v.integer = i;
        return v;
    }
    static Value Bool(bool b) {
        Value v;
        v.kind = ValueKind::Bool;
        v.integer = b ? 1 : 0;
        return v;
    }
    static Value Float(float f) {
        Value v;
        v.kind = ValueKind::Float;
        v.number = f;
        return v;
    }
    static Value Address(IPv4Address a) {
        Value v;
        v.kind = ValueKind::Address;
        v.address = a;
        return v;
    }
};

}  // namespace Link
