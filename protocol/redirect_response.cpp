/*
 * Wraps a whole Redirect. WriteFields encodes it unprefixed, with its own scrambling and seed, and
 * stores those bytes as a string. ReadFields rebuilds it through Redirect's decoding constructor.
 */
#include "protocol/redirect_response.h"

#include <cstdio>

namespace Packet {

void RedirectResponse::WriteFields() {
    WriteU32(ip.ToU32());
    WriteU16(port);
    WriteString(redirect.Encode(false));
}

void RedirectResponse::ReadFields() {
    ip = IPv4Address::FromU32(ReadU32());
    port = ReadU16();
    // Any exception from the inner decode propagates and fails this response's decode.
    redirect = Redirect(ReadString(), false);
}

std::string RedirectResponse::Summary() const {
    char text[1024];
    snprintf(text, sizeof text, "REDIRECTRESPONSE %s:%u, %s", ip.ToString().c_str(), static_cast<unsigned>(port),
             redirect.ToString().c_str());
    return text;
}

}  // namespace Packet
