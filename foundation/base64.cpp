#include "foundation/base64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace Crypto {

void Base64Encode(std::string& out, const std::string& data) {
    out.clear();
    try {
        CryptoPP::StringSource source(data, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out)));
    } catch (const CryptoPP::Exception&) {
        out.clear();
    }
}

void Base64Decode(std::string& out, const std::string& text) {
    out.clear();
    try {
        CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    } catch (const CryptoPP::Exception&) {
        out.clear();
    }
}

}  // namespace Crypto
