// The parameter table of the companion links: what each key answers and what each change does.

#include "codec/codec_manager.h"
#include "engine/engine_stats.h"
#include "engine/ice_client_with_link.h"
#include "engine/wend_engine.h"
#include "net/network_socket.h"

#include <cmath>
#include <cstdio>
#include "platform/clock.h"
#include <limits>
#include <string_view>
#include <unordered_map>

namespace WendClientPrivate {

namespace {

using Link::Value;
using Link::ValueKind;

// dB levels are reported as whole numbers toward zero; a value with no integer form reads 0.
int32_t TowardZero(float value) {
    // NaN fails the test and reads 0, as does any magnitude from 2147483520, the largest float
    // below 2^31; otherwise the cast drops the fraction, so -12.7 dB reads -12.
    if (!(std::fabs(value) < 2147483520.0f)) return 0;
    return static_cast<int32_t>(value);
}

// The int16 range, -32768 to 32767: a yaw of 40000 is ignored.
bool FitsInt16(int32_t value) {
    return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

}  // namespace

const char* RenderTypeText(uint32_t renderType) {
    switch (renderType) {
        case RENDER_MONO: return "mono";
        case RENDER_51: return "5.1";
        case RENDER_HEADPHONE: return "halvoheadphone";
        case RENDER_VIRTUAL_SPEAKER: return "halvovirtualspeaker";
        case RENDER_71: return "7.1";
        // Any other type reads as the empty string, which is also what the enginetype key answers
        // for it.
        default: return "";
    }
}

// user is cast back to the client engine; SetParameter ignores its bool argument.
Link::Value ICEClientWithLink::QueryParameter(const std::string& key, void* user) {
    return static_cast<ICEClientWithLink*>(user)->Query(key);
}

void ICEClientWithLink::SetParameter(const std::string& key, const Link::Value& value, bool, void* user) {
    static_cast<ICEClientWithLink*>(user)->Set(key, value);
}

Link::Value ICEClientWithLink::Query(const std::string& key) {
    using Answer = Value (*)(ICEClientWithLink&);
    // Never destroyed: a link's thread may still ask while the static objects go at exit.
    static const auto& table = *new std::unordered_map<std::string_view, Answer>{
        {"version", [](ICEClientWithLink& c) {
             int32_t major = 0, minor = 0, build = 0;
             // Three ints and two dots need at most 35 characters, so 40 holds the text and its
             // terminator.
             c.Engine()->GetVersion(major, minor, build);
             char text[40];
             std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, build);
             return Value::String(text);
         }},
        {"ASname", [](ICEClientWithLink& c) { EngineStats s; return Value::String(c.Engine()->GetStats(s).as_name); }},
        {"GSname", [](ICEClientWithLink& c) { EngineStats s; return Value::String(c.Engine()->GetStats(s).gs_name); }},
        {"playername", [](ICEClientWithLink& c) { return Value::String(c.Engine()->GetName()); }},
        {"volume", [](ICEClientWithLink& c) { return Value::Float(c.Engine()->GetVolume(c.OutputPathLane(0))); }},
        {"halvoheadphone", [](ICEClientWithLink& c) {
             // True only for RENDER_HEADPHONE; enginetype gives the full name of any type.
             return Value::Bool(c.Engine()->GetRenderType(c.OutputPathLane(0)) == RENDER_HEADPHONE);
         }},
        {"GSconnected", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetGSConnected()); }},
        {"ASconnected", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetASConnected()); }},
        {"applicationPID", [](ICEClientWithLink& c) {
             return Value::Integer(static_cast<int32_t>(c.GetApplicationPID()));
         }},
        {"applicationname", [](ICEClientWithLink& c) { return Value::String(c.GetApplicationName()); }},
        {"yaw", [](ICEClientWithLink& c) {
             int16_t yaw = 0, pitch = 0, roll = 0;
             c.Engine()->GetRotation(yaw, pitch, roll);
             // Only the yaw is answered; pitch and roll are read and dropped.
             return Value::Integer(yaw);
         }},
        {"talking", [](ICEClientWithLink& c) {
             EngineStats s;
             Value v = Value::Bool(false);
             // The value keeps its Bool kind while its integer carries own_level, so a reader of
             // the integer sees the level itself.
             v.integer = c.Engine()->GetStats(s).own_level;
             return v;
         }},
        {"ASip", [](ICEClientWithLink& c) { return Value::Address(c.Engine()->GetServerAddress()); }},
        {"ASport", [](ICEClientWithLink& c) { return Value::Integer(c.Engine()->GetServerPort()); }},
        {"ping", [](ICEClientWithLink& c) { EngineStats s; return Value::Integer(c.Engine()->GetStats(s).ping); }},
        {"localport", [](ICEClientWithLink& c) {
             EngineStats s;
             return Value::Integer(c.Engine()->GetStats(s).local_port);
         }},
        {"enginetype", [](ICEClientWithLink& c) {
             // The current render type of output path 0 as text, in the same names SetEngineType
             // compares against.
             return Value::String(RenderTypeText(c.Engine()->GetRenderType(c.OutputPathLane(0))));
         }},
        {"rate", [](ICEClientWithLink& c) {
             // Read-only: a set of rate is accepted and does nothing.
             return Value::Integer(static_cast<int32_t>(c.Engine()->GetTransmitRate()));
         }},
        {"codecid", [](ICEClientWithLink& c) { return Value::Integer(c.Engine()->GetCodecId()); }},
        {"codec", [](ICEClientWithLink& c) {
             return Value::String(CodecManager::Instance()->GetName(c.Engine()->GetCodecId()));
         }},
        {"codecs", [](ICEClientWithLink&) {
             std::string names;
             // Every listed codec's name, each followed by a newline.
             for (const auto& [id, name] : CodecManager::Instance()->ListCodecs()) names += name + "\n";
             return Value::String(names);
         }},
        {"bytein", [](ICEClientWithLink& c) { EngineStats s; return Value::Integer(c.Engine()->GetStats(s).netin); }},
        {"byteout", [](ICEClientWithLink& c) { EngineStats s; return Value::Integer(c.Engine()->GetStats(s).netout); }},
        {"playerid", [](ICEClientWithLink& c) {
             // Cast to unsigned 32 bits, then read as signed: an ID of 0xFFFFFFFF answers -1.
             return Value::Integer(static_cast<int32_t>(static_cast<uint32_t>(c.Engine()->GetID())));
         }},
        {"silencedetection", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetSilenceSuppression()); }},
        {"loopback", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetLoopback()); }},
        {"P2P", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetPeerToPeer()); }},
        {"alwayssend", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetAlwaysSend()); }},
        {"uptime", [](ICEClientWithLink& c) {
             // Whole seconds of wall time since startTime_, cast to int32.
             return Value::Integer(static_cast<int32_t>(platform::WallSeconds() - c.startTime_));
         }},
        {"gamename", [](ICEClientWithLink& c) { return Value::String(c.GameNameShort()); }},
        {"gamename_short", [](ICEClientWithLink& c) { return Value::String(c.GameNameShort()); }},
        {"gamename_full", [](ICEClientWithLink& c) { return Value::String(c.GameNameFull()); }},
        {"mute", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetMute(c.OutputPathLane(0))); }},
        {"mutemic", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetPauseSendAudio(c.InputPathLane())); }},
        {"echoadapt", [](ICEClientWithLink&) { return Value::Bool(false); }},
        {"echosupression", [](ICEClientWithLink& c) {
             return Value::Bool(c.Engine()->GetEchoSuppression(c.InputPathLane()));
         }},
        {"cleanNoiseLevel", [](ICEClientWithLink& c) {
             // The noise, echo and AGC values go through TowardZero as whole numbers; the other
             // clean levels stay floats.
             return Value::Integer(TowardZero(c.Engine()->GetNoiseLevel(c.InputPathLane())));
         }},
        {"cleanEchoLevel", [](ICEClientWithLink& c) {
             return Value::Integer(TowardZero(c.Engine()->GetEchoLevel(c.InputPathLane())));
         }},
        {"cleanAGCGain", [](ICEClientWithLink& c) {
             return Value::Integer(TowardZero(c.Engine()->GetAGCGain(c.InputPathLane())));
         }},
        {"cleanVoiceLevel", [](ICEClientWithLink& c) { return Value::Float(c.Engine()->GetVoiceLevel(c.InputPathLane())); }},
        {"cleanRefLevel", [](ICEClientWithLink& c) { return Value::Float(c.Engine()->GetRefLevel(c.InputPathLane())); }},
        {"cleanInLevel", [](ICEClientWithLink& c) { return Value::Float(c.Engine()->GetInLevel(c.InputPathLane())); }},
        {"cleanOutLevel", [](ICEClientWithLink& c) { return Value::Float(c.Engine()->GetOutLevel(c.InputPathLane())); }},
        {"vad", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetVoiceActivity(c.InputPathLane())); }},
        {"audiologging", [](ICEClientWithLink& c) { return Value::Bool(c.Engine()->GetAudioLogging()); }},
        {"statedump", [](ICEClientWithLink&) { return Value::Bool(false); }},
        {"gameicon", [](ICEClientWithLink& c) { return Value::String(c.GameIcon()); }},
    };
    // The lock is taken only after the table exists; an unknown key, or no engine, answers a
    // default Value.
    ScopedLock hold(ClientLock());
    const auto found = table.find(key);
    return found != table.end() && Engine() ? found->second(*this) : Value{};
}

void ICEClientWithLink::Set(const std::string& key, const Link::Value& value) {
    using Change = void (*)(ICEClientWithLink&, const Value&);
    using Table = std::unordered_map<std::string_view, Change>;
    // Never destroyed, these tables: a link's thread may still set while the static objects go at exit.
    static const Table& strings = *new Table{
        {"codec", [](ICEClientWithLink& c, const Value& v) {
             CodecManager* codecs = CodecManager::Instance();
             const CodecId id = codecs->GetId(v.text);
             // Codec id 0, or the codec already in use, changes nothing; otherwise the codec is
             // set only when one of its rates is at least 8000, so rates 8000 and 16000 pass at
             // the first.
             if (id == 0 || id == c.Engine()->GetCodecId()) return;
             for (uint32_t rate : codecs->GetRates(id)) {
                 if (rate >= 8000) {
                     c.Engine()->setCodec(id);
                     return;
                 }
             }
         }},
        {"playername", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetName(v.text.c_str()); }},
        {"enginetype", [](ICEClientWithLink& c, const Value& v) { c.SetEngineType(v.text); }},
    };
    // Keys settable with an integer value; each range check below drops an out-of-range value
    // without a word.
    static const Table& integers = *new Table{
        {"yaw", [](ICEClientWithLink& c, const Value& v) {
             // Pitch and roll are set to 0; an out-of-range yaw changes nothing.
             if (FitsInt16(v.integer)) c.Engine()->SetRotation(static_cast<int16_t>(v.integer), 0, 0);
         }},
        {"ASport", [](ICEClientWithLink& c, const Value& v) {
             // The port must be 0 to 65535; the server address stays.
             if (v.integer >= 0 && v.integer <= 0xFFFF)
                 c.Engine()->SetServer(c.Engine()->GetServerAddress(), static_cast<uint16_t>(v.integer));
         }},
        // The client engine's own SetID, so that the link passes the same checks as the game.
        {"playerid", [](ICEClientWithLink& c, const Value& v) {
             // A negative integer is sign-extended: -1 becomes 0xFFFFFFFFFFFFFFFF.
             c.SetID(static_cast<uint64_t>(static_cast<int64_t>(v.integer)), 0);
         }},
        {"codecid", [](ICEClientWithLink& c, const Value& v) {
             // Only ids 0 to 255 reach the engine.
             if (v.integer >= 0 && v.integer <= 0xFF) c.Engine()->setCodec(static_cast<uint8_t>(v.integer));
         }},
        {"rate", [](ICEClientWithLink&, const Value&) {}},
        {"localport", [](ICEClientWithLink& c, const Value& v) {
             if (v.integer < 0 || v.integer > 0xFFFF) return;
             const auto port = static_cast<uint16_t>(v.integer);
             // A held socket takes the port itself; without one the engine gets it.
             if (NetworkSocket* socket = c.HeldSocket()) {
                 socket->SetPort(port);
             } else {
                 c.Engine()->SetLocalPort(port);
             }
         }},
    };
    static const Table& addresses = *new Table{
        {"ASip", [](ICEClientWithLink& c, const Value& v) {
             // The address changes, the current port stays.
             c.Engine()->SetServer(v.address, c.Engine()->GetServerPort());
         }},
    };
    static const Table& bools = *new Table{
        {"mutemic", [](ICEClientWithLink& c, const Value& v) {
             // Bools arrive in the integer field: any nonzero value is true.
             c.Engine()->SetPauseSendAudio(c.InputPathLane(), v.integer != 0);
         }},
        {"mute", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetMute(c.OutputPathLane(0), v.integer != 0); }},
        {"silencedetection", [](ICEClientWithLink& c, const Value& v) {
             c.Engine()->SetSilenceSuppression(v.integer != 0);
         }},
        {"loopback", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetLoopback(v.integer != 0); }},
        {"P2P", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetPeerToPeer(v.integer != 0); }},
        {"alwayssend", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetAlwaysSend(v.integer != 0); }},
        {"echoadapt", [](ICEClientWithLink& c, const Value&) { c.Engine()->RestartEchoAdaptation(c.InputPathLane()); }},
        {"echosupression", [](ICEClientWithLink& c, const Value& v) { c.SetEchoSupression(v.integer != 0); }},
        {"audiologging", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetAudioLogging(v.integer != 0); }},
        {"statedump", [](ICEClientWithLink& c, const Value&) { c.GetLog(); }},
    };
    static const Table& floats = *new Table{
        {"volume", [](ICEClientWithLink& c, const Value& v) { c.Engine()->SetVolume(c.OutputPathLane(0), v.number); }},
    };

    const Table* table = nullptr;
    // The table is chosen by the value's kind, so a key sent with another kind finds nothing: yaw
    // as a float does nothing. A None value returns before the lock.
    switch (value.kind) {
        case ValueKind::String: table = &strings; break;
        case ValueKind::Integer: table = &integers; break;
        case ValueKind::Address: table = &addresses; break;
        case ValueKind::Bool: table = &bools; break;
        case ValueKind::Float: table = &floats; break;
        case ValueKind::None: return;
    }
    ScopedLock hold(ClientLock());
    const auto found = table->find(key);
    // Without an engine no change runs.
    if (found != table->end() && Engine()) found->second(*this, value);
}

void ICEClientWithLink::SetEngineType(const std::string& text) {
    DeviceInfo spatial{};
    int32_t currentType = 0;
    // Nothing changes when the spatial path's device cannot be read, or when the text already
    // names its current type.
    if (GetDevice(PATH_SPATIAL, &spatial, &currentType) != ICE_NO_ERROR) return;
    if (text == RenderTypeText(static_cast<uint32_t>(currentType))) return;
    // Never destroyed: a link's thread may still change the type while the static objects go at exit.
    static const auto& types = *new std::unordered_map<std::string_view, RenderType>{
        {"halvoheadphone", RENDER_HEADPHONE}, {"mono", RENDER_MONO},   {"surround", RENDER_51},
        {"5.1", RENDER_51},                   {"directx", RENDER_51},  {"halvovirtualspeaker", RENDER_VIRTUAL_SPEAKER},
        {"7.1", RENDER_71},
    };
    const auto type = types.find(text);
    // Unknown text changes nothing; surround and directx are taken as 5.1.
    if (type == types.end()) return;
    DeviceInfo walkieTalkie{};
    // When the walkie-talkie path uses the same device, both paths are set together, so they stay
    // on it with the new type.
    const bool shared = GetDevice(PATH_WALKIE_TALKIE, &walkieTalkie, nullptr) == ICE_NO_ERROR &&
                        walkieTalkie.guid == spatial.guid;
    // The device and sub-device stay as they were; only the render type passed changes.
    SetDevice(shared ? PATH_SPATIAL | PATH_WALKIE_TALKIE : PATH_SPATIAL, spatial.guid, static_cast<int32_t>(spatial.sub_device),
              type->second);
}

}  // namespace WendClientPrivate
