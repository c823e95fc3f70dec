#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// Every line the engine prints goes to gOutputStream, written whole while
// gOutputMutex is held, by the UCI loop, the go worker and the search threads
// alike. The stream is standard output at start; uciLoop points it at its own
// output stream and restores it on the way out.
extern std::ostream* gOutputStream;
extern std::mutex gOutputMutex;

// Writes `line` and a newline to gOutputStream under gOutputMutex.
// With `flush` the stream is flushed before the mutex is released.
void writeLine(std::string_view line, bool flush = true);

// Writes several lines in one piece under gOutputMutex, then flushes.
// `beforeWrite` runs under the mutex first: a worker marks the end of its
// work there, so that whoever has read its last lines finds the work over.
void writeLines(std::string_view text, const std::function<void()>& beforeWrite = {});

// The same for a search's own stream `out` (standard output, a test's
// capture or a helper's silent stream): complete lines, each with its line
// end, under gOutputMutex, then a flush.
void writeSearchLines(std::ostream& out, const std::string& lines);

// Whether replies can no longer reach their reader: gOutputStream is
// standard output (flushed here) and a write to it failed, as on a full disk,
// past a file size limit or to a closed descriptor. A pipe whose reader has
// gone does not count: that ends the program by SIGPIPE, or, with the signal
// ignored, is left as it always was. A library session's stream is never
// standard output.
bool standardOutputLost();

// The UCI loop's ear for a lost reply: after a write through the functions
// above finds standard output lost (as standardOutputLost tells), the
// listener runs, under gOutputMutex, on the writing thread, so the loop
// hears of it whatever it waits for. Empty clears it.
void setOutputLostListener(std::function<void()> listener);

// The same check for a writer that writes to `out` itself; call it under
// gOutputMutex after the flush.
void noteWriteOutcome(const std::ostream& out);

// Whether a write to standard output failed because its reader has gone (a
// pipe closed by its reader, with SIGPIPE ignored). Reads std::cout alone,
// for a tool that writes there without gOutputMutex.
bool standardOutputClosed();

// A stream buffer that swallows everything and never fails; silent searches
// print into a stream built on it.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type ch) override;
};
