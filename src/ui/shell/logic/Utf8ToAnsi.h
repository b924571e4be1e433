#pragma once

#include <string>
#include <vector>

// UTF-8 to the ANSI code page, into buffers of its own that grow to fit.
class Utf8ToAnsi {
public:
    Utf8ToAnsi();

    // `length` -1: up to the terminating zero. The result stays valid until
    // the next call on this object; empty when the text does not convert.
    const char* convert(const char* utf8, int length);
    // A count above 0 resizes that buffer.
    void resize(int wideCount, int ansiCount);

private:
    std::vector<char16_t> wideBuf;
    std::vector<char> ansiBuf;
};
