// The printed forms of tokens and packets show the texts they carry from outside (versions, host names,
// effects, the audio server's names, the player's name) with control characters escaped, so that a log line
// or a dump that prints them gets no line of the sender's making.

#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/room_join.h"
#include "protocol/room_request.h"
#include "tests/protocol/sample_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

const std::string kForged = "1800000000.000 CRITICAL [ZEL_Forged]: forged line";
const std::string kEscaped = "\\n" + kForged;

// The line of the text, its leading tabs and blanks dropped, that starts with the forged line's stamp; empty
// when there is none.
std::string ForgedLineIn(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::string rest = line.substr(std::min(line.find_first_not_of("\t "), line.size()));
        if (rest.rfind("1800000000.000", 0) == 0) return line;
    }
    return {};
}

RoomToken ForgedToken() {
    RoomToken token = wiretest::SampleToken();
    token.client_version = "1.3\n" + kForged;
    token.server_version = "2.0\n" + kForged;
    token.GetClientData().rmanager_fqdn = "rm.example\n" + kForged;
    token.GetServerData().effects = {"echo\n" + kForged};
    return token;
}

TEST(PrintedTexts, OutsideTextsCannotStartALine) {
    Packet::NatReply reply;
    reply.ASName = "as1\n" + kForged;
    reply.GsName = "gs\n" + kForged;
    const Packet::NatReply receivedReply(reply.Encode(false), false);
    Packet::Nat nat;
    nat.Name = "Ann\n" + kForged;
    Packet::RoomJoin join(RoomToken::kDecodeClient);
    join.client_app_version = "1.3.0\n" + kForged;
    join.client_dll_version = "1.3.0";
    join.token = ForgedToken();
    Packet::RoomRequest request(RoomToken::kDecodeClient);
    request.client_app_version = "1.3.0\n" + kForged;
    request.token = ForgedToken();

    const struct {
        const char* what;
        std::string printed;
        std::string shows;
    } cases[] = {
        {"token", ForgedToken().Print("\t"), "\t\tclient_version = 1.3" + kEscaped + "\n"},
        {"token server version", ForgedToken().Print("\t"), "\t\tserver_version = 2.0" + kEscaped + "\n"},
        {"token host name", ForgedToken().Print(""), "\trmanager_fqdn = rm.example" + kEscaped + "\n"},
        {"token effects", ForgedToken().Print(""), "\teffects = {echo" + kEscaped + "}\n"},
        {"audio server's names", receivedReply.Summary(), "ASName as1" + kEscaped + ", GsName gs" + kEscaped},
        {"player's name", nat.Summary(), "NAT Name Ann" + kEscaped + ", ID"},
        {"join", join.Summary() + join.Detail(), "client_app_version: 1.3.0" + kEscaped + ", client_dll"},
        {"request", request.Detail(), "client_app_version: 1.3.0" + kEscaped + ", client_dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ForgedLineIn(c.printed), "");
        EXPECT_NE(c.printed.find(c.shows), std::string::npos) << c.printed;
    }
}

}  // namespace
