/*
 * Renders a RoomToken for people and tools: Print gives tab-indented lines for logs, and ToXml
 * gives an XML document. Both go through the helpers in the anonymous namespace. Blocks that are
 * not decoded appear as Base64 of their raw bytes, and the signature appears only as its length
 * and first kSignatureShown bytes. ToXml builds its text with XmlWriter, whose Open and Close
 * calls must pair so that indentation returns to zero. Its internal flag adds elements marked
 * internal="true", and include_defaults adds fields that are zero or empty.
 */
#include "foundation/base64.h"
#include "foundation/log_text.h"
#include "protocol/base64url.h"
#include "protocol/room_token.h"

#include <cctype>
#include <ctime>
#include <sstream>

namespace {

constexpr size_t kSignatureShown = 4;

// Standard Base64 as the encoder makes it (a line feed after every 72 characters and at the end).
std::string Base64Text(const std::string& bytes) {
    std::string text;
    Crypto::Base64Encode(text, bytes);
    return text;
}

// A block's fields, or the Base64 of its raw bytes while it is not decoded.
template <typename Slot>
std::string BlockText(const Slot& slot, const std::string& prefix, const char* name) {
    // A decoded block prints its own fields one tab deeper than the token's header line; one that
    // is not decoded still shows its bytes, so they appear in the log.
    if (slot.decoded) return slot.value.Print(prefix + "\t");
    return prefix + "\t" + name + " (not decoded): " + Base64Text(slot.raw);
}

// The signature admits a player to the room, so only its length and first bytes are ever shown.
template <typename Encode>
std::string SignatureSynopsis(const std::string& signature, Encode encode) {
    std::string text = std::to_string(signature.size()) + " bytes";
    // Example: a 256-byte signature gives "256 bytes, starting " plus the encoding of its first
    // four bytes, and an empty one gives just "0 bytes"; substr clamps, so a two-byte signature
    // shows both bytes.
    if (!signature.empty()) text += ", starting " + encode(signature.substr(0, kSignatureShown));
    return text;
}

// The five markup characters become references; control characters, which XML 1.0 cannot carry even
// escaped, become '?'.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: {
                const auto u = static_cast<unsigned char>(c);
                // Tab, line feed and carriage return are kept because XML allows them; bytes from
                // 0x80 up pass unchanged, each a character under the ISO-8859-1 declaration.
                // Example: "a<b" followed by byte 0x01 becomes "a&lt;b?".
                out += (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F ? '?' : c;
            }
        }
    }
    return out;
}

std::string ExpiryText(uint32_t timestamp) {
    const time_t seconds = static_cast<time_t>(timestamp);
    struct tm utc {};
    char text[41];
    // gmtime_r fails for a time it cannot convert, and strftime returns 0 when the text does not
    // fit; either way the raw seconds are shown instead. Example: 0 gives "1970-01-01T00:00:00Z".
    if (!gmtime_r(&seconds, &utc) || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
        return std::to_string(timestamp);
    }
    return text;
}

// One element per line, two spaces of indentation per level.
class XmlWriter {
public:
    XmlWriter() { out_ << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"; }

    void Open(const char* name, bool internal = false) {
        Indent();
        out_ << "<" << name << (internal ? " internal=\"true\"" : "") << ">\n";
        ++depth_;
    }
    void Close(const char* name) {
        // Depth drops before indenting, so a closing tag lines up with its opening tag; the writer
        // keeps no stack of names, so each Open needs a Close with the same name.
        --depth_;
        Indent();
        out_ << "</" << name << ">\n";
    }
    void Leaf(const char* name, const std::string& text, bool internal = false) {
        Indent();
        out_ << "<" << name << (internal ? " internal=\"true\"" : "") << ">" << XmlEscape(text)
             << "</" << name << ">\n";
    }
    template <typename T>
    void Number(const char* name, T value, bool internal = false) {
        std::ostringstream text;
        text << value;
        Leaf(name, text.str(), internal);
    }
    // The text is complete only after the outermost Close.
    std::string Text() const { return out_.str(); }

private:
    void Indent() { out_ << std::string(2 * depth_, ' '); }

    std::ostringstream out_;
    int depth_ = 0;
};

std::string Upper(std::string text) {
    // toupper gets the byte as unsigned char, because passing a negative char value other than EOF
    // is undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Base64UrlText(const std::string& bytes) {
    std::string text;
    Base64UrlEncode(text, bytes);
    return text;
}

}  // namespace

std::string RoomToken::Print(const std::string& prefix) const {
    std::ostringstream out;
    out << prefix << "Token " << guid.ToString() << "\n";
    out << prefix << "\tclient_version = " << LogText(client_version).c_str() << "\n";
    out << BlockText(client_, prefix, "client_data");
    out << prefix << "\tserver_version = " << LogText(server_version).c_str() << "\n";
    out << BlockText(server_, prefix, "server_data");
    out << BlockText(slot_, prefix, "slot_data");
    out << prefix << "\tkey_id = " << key_id << "\n";
    // The lambda strips the line feed that Base64Text leaves at the end, so the synopsis stays on
    // the signature's line.
    out << prefix << "\tsignature = " << SignatureSynopsis(signature, [](const std::string& bytes) {
        std::string text = Base64Text(bytes);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }) << "\n";
    out << prefix << "\tchecksum = " << Base64Text(checksum) << "\n";
    return out.str();
}

std::string RoomToken::ToXml(bool internal, bool include_defaults) const {
    // Every block field below is read from these three values.
    const ClientData client = client_.View();
    const ServerData server = server_.View();
    const SlotData slot = slot_.View();

    XmlWriter xml;
    xml.Open("token");
    xml.Leaf("client_version", client_version);
    // The client block and the server version appear only in the internal form; the public form
    // goes from client_version straight to the guid parts.
    if (internal) {
        xml.Open("client", true);
        // A zero codec id is left out unless include_defaults is set; the same rule guards
        // max_people, expiry, hearing_range and hearing_profile below.
        if (include_defaults || client.codec_id != 0) xml.Leaf("codec", CodecRequirementName(client.codec_id));
        xml.Leaf("rm_fqdn", client.rmanager_fqdn);
        xml.Number("rm_port", client.rmanager_port);
        xml.Close("client");
        xml.Leaf("server_version", server_version, true);
    }
    xml.Number("developer_id", guid.developer_id);
    xml.Number("application_id", guid.application_id);
    xml.Number("instance_id", guid.instance_id);
    if (internal) xml.Number("auth_id", guid.auth_id, true);

    xml.Open("room_spec");
    if (internal) xml.Leaf("guid", guid.ToString(), true);
    xml.Leaf("type", RoomTypeName(server.room_type));
    if (include_defaults || server.codec_id != 0) xml.Leaf("codec", CodecRequirementName(server.codec_id));
    // seated_room appears only when the flag is set, whatever include_defaults says.
    if (server.is_slot_room) xml.Leaf("seated_room", "1");
    if (include_defaults || server.max_people != 0) xml.Number("max_people", server.max_people);
    if (!server.effects.empty()) {
        xml.Open("effects");
        // Effect names are upper-cased on output; an empty list gives no effects element, even
        // with include_defaults.
        for (const std::string& effect : server.effects) xml.Leaf("effect", Upper(effect));
        xml.Close("effects");
    }
    if (include_defaults || server.expiry_timestamp != 0) xml.Leaf("expiry", ExpiryText(server.expiry_timestamp));
    if (include_defaults || server.hearing_range != 0) xml.Number("hearing_range", server.hearing_range);
    // With include_defaults, an empty profile still yields an empty hearing_profile element.
    if (include_defaults || !server.hearing_profile.empty()) {
        xml.Open("hearing_profile");
        for (const ServerData::Point& point : server.hearing_profile) {
            xml.Open("point");
            xml.Number("distance", point.distance);
            xml.Number("gain", point.gain);
            xml.Close("point");
        }
        xml.Close("hearing_profile");
    }
    xml.Close("room_spec");

    // The slot element appears only for a nonzero count, and its expiry only when set;
    // include_defaults plays no part here.
    if (slot.count != 0) {
        xml.Open("slot");
        if (internal) xml.Number("id", slot.id, true);
        xml.Number("count", slot.count);
        if (slot.expiry_timestamp != 0) xml.Leaf("expiry", ExpiryText(slot.expiry_timestamp));
        xml.Close("slot");
    }
    if (internal) {
        xml.Open("signature", true);
        xml.Number("key_id", key_id);
        // Base64url is used here, where Print uses standard Base64.
        xml.Leaf("data", SignatureSynopsis(signature, Base64UrlText));
        xml.Close("signature");
        xml.Leaf("checksum", Base64UrlText(checksum), true);
    }
    xml.Close("token");
    return xml.Text();
}
