#pragma once
// Base64 text over Crypto++'s encoder and decoder with their default settings.

#include <string>

namespace Crypto {

// Standard Base64 with a line feed after every 72 characters and at the end of the text (an empty input
// gives a lone line feed).
void Base64Encode(std::string& out, const std::string& data);
// Characters outside the Base64 alphabet are skipped.
void Base64Decode(std::string& out, const std::string& text);

}  // namespace Crypto
