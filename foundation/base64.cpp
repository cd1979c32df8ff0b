/*
 * Both conversions push the input through a Crypto++ pipeline into out; the source owns the filter
 * and sink it is given, and a library exception leaves out empty rather than partly written.
 */
#include "foundation/base64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace Crypto {

namespace {

template <typename Filter>
void Transform(std::string& out, const std::string& in) {
    out.clear();
    try {
        CryptoPP::StringSource source(in, true, new Filter(new CryptoPP::StringSink(out)));
    } catch (const CryptoPP::Exception&) {
        out.clear();
    }
}

}  // namespace

void Base64Encode(std::string& out, const std::string& data) { Transform<CryptoPP::Base64Encoder>(out, data); }

void Base64Decode(std::string& out, const std::string& text) { Transform<CryptoPP::Base64Decoder>(out, text); }

}  // namespace Crypto
