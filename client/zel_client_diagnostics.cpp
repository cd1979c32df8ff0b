// Diagnostics: the log size, the engines' audio logs and the client state dump.

#include "client/api_locks.h"
#include "client/client_state_dump.h"
#include "client/client_text.h"
#include "client/result_codes.h"
#include "client/zel_client.h"
#include "foundation/log_text.h"
#include "foundation/memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace {

// SetAudioLoggingAll reports refusals under this one label whether it is switching logging on or
// off.
constexpr const char* kAudioLoggingLabel = "EnableAudioLogging:ice->SetAudioLogging";

// Copies the text into a fixed field of 256 characters, cut to 255 and NUL-terminated.
template <size_t N>
void CopyName(char (&field)[N], const std::string& text) {
    // snprintf writes at most N-1 characters and always adds the terminator, so a longer name is
    // cut short instead of running past the field; N comes from the array's type, so a plain
    // pointer would not compile here.
    std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace

ZEL_Error ZEL_client::SetLoggingLines(uint32_t lines) {
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    // The count is stored, and the client's log resized, before any engine is told, so it stands
    // even if every engine refuses; the call still returns ZEL_NO_ERROR then.
    client_data.log_lines = lines;
    log->SetLogSize(lines);
    // Every engine is told, failed rooms included; a refusal is logged and the others still follow.
    for (auto& [id, room] : client_data.rooms) {
        // Each engine is called under its own room's lock, which is taken and let go one room at a
        // time.
        ScopedLock hold(room->room_lock.get());
        ReportIceError(*log, "EnableAudioLogging:ice->SetLoggingSize",
                       room->ice->SetLoggingSize(static_cast<int32_t>(lines)));
    }
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::SetAudioLoggingAll(bool on) {
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    // The stored flag is also passed to each engine's CreateStateDump when StateDumpText builds a
    // dump; here, unlike in SetEchoReduction, failed rooms are switched too.
    client_data.audio_logging = on;
    for (auto& [id, room] : client_data.rooms) {
        ScopedLock hold(room->room_lock.get());
        ReportIceError(*log, kAudioLoggingLabel, room->ice->SetAudioLogging(on));
    }
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::EnableAudioLogging() { return SetAudioLoggingAll(true); }

ZEL_Error ZEL_client::DisableAudioLogging() { return SetAudioLoggingAll(false); }

ZEL_Error ZEL_client::CreateStateDump(ZEL_StateDump** out) {
    // The null check comes before the client hold, so a null out gets ZEL_NULL_PARAMETER even
    // before initialisation.
    if (out == nullptr) return ZEL_NULL_PARAMETER;
    ClientHold hold = HoldClient(true);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;

    // The same timestamp goes into both the text name and the zip name, so the two files of one
    // dump match.
    const std::string time = StateDumpTime(std::time(nullptr));
    const std::string textName = StateDumpTextName(time, this);
    std::unique_ptr<MemoryZip> archive;
    // archive stays null unless some engine hands over a file that is not text.
    const std::string text = StateDumpText(textName, archive);

    // calloc zeroes the record, so with no archive zip_name is empty and zip_size and zip_data are
    // zero, which DeleteStateDump can free as they are.
    auto* dump = static_cast<ZEL_StateDump*>(std::calloc(1, sizeof(ZEL_StateDump)));
    char* textCopy = static_cast<char*>(std::malloc(text.size() + 1));
    if (dump == nullptr || textCopy == nullptr) {
        std::free(dump);
        std::free(textCopy);
        log->Error("ZEL_client::CreateStateDump", "No memory for a dump of %zu bytes", text.size());
        // Neither allocation survives, since free does nothing with a null, and *out is left as it
        // was.
        return MapIceError(ICE_NO_MEMORY);
    }
    CopyName(dump->text_name, textName);
    // The terminator is copied too: a 5-byte text takes 6 bytes, while text_size records 5.
    std::memcpy(textCopy, text.c_str(), text.size() + 1);
    dump->text_size = static_cast<uint32_t>(text.size());
    dump->text = textCopy;

    if (archive) {
        uint32_t size = 0;
        // The bytes from Finish are copied into malloc'd memory, so they outlive archive, which is
        // destroyed when this function returns, and the game can release them through
        // DeleteStateDump.
        const uint8_t* bytes = archive->Finish(&size);
        // A null from Finish is handled the same way as a failed allocation.
        void* copy = bytes != nullptr ? std::malloc(size) : nullptr;
        if (copy != nullptr) {
            std::memcpy(copy, bytes, size);
            CopyName(dump->zip_name, StateDumpZipName(time, this));
            dump->zip_size = size;
            dump->zip_data = copy;
        } else {
            // No archive rather than one that silently misses an audio log.
            log->Error("ZEL_client::CreateStateDump", "%s", "The audio logs could not be archived");
        }
    }
    *out = dump;
    return ZEL_NO_ERROR;
}

// Builds the dump text room by room. Each engine's text files go inline after its room's
// description; every other file goes into archive as "Room <id>/<name>", so room 3's a.wav becomes
// "Room 3/a.wav".
std::string ZEL_client::StateDumpText(const std::string& textName, std::unique_ptr<MemoryZip>& archive) {
    std::ostringstream out;
    out << "ZELClient State Dump " << textName << "\n\n";
    out << "ZEL_VERSION = " << kDllVersion << "\n";
    out << "client_data.app_version = " << LogText(client_data.app_version).c_str() << "\n";
    out << "client_data.connection_port = " << client_data.connection_port << "\n";
    out << "client_data.have_input_device_id = " << int{client_data.have_input_device_id} << "\n";
    out << "client_data.input_device_id = " << DeviceGUIDText(client_data.input_device_id) << "\n";
    out << "client_data.input_sub_device = " << client_data.input_sub_device << "\n";
    out << "client_data.game_name_short = " << LogText(client_data.game_name_short).c_str() << "\n";
    out << "client_data.game_name_full = " << LogText(client_data.game_name_full).c_str() << "\n";
    out << "client_data.state = " << client_data.state << "\n";
    out << "client_data.rooms (size=" << client_data.rooms.size() << ")\n";

    for (auto& [id, room] : client_data.rooms) {
        out << "\nRoom id " << id << ", WendRoom = 0x" << DumpAddress(room.get()) << "\n";
        out << room->ToText("\t");
        std::string engineText;
        {
            ScopedLock hold(room->room_lock.get());
            // The count returned drives the loop, so zero or a negative count adds no files.
            const int32_t files = room->ice->CreateStateDump(client_data.audio_logging.load());
            for (int32_t index = 0; index < files; ++index) {
                const char* name = nullptr;
                const char* data = nullptr;
                int32_t size = 0;
                const ICEError got = room->ice->GetStateDumpFile(static_cast<uint32_t>(index), &name, &data, &size);
                // A file that cannot be fetched is logged and skipped, and the room's remaining
                // files are still read.
                if (got != ICE_NO_ERROR) {
                    ReportIceError(*log, "CreateStateDump:ice->DumpState", got);
                    continue;
                }
                const std::string fileName = name != nullptr ? name : "";
                // A null data pointer or a size of zero or less gives 0 bytes, so a size of -1
                // adds an empty file instead of a huge one.
                const uint32_t bytes = data != nullptr && size > 0 ? static_cast<uint32_t>(size) : 0;
                if (IsTextDumpFile(fileName)) {
                    AppendEngineTextFile(engineText, fileName, data, bytes);
                    continue;
                }
                // The archive is created on the first non-text file, so a dump made only of text
                // files has no zip.
                if (!archive) archive = std::make_unique<MemoryZip>();
                archive->AddFile("Room " + std::to_string(id) + "/" + fileName, data, bytes, true);
            }
        }
        out << engineText;
    }

    out << "\nserver_data.room_servers (size=" << server_data.room_servers.size() << ")\n";
    for (const auto& [key, room] : server_data.room_servers) {
        out << "\tRoomServer " << key.address.ToString() << ":" << key.port << " WendRoom  = 0x" << DumpAddress(room)
            << "\n";
    }
    out << "\nserver_data.room_managers (size=" << server_data.room_managers.size() << ")\n";
    for (const auto& [key, room] : server_data.room_managers) {
        out << "\tRoomManager " << key.address.ToString() << ":" << key.port << " WendRoom = 0x" << DumpAddress(room)
            << "\n";
    }

    out << "\n";
    if (connection) {
        out << connection->DumpState("") << "\n";
        for (const auto& [number, line] : connection->GetLog(0)) out << line << "\n";
    }

    out << "ZEL log:\n";
    MemoryFile recent;
    log->DumpRecentLines(recent, "\t");
    // The size is given explicitly, so the recent lines need no terminator.
    out << std::string(reinterpret_cast<const char*>(recent.GetData()), recent.GetSize());
    return out.str();
}

ZEL_Error ZEL_client::DeleteStateDump(ZEL_StateDump* dump) {
    // This frees what CreateStateDump allocated with calloc and malloc; a null zip_data, left when
    // there is no archive, is passed to free harmlessly.
    if (dump == nullptr) return ZEL_NULL_PARAMETER;
    std::free(dump->text);
    std::free(dump->zip_data);
    std::free(dump);
    return ZEL_NO_ERROR;
}
