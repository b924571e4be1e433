/*
 * Formats a notice into one prefixed line and passes it to the sink, or to stderr while none is
 * set. The sink pointer is atomic, so threads may read it while it is being set.
 */
#include "chatcore/ChatNotices.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace chatcore {

namespace {
std::atomic<NoticeSink> noticeSink{nullptr};
}  // namespace

void SetNoticeSink(NoticeSink sink)
{
    noticeSink.store(sink);
}

void Notice(const char* format, ...)
{
    // Longer text is cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line = std::string("lumo chat: ") + text;
    if (NoticeSink sink = noticeSink.load())
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace chatcore
