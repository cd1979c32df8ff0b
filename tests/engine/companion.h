#pragma once
// A companion application in Python, serving one link's local socket while a test drives the client side.

#include "tests/support/external_tool.h"

#include <cstdlib>
#include <future>
#include <string>

namespace zeltest {

// Helpers every companion script starts with: the socket's message framing and the link messages.
inline const char* kCompanionHelpers = R"PY(
import os, socket, struct, sys

def serve(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(4)
    s.settimeout(60)
    return s

def accept(server):
    c, _ = server.accept()
    c.settimeout(60)
    return c

def recv_exact(c, n):
    out = bytearray()
    while len(out) < n:
        b = c.recv(n - len(out))
        if not b:
            raise EOFError
        out += b
    return bytes(out)

def recv_msg(c):
    n = struct.unpack(">I", recv_exact(c, 4))[0]
    return recv_exact(c, n)

def send_msg(c, b):
    c.sendall(struct.pack(">I", len(b)) + b)

def scramble(body, seed=0x3C):
    s, out = seed, bytearray()
    for b in body:
        s = (s * 73 + 5) % 256
        out.append(b ^ s)
    return bytes(out) + bytes([seed])

def unscramble(msg):
    s, out = msg[-1], bytearray(msg[:2])
    for b in msg[2:-1]:
        s = (s * 73 + 5) % 256
        out.append(b ^ s)
    return bytes(out)

def varint(n):
    groups = [n & 0x7F]
    n >>= 7
    while n:
        groups.append(n & 0x7F)
        n >>= 7
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])

def string(b):
    return varint(len(b)) + b

def link(t, body, version=3):
    return bytes([version, t]) + scramble(body)

def read_varint(b, i):
    n = 0
    while True:
        n = (n << 7) | (b[i] & 0x7F)
        i += 1
        if b[i - 1] < 0x80:
            return n, i

# A received link message as text: "version 1", "reply key kind=payload-hex", or "type N".
def describe(msg):
    m = unscramble(msg)
    if m[0] != 3:
        return "bad version %d" % m[0]
    if m[1] == 8:
        return "version %d" % struct.unpack(">I", m[2:6])[0]
    if m[1] == 2:
        n, i = read_varint(m, 2)
        key = m[i:i + n].decode()
        return "reply %s %d=%s" % (key, m[i + n], m[i + n + 1:].hex())
    return "type %d" % m[1]

def pattern(n):
    block = bytes((i * 131 + 7) % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]
)PY";

// Runs a companion script (after the helpers) on its own thread; Finish waits for it and returns its output.
class Companion {
public:
    explicit Companion(const std::string& script)
        : run_(std::async(std::launch::async, [text = std::string(kCompanionHelpers) + script] {
              return RunPython(text);
          })) {}
    ToolResult Finish() { return run_.get(); }

private:
    std::future<ToolResult> run_;
};

// Points the links' socket folder at a fresh directory for the test's lifetime.
class RuntimeFolder {
public:
    RuntimeFolder() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) saved_ = old, hadOld_ = true;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~RuntimeFolder() {
        if (hadOld_) setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }
    const std::string& path() const { return dir_.path(); }
    // The socket of a link name, as the client looks for it.
    std::string Socket(const std::string& linkName) const { return dir_.path() + "/WendLocalConnection" + linkName; }

private:
    TempDir dir_;
    std::string saved_;
    bool hadOld_ = false;
};

}  // namespace zeltest
