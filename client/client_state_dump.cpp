/*
 * Builds the pieces of a client state dump. StateDumpTime gives a UTC stem and DumpAddress gives
 * the client's pointer as fixed-width hexadecimal. The two name functions join these, so the text
 * and the zip of one dump share a stem. AppendEngineTextFile indents one engine file into the
 * client text, and IsTextDumpFile tells engine text files from audio logs by their suffix.
 */
#include "client/client_state_dump.h"

#include <cinttypes>
#include <cstdio>

std::string StateDumpTime(std::time_t now) {
    std::tm parts{};
    // gmtime_r converts to UTC into the caller's own struct, so two dumps taken at once do not
    // share a buffer.
    gmtime_r(&now, &parts);
    char text[100];
    // strftime returns 0 when the text would not fit; the stem has 19 characters, well inside 100.
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &parts);
    return std::string(text, length);
}

std::string DumpAddress(const void* address) {
    char text[2 * sizeof(void*) + 1];
    // The width comes in as an argument. With 8-byte pointers, address 0x1a2b becomes
    // "0000000000001A2B".
    std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<uintptr_t>(address));
    return text;
}

std::string StateDumpTextName(const std::string& time, const void* client) {
    return time + "_r" + DumpAddress(client) + "_ZELClient.txt";
}

std::string StateDumpZipName(const std::string& time, const void* client) {
    return time + "_r" + DumpAddress(client) + "_ZELClient.zip";
}

void AppendEngineTextFile(std::string& out, const std::string& name, const char* data, uint32_t size) {
    out += "\n\t" + name + ":\n";
    // A null data pointer reads as an empty file, which still writes one line holding the tab
    // alone.
    const std::string text(data != nullptr ? data : "", data != nullptr ? size : 0);
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        // For "a\r\nb\n" the pieces are "a", "b" and "", so the final newline yields a last line
        // holding only the tab.
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        out += "\t" + piece + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out += "\n\n";
}

bool IsTextDumpFile(const std::string& name) {
    constexpr std::string_view kText = ".txt";
    return name.size() >= kText.size() && name.compare(name.size() - kText.size(), kText.size(), kText) == 0;
}
