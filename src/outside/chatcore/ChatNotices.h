#pragma once

#include <string>

namespace chatcore {

// Where the library's own notices go (a connection ended for want of an
// answer, a stanza dropped): one line each, without a newline. The library
// sits below the program's log, so the program hands it a sink; until then
// the notices go to stderr. Set once at start-up; called on the client's
// threads.
using NoticeSink = void (*)(const std::string& line);
void SetNoticeSink(NoticeSink sink);

// Formats one notice ("lumo chat: " and the text) and hands it to the sink.
void Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace chatcore
