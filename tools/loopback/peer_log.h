#pragma once
// Where the loopback peers report what they do: one line per event, without a line break. Tests leave it
// empty; zel-peers prints the lines.

#include <functional>
#include <string>

namespace zelpeers {

using PeerLog = std::function<void(const std::string& line)>;

}  // namespace zelpeers
