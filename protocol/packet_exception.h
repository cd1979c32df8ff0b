#pragma once
// Decoding and encoding errors of the packets. Plain classes thrown by value; a handler that catches
// Packet::Exception by reference catches every one of them. The byte serialiser's BB_Exception family,
// which an embedded room GUID or room token can raise, is separate.

#include <string>
#include <utility>

namespace Packet {

class Exception {
public:
    Exception() : Exception("General Exception", {}) {}

    std::string what;    // the kind of error
    std::string detail;  // free text, empty for the errors of the packet base

protected:
    Exception(std::string whatText, std::string detailText)
        : what(std::move(whatText)), detail(std::move(detailText)) {}
};

// A reader needs more bytes than remain.
class EndOfData : public Exception {
public:
    EndOfData() : Exception("End of data", {}) {}
};

// Bytes remain after the last field of a decoded message.
class ExtraData : public Exception {
public:
    ExtraData() : Exception("Extra data", {}) {}
};

// The header's version (or the packet's own, when encoding) is not the class's protocol version.
class UnsupportedVersion : public Exception {
public:
    UnsupportedVersion() : Exception("Unsupported version", {}) {}
};

// The errors of the audio payload.

// A field holds a value the format does not allow; the detail names it.
class InvalidField : public Exception {
public:
    explicit InvalidField(std::string detailText) : Exception("Invalid field", std::move(detailText)) {}
};

// Encoding without valid samples, or decoding without valid codec bytes.
class NoData : public Exception {
public:
    NoData() : Exception("No data", {}) {}
};

// Encoding or decoding without a codec attached.
class NoCodec : public Exception {
public:
    NoCodec() : Exception("No codec", {}) {}
};

// Decoding with a codec other than the one that produced the bytes.
class WrongCodec : public Exception {
public:
    WrongCodec() : Exception("Wrong codec", {}) {}
};

}  // namespace Packet
