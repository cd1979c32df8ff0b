#pragma once
// Base64url without padding or line breaks: the text form of a room token. The alphabet is A-Z, a-z, 0-9,
// '-' and '_'; anything else ('=', '+', '/', line breaks) fails a decoding.

#include <string>
#include <string_view>

// Appends the text of input; false for an empty input.
bool Base64UrlEncode(std::string& output, std::string_view input);
// Appends the bytes of input; false for an empty input, a character outside the alphabet or a lone last
// character. On failure the bytes of earlier groups may already have been appended.
bool Base64UrlDecode(std::string& output, std::string_view input);
