#pragma once
// Runs outside reference tools (python3, sox) from tests.

#include <string>
#include <vector>

namespace zeltest {

struct ToolResult {
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs `python3 -c script` with `input` on standard input; standard output is returned.
ToolResult RunPython(const std::string& script, const std::string& input = {});

// Runs a program with arguments (no shell), standard input from `input`.
ToolResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

// True when the program can be found on PATH.
bool HaveProgram(const std::string& name);

// A fresh directory under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Speech spoken by espeak-ng in the voice, as 16 kHz single-channel samples (through sox); empty when either
// tool fails or is missing.
std::vector<float> Speak(const std::string& text, const std::string& voice = "en");

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Hex text of bytes, lower case, no separators.
std::string ToHex(const void* data, size_t size);
std::string ToHex(const std::string& bytes);
std::vector<unsigned char> FromHex(const std::string& hex);

}  // namespace zeltest
