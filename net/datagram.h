#pragma once
// Bytes of every datagram on the room-protocol socket.
//
// Byte 0 is the header: the class in bits 7-3 and a 3-bit check value in bits 2-0, set just before sending.
// Datagrams are built with a placeholder (a space) in byte 0. Control classes are protected by the check value
// alone; reliable data is encrypted and ends in a CRC-32 keyed with the peer's shared secret:
//
//     [header][inner class (enc)][chunk of n bytes (enc)][sequence u16][counter u8][keyed CRC-32 u32]
//
// All integers are big-endian.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CompactSet;

namespace Crypto {
class HashHost;
class StreamCipherHost;
}  // namespace Crypto

namespace ZELNet {

class UDPConnection;

// Datagram classes (bits 7-3 of the header).
enum DatagramClass : uint8_t {
    kCON = 1,          // connect: public value, proposed counter, 'X'
    kACK = 2,          // connect reply: public value, accepted counter
    kRST = 3,          // reset request " RST"
    kPNG = 4,          // ping: counter, ping index
    kPAK = 5,          // ping answer: ping index
    kSEQ = 6,          // acknowledgement set in its byte form
    kBIGSTART = 7,     // first fragment of a long reliable message
    kBIGCONT = 8,      // middle fragment
    kBIGEND = 9,       // last fragment
    kDISCREQ = 10,     // disconnect request: reply wish
    kDISC = 11,        // disconnected " DSC"
    kCONT = 12,        // still connected
    kWRAPPNG = 13,     // ping behind four random bytes
    kUNRELIABLE = 14,  // plain message
    kPACKET = 15,      // reliable message in one datagram
    kPROBE = 16,       // are you still there
    kECHO = 17,        // answer to a probe from a peer that holds no reference
    kClassLimit = 18,  // this and above are not used
};

inline constexpr char kPlaceholder = ' ';
// A longer datagram is never received.
inline constexpr size_t kMaxDatagram = 840;
// Reliable messages travel in chunks of at most this many bytes.
inline constexpr size_t kMaxChunk = 800;
// Header, inner class byte, sequence number, counter and keyed CRC around a chunk.
inline constexpr size_t kDataOverhead = 9;
// Sequence number, counter and keyed CRC.
inline constexpr size_t kDataTrailer = 7;
inline constexpr size_t kMinDataDatagram = 8;
// Random prefix (with the outer header) that a wrapped ping carries ahead of its inner ping.
inline constexpr size_t kWrapPrefix = 5;
inline constexpr size_t kMinWrappedPing = 6;

// Big-endian integers; a null source reads as 0.
uint16_t ReadU16(const void* bytes);
uint32_t ReadU32(const void* bytes);
void WriteU16(void* bytes, uint16_t value);
void WriteU32(void* bytes, uint32_t value);

// XOR over all bytes b of ((b >> 5) ^ (b >> 3) ^ b) & 7.
uint8_t ComputeHeaderCheck(const void* data, size_t length);
// Recomputes the check with bits 2-0 of byte 0 cleared and compares; false for an empty datagram.
bool VerifyHeaderCheck(const void* data, size_t length);
// Writes class << 3 and the check into byte 0 of a datagram of at least 1 byte.
void SetHeader(std::string& datagram, uint8_t datagramClass);

bool IsControlClass(uint8_t datagramClass);
bool IsReliableClass(uint8_t datagramClass);

// What the receive path does with an arriving datagram.
struct Arrival {
    enum Kind { kDrop, kControl, kReliable, kUnreliable };
    Kind kind = kDrop;
    // For control datagrams: the class to handle and where that datagram starts (5 inside a wrapped ping,
    // whose inner check is not verified).
    uint8_t datagramClass = 0;
    size_t offset = 0;
};
Arrival ClassifyDatagram(const void* data, size_t length);

// Sends through the connection's SendTo after setting the header; returns the SendTo result (-1 for an empty
// datagram, which is not sent).
ssize_t SendDatagram(std::string& datagram, UDPConnection& connection, int socket, uint8_t datagramClass,
                     const sockaddr_in& destination);
// A datagram made of a C text without its terminator, as " RST" and " DSC".
ssize_t SendDatagramLiteral(const char* text, UDPConnection& connection, int socket, uint8_t datagramClass,
                            const sockaddr_in& destination);

// Control datagrams, header placeholder in byte 0.
std::string MakeHello(uint8_t datagramClass, const std::string& publicValue, uint8_t counter);
std::string MakePing(uint8_t counter, uint8_t pingIndex);
std::string MakePingAnswer(uint8_t pingIndex);
// random is taken as the C runtime's 15-bit rand, so the first two bytes are zero.
std::string MakeWrappedPing(uint8_t counter, uint8_t pingIndex, uint32_t random);
uint32_t WrappedPingRandom();
std::string MakeAckSet(const CompactSet& received);
std::string MakeDisconnectRequest(bool wantReply);
// CONT, PROBE and ECHO: the header and a zero byte.
std::string MakeZeroByteDatagram();

// A CON needs publicLength + 3 bytes with 'X' last; an ACK publicLength + 2.
struct Hello {
    std::string publicValue;
    uint8_t counter = 0;
};
bool ParseHello(const void* data, size_t length, uint8_t datagramClass, size_t publicLength, Hello& out);
// Bytes 1 to 3 of " RST" or " DSC"; longer datagrams match on those bytes.
bool MatchesLiteral(const void* data, size_t length, const char* threeLetters);
// Byte 1 from 1 to 127 wants a reply; a 1-byte request wants none.
bool DisconnectWantsReply(const void* data, size_t length);

// One chunk of a reliable message.
struct Chunk {
    size_t offset;
    size_t size;
    uint8_t datagramClass;  // PACKET, or BIGSTART, BIGCONT and BIGEND
};
// Chunks of a message; none for length 0.
std::vector<Chunk> PlanChunks(size_t length);

// Builds a reliable data datagram: encrypts the inner class byte and the chunk with the send cipher and seals
// it. False (out empty) when the cipher refuses, so nothing unencrypted is ever produced.
bool MakeDataDatagram(uint8_t datagramClass, const void* chunk, size_t chunkLength, uint16_t sequence,
                      uint8_t counter, Crypto::StreamCipherHost& sendCipher, Crypto::HashHost& crc,
                      const std::string& secret, std::string& out);
// Writes the keyed CRC-32 of bytes 1 to length - 5 into the last four bytes.
void SealDataDatagram(std::string& datagram, Crypto::HashHost& crc, const std::string& secret);
bool VerifyDataDatagram(const void* data, size_t length, Crypto::HashHost& crc, const std::string& secret);
// Fields of a data datagram of at least 8 bytes.
uint16_t DataSequence(const void* data, size_t length);
uint8_t DataCounter(const void* data, size_t length);
// The still encrypted inner class byte and chunk (everything between header and trailer).
std::string DataPayload(const void* data, size_t length);
// Class named by the first byte of a decrypted payload; 0 when it is empty or names no class.
uint8_t InnerClass(const std::string& payload);

}  // namespace ZELNet
