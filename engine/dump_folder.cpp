/*
 * Finds the per-user folder for dump files and writes in-memory files into it with owner-only
 * permissions. DumpFolder picks $XDG_STATE_HOME/zel, else <home>/.local/state/zel, and
 * DumpFileName reduces a name to one plain path component. DumpFolderWriter makes and opens the
 * folder once, then checks it through its descriptor: a real folder, owned by the effective user
 * and closed to others. Save then creates each file relative to that descriptor. Failures leave a
 * message in error_, and a writer whose folder did not open refuses every Save.
 */
#include "engine/dump_folder.h"

#include "foundation/memory_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace WendClientPrivate {

namespace {

constexpr const char* kFolderName = "zel";

std::string HomeFolder() {
    // HOME counts only when it is absolute; otherwise the user's password entry is read with the
    // reentrant getpwuid_r, and empty means neither source gave an absolute path.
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
    // at stops at each later slash and at the end, so "/a/b" makes "/a" then "/a/b"; starting at 1
    // skips the root, and a name that already exists counts as made.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string ErrnoText(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace

std::string DumpFolder() {
    // Only an absolute value is used; the result is empty when no absolute home is found either.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/" + kFolderName;
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return home + "/.local/state/" + kFolderName;
}

std::string DumpFileName(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    // Keeps only the last component, then replaces every character that is not a letter, a digit,
    // '-', '_' or a non-leading '.': "../x" becomes "x", ".hidden" becomes "_hidden", and a name
    // ending in '/' becomes "dump".
    std::string out = slash == std::string::npos ? name : name.substr(slash + 1);
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && i != 0);
        if (!plain) out[i] = '_';
    }
    return out.empty() ? "dump" : out;
}

DumpFolderWriter::DumpFolderWriter(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    // Refuses a relative path and a leaf that is empty (a trailing slash), "." or ".."; "/x" gets
    // the parent "/".
    if (path.empty() || path[0] != '/' || leaf.empty() || leaf == "." || leaf == "..") {
        error_ = "no usable dump folder";
        return;
    }
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (!MakeFolders(parent)) {
        Fail("cannot make " + parent);
        return;
    }
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        Fail("cannot open " + parent);
        return;
    }
    // Made here or already there: either way it is looked at through the descriptor, not the name.
    if (::mkdirat(parentFd, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail("cannot make the folder");
        ::close(parentFd);
        return;
    }
    folder_ = ::openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close can overwrite errno. ELOOP comes from O_NOFOLLOW meeting a symbolic link,
    // and ENOTDIR from O_DIRECTORY meeting a non-folder.
    const int openError = errno;
    ::close(parentFd);
    if (folder_ < 0) {
        error_ = openError == ELOOP || openError == ENOTDIR ? "a link or a file stands in the folder's place"
                                                            : "cannot open the folder: " + ErrnoText(openError);
        return;
    }
    struct stat info {};
    if (::fstat(folder_, &info) != 0) {
        Fail("cannot look at the folder");
    } else if (info.st_uid != ::geteuid()) {
        error_ = "the folder belongs to another user";
    } else if ((info.st_mode & 077) != 0) {
        // Any group or other bits are cleared by setting 0700; tightened_ records that this was
        // done.
        tightened_ = ::fchmod(folder_, 0700) == 0;
        if (!tightened_) Fail("the folder is open to others and cannot be closed to them");
    }
    // Any failure closes the descriptor, so Save reports that the folder is not open.
    if (!error_.empty()) {
        ::close(folder_);
        folder_ = -1;
    }
}

DumpFolderWriter::~DumpFolderWriter() {
    if (folder_ >= 0) ::close(folder_);
}

// Reads errno, so it must follow the failed call directly; returning false lets it end an
// expression, as in the fchmod check in Save.
bool DumpFolderWriter::Fail(const std::string& what) {
    error_ = what + ": " + ErrnoText(errno);
    return false;
}

bool DumpFolderWriter::Save(MemoryFile& file) {
    error_.clear();
    if (folder_ < 0) {
        error_ = "the folder is not open";
        return false;
    }
    const std::string name = DumpFileName(file.GetName());
    // Whatever stands under the name may have been planted (a hard link passes O_NOFOLLOW): it goes, and
    // the file is made anew. What cannot be removed (a folder) keeps the name taken, and the exclusive
    // create below fails.
    ::unlinkat(folder_, name.c_str(), 0);
    const int fd = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Fail("cannot create " + name);
    // The process's file-mode mask may have narrowed the mode.
    bool ok = ::fchmod(fd, 0600) == 0 || Fail("cannot set the mode of " + name);
    const uint8_t* data = file.GetData();
    size_t left = file.GetSize();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        // An interrupted write is retried; a write of 0 bytes is given EIO so the message carries
        // a reason.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = Fail("cannot write " + name);
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // A failing close also means lost data, but only the first error is kept.
    if (::close(fd) != 0 && ok) ok = Fail("cannot write " + name);
    // A half-written file is no dump.
    if (!ok) ::unlinkat(folder_, name.c_str(), 0);
    return ok;
}

}  // namespace WendClientPrivate
