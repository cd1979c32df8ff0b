/*
 * Builds, checks and takes apart the datagrams of the room protocol. Control datagrams are built
 * with the placeholder in byte 0 and get their class and 3-bit check only when SendDatagram calls
 * SetHeader. A reliable message is split by PlanChunks, and MakeDataDatagram encrypts and seals
 * each chunk with the keyed CRC. On arrival, ClassifyDatagram sorts a datagram before
 * VerifyDataDatagram, DataSequence, DataCounter and DataPayload read it. The keyed CRC leaves byte
 * 0 out, so the header can be written after sealing without breaking it.
 */
#include "net/datagram.h"

#include "foundation/hash_host.h"
#include "foundation/stream_cipher_host.h"
#include "net/compact_set.h"
#include "net/udp_connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ZELNet {

namespace {

const unsigned char* Bytes(const void* data) { return static_cast<const unsigned char*>(data); }

}  // namespace

// Byte 0 is the high byte: 0x12 0x34 reads as 0x1234.
uint16_t ReadU16(const void* bytes) {
    if (!bytes) return 0;
    const unsigned char* p = Bytes(bytes);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t ReadU32(const void* bytes) {
    if (!bytes) return 0;
    const unsigned char* p = Bytes(bytes);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void WriteU16(void* bytes, uint16_t value) {
    auto* p = static_cast<unsigned char*>(bytes);
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

void WriteU32(void* bytes, uint32_t value) {
    auto* p = static_cast<unsigned char*>(bytes);
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

uint8_t ComputeHeaderCheck(const void* data, size_t length) {
    const unsigned char* p = Bytes(data);
    unsigned check = 0;
    // Masking only at the end gives the same result as XOR of each byte's three low bits, since
    // AND with 7 distributes over XOR. For the single byte 0x28 (class 5 shifted), 1 ^ 5 ^ 0x28 =
    // 0x2C, so the check is 4.
    for (size_t i = 0; i < length; ++i) check ^= (p[i] >> 5) ^ (p[i] >> 3) ^ p[i];
    return static_cast<uint8_t>(check & 7);
}

bool VerifyHeaderCheck(const void* data, size_t length) {
    // Null and empty are rejected before byte 0 is read.
    if (!data || length == 0) return false;
    const unsigned char* p = Bytes(data);
    const unsigned char header = p[0];
    // Bits 2-0 are cleared because SetHeader computed the check while they were zero.
    const unsigned char cleared = header & 0xF8;
    // The check over the cleared header is the check over the rest XOR that of the cleared byte alone.
    const uint8_t check = ComputeHeaderCheck(p + 1, length - 1) ^ ComputeHeaderCheck(&cleared, 1);
    return check == (header & 7);
}

void SetHeader(std::string& datagram, uint8_t datagramClass) {
    if (datagram.empty()) return;
    // Byte 0 is overwritten whole, clearing the placeholder and any earlier check, so the check
    // below is taken with bits 2-0 at zero as VerifyHeaderCheck expects; a class above 31 loses
    // its high bits in the shift.
    datagram[0] = static_cast<char>(datagramClass << 3);
    datagram[0] = static_cast<char>(datagram[0] | ComputeHeaderCheck(datagram.data(), datagram.size()));
}

bool IsControlClass(uint8_t c) {
    // Control classes are 1 to 6, 10 to 12, 16 and 17; 0, 13, 14 and 18 up are not.
    return (c >= kCON && c <= kSEQ) || (c >= kDISCREQ && c <= kCONT) || c == kPROBE || c == kECHO;
}

bool IsReliableClass(uint8_t c) { return c == kBIGSTART || c == kBIGCONT || c == kBIGEND || c == kPACKET; }

Arrival ClassifyDatagram(const void* data, size_t length) {
    Arrival arrival;
    // Empty, null and over-long datagrams are dropped whatever their class; the default Arrival is
    // kDrop with class 0 and offset 0.
    if (!data || length == 0 || length > kMaxDatagram) return arrival;
    const unsigned char* p = Bytes(data);
    const uint8_t c = p[0] >> 3;
    if (IsControlClass(c)) {
        if (!VerifyHeaderCheck(p, length)) return arrival;
        arrival.kind = Arrival::kControl;
        arrival.datagramClass = c;
        return arrival;
    }
    if (c == kWRAPPNG) {
        // A wrapped ping needs the 5-byte prefix plus an inner header; the outer check covers the
        // whole datagram, inner ping included.
        if (length < kMinWrappedPing || !VerifyHeaderCheck(p, length)) return arrival;
        uint8_t inner = p[kWrapPrefix] >> 3;
        // Classes 18 to 31 become 0, which is not a control class, so they drop below; a wrapped
        // ping inside a wrapped ping drops too, since class 13 is not a control class.
        if (inner >= kClassLimit) inner = 0;
        // Only a control class inside does anything; the inner check is not looked at.
        if (!IsControlClass(inner)) return arrival;
        arrival.kind = Arrival::kControl;
        arrival.datagramClass = inner;
        arrival.offset = kWrapPrefix;
        return arrival;
    }
    if (IsReliableClass(c)) {
        // Reliable classes are judged here on class and length alone; the header check is not
        // verified, and their integrity is tested by VerifyDataDatagram.
        if (length < kMinDataDatagram) return arrival;
        arrival.kind = Arrival::kReliable;
        arrival.datagramClass = c;
        return arrival;
    }
    if (c == kUNRELIABLE) {
        // Unreliable datagrams pass at any length from 1 byte.
        arrival.kind = Arrival::kUnreliable;
        arrival.datagramClass = c;
    }
    // Any other class, including 0, stays kDrop.
    return arrival;
}

ssize_t SendDatagram(std::string& datagram, UDPConnection& connection, int socket, uint8_t datagramClass,
                     const sockaddr_in& destination) {
    if (datagram.empty()) return -1;
    // The header is written into the caller's string, so the datagram stays modified after the
    // call.
    SetHeader(datagram, datagramClass);
    return connection.SendTo(socket, datagram.data(), datagram.size(), 0,
                             reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

ssize_t SendDatagramLiteral(const char* text, UDPConnection& connection, int socket, uint8_t datagramClass,
                            const sockaddr_in& destination) {
    // A null text becomes an empty datagram, which SendDatagram refuses with -1.
    std::string datagram(text ? text : "");
    return SendDatagram(datagram, connection, socket, datagramClass, destination);
}

std::string MakeHello(uint8_t datagramClass, const std::string& publicValue, uint8_t counter) {
    // Layout: placeholder, public value, counter, then 'X' for a CON only; ParseHello reads the
    // same offsets.
    std::string d(1, kPlaceholder);
    d += publicValue;
    d.push_back(static_cast<char>(counter));
    if (datagramClass == kCON) d.push_back('X');
    return d;
}

std::string MakePing(uint8_t counter, uint8_t pingIndex) {
    return std::string{kPlaceholder, static_cast<char>(counter), static_cast<char>(pingIndex)};
}

std::string MakePingAnswer(uint8_t pingIndex) { return std::string{kPlaceholder, static_cast<char>(pingIndex)}; }

std::string MakeWrappedPing(uint8_t counter, uint8_t pingIndex, uint32_t random) {
    // Bytes 1-4 hold the random value big-endian, byte 5 the inner ping's header, 6 the counter
    // and 7 the ping index; ClassifyDatagram finds the inner header at kWrapPrefix.
    std::string d(8, '\0');
    d[0] = kPlaceholder;
    WriteU32(&d[1], random);
    d[6] = static_cast<char>(counter);
    d[7] = static_cast<char>(pingIndex);
    // The inner ping's check covers its own bytes after its header only.
    d[5] = static_cast<char>(kPNG << 3 | ComputeHeaderCheck(&d[6], 2));
    return d;
}

// The mask keeps 15 bits whatever the runtime's RAND_MAX is, so the value is at most 0x7FFF.
uint32_t WrappedPingRandom() { return static_cast<uint32_t>(std::rand()) & 0x7FFF; }

std::string MakeAckSet(const CompactSet& received) { return std::string(1, kPlaceholder) + received.ToBytes(); }

std::string MakeDisconnectRequest(bool wantReply) {
    return std::string{kPlaceholder, static_cast<char>(wantReply ? 1 : 0)};
}

std::string MakeZeroByteDatagram() { return std::string{kPlaceholder, '\0'}; }

bool ParseHello(const void* data, size_t length, uint8_t datagramClass, size_t publicLength, Hello& out) {
    if (!data) return false;
    const unsigned char* p = Bytes(data);
    if (datagramClass == kCON) {
        // With a 32-byte public value a CON needs 35 bytes with 'X' at index 34 and an ACK needs
        // 34 bytes; the counter sits at index 33 in both.
        if (length < publicLength + 3 || p[publicLength + 2] != 'X') return false;
    } else if (length < publicLength + 2) {
        return false;
    }
    out.publicValue.assign(reinterpret_cast<const char*>(p + 1), publicLength);
    out.counter = p[publicLength + 1];
    return true;
}

bool MatchesLiteral(const void* data, size_t length, const char* threeLetters) {
    // Byte 0, the header, is not compared; threeLetters must have three readable bytes.
    return data && length >= 4 && std::memcmp(Bytes(data) + 1, threeLetters, 3) == 0;
}

bool DisconnectWantsReply(const void* data, size_t length) {
    if (!data || length < 2) return false;
    const unsigned char wish = Bytes(data)[1];
    // The byte is read as unsigned, so 0 and 128 to 255 want no reply; MakeDisconnectRequest
    // writes only 1 or 0.
    return wish >= 1 && wish <= 127;
}

std::vector<Chunk> PlanChunks(size_t length) {
    std::vector<Chunk> chunks;
    // Up to 800 bytes travel as one PACKET, exactly 800 included.
    if (length <= kMaxChunk) {
        if (length) chunks.push_back({0, length, kPACKET});
        return chunks;
    }
    for (size_t offset = 0; offset < length;) {
        const size_t remaining = length - offset;
        const size_t size = std::min(remaining, kMaxChunk);
        // For 1700 bytes: BIGSTART at 0 with 800, BIGCONT at 800 with 800 (900 remain, more than
        // 800), BIGEND at 1600 with 100. For 1600 bytes the second chunk sees exactly 800
        // remaining and is BIGEND.
        const uint8_t c = offset == 0 ? kBIGSTART : remaining > kMaxChunk ? kBIGCONT : kBIGEND;
        chunks.push_back({offset, size, c});
        offset += size;
    }
    return chunks;
}

bool MakeDataDatagram(uint8_t datagramClass, const void* chunk, size_t chunkLength, uint16_t sequence,
                      uint8_t counter, Crypto::StreamCipherHost& sendCipher, Crypto::HashHost& crc,
                      const std::string& secret, std::string& out) {
    // out is cleared first and receives the datagram only on success, so a refused cipher leaves
    // it empty.
    out.clear();
    // n + 9 bytes: placeholder, inner class at 1, chunk at 2, sequence at n + 2, counter at n + 4,
    // CRC at n + 5; an 800-byte chunk gives 809 bytes, under kMaxDatagram.
    std::string d(chunkLength + kDataOverhead, '\0');
    d[0] = kPlaceholder;
    d[1] = static_cast<char>(datagramClass << 3);
    if (chunkLength) std::memcpy(&d[2], chunk, chunkLength);
    // Only the inner class byte and the chunk are encrypted, in place; sequence and counter are
    // written afterwards so they stay plain, and sealing comes last so the CRC covers the
    // ciphertext.
    if (!sendCipher.Process(&d[1], &d[1], chunkLength + 1)) return false;
    WriteU16(&d[chunkLength + 2], sequence);
    d[chunkLength + 4] = static_cast<char>(counter);
    SealDataDatagram(d, crc, secret);
    out.swap(d);
    return true;
}

void SealDataDatagram(std::string& datagram, Crypto::HashHost& crc, const std::string& secret) {
    if (datagram.size() < kMinDataDatagram) return;
    // covered runs from byte 1 through the counter: for an n + 9 byte datagram that is n + 4
    // bytes, with the CRC written at n + 5.
    const size_t covered = datagram.size() - 5;
    WriteU32(&datagram[covered + 1], crc.HashToU32(datagram.data() + 1, covered, secret));
}

bool VerifyDataDatagram(const void* data, size_t length, Crypto::HashHost& crc, const std::string& secret) {
    if (!data || length < kMinDataDatagram) return false;
    const unsigned char* p = Bytes(data);
    // Recomputes over the same span SealDataDatagram covered and compares it with the stored last
    // four bytes.
    return crc.VerifyU32(ReadU32(p + length - 4), p + 1, length - 5, secret);
}

// Neither accessor checks null or length, so the datagram must have at least 8 bytes; the sequence
// sits 7 bytes from the end and the counter 5.
uint16_t DataSequence(const void* data, size_t length) { return ReadU16(Bytes(data) + length - 7); }

uint8_t DataCounter(const void* data, size_t length) { return Bytes(data)[length - 5]; }

std::string DataPayload(const void* data, size_t length) {
    if (!data || length < kMinDataDatagram) return std::string();
    // Drops the header and the 7-byte trailer: an 809-byte datagram yields 801 bytes, and an
    // 8-byte one yields none.
    return std::string(reinterpret_cast<const char*>(Bytes(data) + 1), length - 1 - kDataTrailer);
}

uint8_t InnerClass(const std::string& payload) {
    if (payload.empty()) return 0;
    // The decrypted byte holds class << 3, so the shift undoes it; classes 18 to 31 read as 0.
    const uint8_t c = static_cast<unsigned char>(payload[0]) >> 3;
    return c >= kClassLimit ? 0 : c;
}

}  // namespace ZELNet
