#include "engine/dump_folder.h"

#include "foundation/memory_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace WendClientPrivate {

namespace {

constexpr const char* kFolderName = "zel";

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// Makes every missing folder of the absolute path, each readable by the user alone.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string DumpFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/" + kFolderName;
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return home + "/.local/state/" + kFolderName;
}

std::string DumpFileName(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    std::string out = slash == std::string::npos ? name : name.substr(slash + 1);
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && i != 0);
        if (!plain) out[i] = '_';
    }
    return out.empty() ? "dump" : out;
}

bool SaveToDumpFolder(MemoryFile& file, const std::string& folder) {
    if (folder.empty() || folder[0] != '/' || !MakeFolders(folder)) return false;
    const std::string path = folder + "/" + DumpFileName(file.GetName());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A file that was there already keeps its mode otherwise.
    bool ok = ::fchmod(fd, 0600) == 0;
    const uint8_t* data = file.GetData();
    size_t left = file.GetSize();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace WendClientPrivate
