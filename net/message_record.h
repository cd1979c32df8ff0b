#pragma once
// One received or outgoing message: the peer's IPv4 socket address and the payload bytes.

#include <netinet/in.h>

#include <string>

struct MessageRecord {
    sockaddr_in address{};  // family, port and address in network order, eight zero bytes
    std::string payload;    // bytes, may hold zeros
};

static_assert(sizeof(sockaddr_in) == 16, "an IPv4 socket address is 16 bytes");
