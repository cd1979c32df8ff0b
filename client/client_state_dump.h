#pragma once
// Pieces of the client state dump's text and names.

#include <cstdint>
#include <ctime>
#include <string>

// The UTC time as "%Y-%m-%d_%H-%M-%S", the stem of both dump names.
std::string StateDumpTime(std::time_t now);

// An address as upper-case hexadecimal digits, zero-padded to the width of a pointer (16 digits here).
std::string DumpAddress(const void* address);

// The dump names: the time stem, "_r", the client's address, then "_ZELClient.txt" or "_ZELClient.zip".
std::string StateDumpTextName(const std::string& time, const void* client);
std::string StateDumpZipName(const std::string& time, const void* client);

// An engine's text file inside the client text: an empty line, a tab with the file's name and ":", then
// every line of the file behind a tab (split at "\n", one "\r" before it dropped; a file ending in "\n"
// ends with a line holding the tab alone), then two empty lines.
void AppendEngineTextFile(std::string& out, const std::string& name, const char* data, uint32_t size);

// Whether an engine dump file is a text (its name ends in ".txt") rather than an audio log.
bool IsTextDumpFile(const std::string& name);
