#pragma once
// Bytes of a seeded generator, for fuzzing and for payloads whose content does not matter.

#include <cstddef>
#include <random>
#include <string>

namespace zeltest {

inline std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace zeltest
