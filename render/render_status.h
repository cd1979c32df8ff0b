#pragma once
// The result codes every render object returns and keeps, with a text, as its last result.

#include <cstdint>
#include <string>

inline constexpr int32_t kRenderOk = 0;
inline constexpr int32_t kRenderProcessingFailed = -997;
inline constexpr int32_t kRenderNoMemory = -998;
inline constexpr int32_t kRenderOutOfRange = -999;
inline constexpr int32_t kRenderNotInitialised = -1000;

// Last code and text of one render object; every operation that reports sets both and returns the code.
class RenderStatus {
public:
    int32_t GetLastCode() const { return lastCode_; }
    const std::string& GetLastText() const { return lastText_; }
    void ClearError() { Succeed(); }

protected:
    int32_t Fail(int32_t code, const char* text)
    {
        lastCode_ = code;
        lastText_ = text;
        return code;
    }
    int32_t Succeed()
    {
        lastCode_ = kRenderOk;
        lastText_.clear();
        return kRenderOk;
    }

private:
    int32_t lastCode_ = kRenderOk;
    std::string lastText_;
};
