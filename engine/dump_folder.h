#pragma once
// Where the client engines save their logs and audio logs: a folder of the library's own under the user's
// state directory, files readable by the user alone, with names the library makes.

#include <string>

class MemoryFile;

namespace WendClientPrivate {

// "zel" under $XDG_STATE_HOME when that is an absolute path, else under the home directory's .local/state
// ($HOME, else the password database). Empty when no home can be found.
std::string DumpFolder();

// The file's name reduced to a plain file name: its last path component, every character other than a
// letter, a digit, '-', '_' or '.' replaced by '_', and a leading '.' too, so it can be neither hidden nor a
// path. "dump" when nothing is left.
std::string DumpFileName(const std::string& name);

// The dump folder held open by descriptor while files are saved into it. Another local user may have
// planted links or files on the way, so the folder itself is never reached through a link and must belong
// to the user, and every file is created anew in it: nothing is written through a name someone else made.
class DumpFolderWriter {
public:
    // Opens the folder at the absolute path, making it (mode 0700) and its missing parents when needed. The
    // parents are the user's own setting and are taken as they are; the last step never follows a link. A
    // folder of the user's that is open to others is closed to them (0700).
    explicit DumpFolderWriter(const std::string& path);
    ~DumpFolderWriter();
    DumpFolderWriter(const DumpFolderWriter&) = delete;
    DumpFolderWriter& operator=(const DumpFolderWriter&) = delete;

    bool IsOpen() const { return folder_ >= 0; }
    // The folder was open to others and has been set to 0700.
    bool Tightened() const { return tightened_; }
    // Why the folder could not be opened, or why the last Save failed.
    const std::string& Error() const { return error_; }

    // Writes the file's data as a new file, mode 0600, under DumpFileName of its name; whatever had that
    // name is removed first (a link goes, its target stays untouched). False, with nothing left under the
    // name, when it cannot be written.
    bool Save(MemoryFile& file);

private:
    bool Fail(const std::string& what);

    int folder_ = -1;
    bool tightened_ = false;
    std::string error_;
};

}  // namespace WendClientPrivate
