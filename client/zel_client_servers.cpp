// Counted attachments to room managers and room servers, their connection flags, and the host-name cache.

#include "client/client_clock.h"
#include "client/zel_client.h"

namespace {

using clientclock::SecondsPassed;

// An address counts as resolved unless it is the default-constructed one or 255.255.255.255.
bool Resolved(const IPv4Address& address) {
    return address != IPv4Address() && address != IPv4Address(255, 255, 255, 255);
}

}  // namespace

// True when this room is among those attached to key. Only that key's entries are scanned.
bool ZEL_client::IsAttached(const std::multimap<ServerKey, WendRoom*>& servers, const ServerKey& key,
                            const WendRoom* room) {
    const auto [first, last] = servers.equal_range(key);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == room) return true;
    }
    return false;
}

// Removes every entry for the room, under any key, and disconnects a key only when its last room
// has gone. With two rooms on one server, the first release keeps the connection and the second
// drops it.
void ZEL_client::ReleaseServer(std::multimap<ServerKey, WendRoom*>& servers, WendRoom* room) {
    for (auto entry = servers.begin(); entry != servers.end();) {
        if (entry->second != room) {
            ++entry;
            continue;
        }
        const ServerKey key = entry->first;
        entry = servers.erase(entry);
        if (servers.count(key) == 0 && connection != nullptr) connection->Disconnect(key.address, key.port);
    }
}

// Releasing first keeps a room on at most one room manager. For a room alone on its server,
// acquiring the same key again disconnects and then connects anew. The connection opens only for
// the first room on a key. Both flags stay cleared under the room lock until
// RefreshConnectionStatus sets them.
void ZEL_client::AcquireRoomManager(WendRoom* room) {
    ReleaseRoomManager(room);
    const ServerKey key{room->room_manager_ip, room->room_manager_port};
    if (server_data.room_managers.count(key) == 0 && connection != nullptr) connection->Connect(key.address, key.port);
    server_data.room_managers.emplace(key, room);
    ScopedLock hold(room->room_lock.get());
    room->room_manager_reconn = false;
    room->room_manager_conn = false;
}

void ZEL_client::ReleaseRoomManager(WendRoom* room) {
    ReleaseServer(server_data.room_managers, room);
    ScopedLock hold(room->room_lock.get());
    room->room_manager_reconn = false;
    room->room_manager_conn = false;
}

void ZEL_client::AcquireRoomServer(WendRoom* room) {
    ReleaseRoomServer(room);
    const ServerKey key{room->room_server_ip, room->room_server_port};
    if (server_data.room_servers.count(key) == 0 && connection != nullptr) connection->Connect(key.address, key.port);
    server_data.room_servers.emplace(key, room);
    ScopedLock hold(room->room_lock.get());
    room->room_server_reconn = false;
    room->room_server_conn = false;
}

void ZEL_client::ReleaseRoomServer(WendRoom* room) {
    ReleaseServer(server_data.room_servers, room);
    ScopedLock hold(room->room_lock.get());
    room->room_server_reconn = false;
    room->room_server_conn = false;
}

// A multimap keeps equal keys together, so the connection is asked once per distinct key and the
// answer is copied to each room attached to it. The member pointers let one lambda serve both
// managers and servers.
void ZEL_client::RefreshConnectionStatus() {
    if (connection == nullptr) return;
    const auto refresh = [this](std::multimap<ServerKey, WendRoom*>& servers, bool WendRoom::*conn,
                                bool WendRoom::*reconn) {
        bool haveKey = false;
        ServerKey key;
        bool up = false;
        bool fresh = false;
        for (auto& [entryKey, room] : servers) {
            if (!haveKey || entryKey != key) {
                key = entryKey;
                haveKey = true;
                up = connection->IsConnected(key.address, key.port);
                fresh = connection->TakeConnectedFlag(key.address, key.port);
            }
            ScopedLock hold(room->room_lock.get());
            room->*conn = up;
            room->*reconn = fresh;
        }
    };
    refresh(server_data.room_managers, &WendRoom::room_manager_conn, &WendRoom::room_manager_reconn);
    refresh(server_data.room_servers, &WendRoom::room_server_conn, &WendRoom::room_server_reconn);
}

// A host asked for the first time gets an empty entry and false. RefreshHostNames resolves it
// later, and lookups return false until the address counts as resolved.
bool ZEL_client::LookupHostName(const std::string& host, IPv4Address* address) {
    const auto entry = server_data.host_names.find(host);
    if (entry == server_data.host_names.end()) {
        server_data.host_names.emplace(host, HostName{});
        return false;
    }
    if (!Resolved(entry->second.address)) return false;
    *address = entry->second.address;
    return true;
}

// Resolved entries are dropped after kHostNameLifetime seconds and are added again on the next
// lookup. Unresolved ones are tried again every kHostNameRetry seconds, and resolved takes the
// time of each attempt.
void ZEL_client::RefreshHostNames() {
    const TimeValue now = clientclock::Now();
    for (auto entry = server_data.host_names.begin(); entry != server_data.host_names.end();) {
        HostName& name = entry->second;
        if (Resolved(name.address)) {
            if (SecondsPassed(name.resolved, now, kHostNameLifetime)) {
                entry = server_data.host_names.erase(entry);
                continue;
            }
        } else if (SecondsPassed(name.resolved, now, kHostNameRetry)) {
            name.address = IPv4Address(entry->first.c_str());
            name.resolved = now;
        }
        ++entry;
    }
}

// One entry per attached room, in key order.
std::vector<ZEL_client::Attachment> ZEL_client::Attachments(ServerRole role) const {
    const auto& servers = role == ServerRole::kRoomManager ? server_data.room_managers : server_data.room_servers;
    std::vector<Attachment> attachments;
    for (const auto& [key, room] : servers) attachments.push_back({key, room});
    return attachments;
}

// Gives 0 when there is no connection.
uint32_t ZEL_client::ConnectionReferences(const IPv4Address& address, uint16_t port) {
    return connection != nullptr ? connection->RefCount(address, port) : 0;
}

std::map<std::string, ZEL_client::HostName> ZEL_client::CachedHostNames() const { return server_data.host_names; }
