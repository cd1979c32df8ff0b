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

// Writes the file's data into the folder (made, mode 0700, when missing) under DumpFileName of its name,
// mode 0600, replacing a file of that name but never following a link. False when it cannot be written.
bool SaveToDumpFolder(MemoryFile& file, const std::string& folder);

}  // namespace WendClientPrivate
