/*
 * Points standard error at a temporary file while a capture lives and puts the saved descriptor
 * back at the end, so nested captures must end in reverse order.
 */
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>

#include "support/debug_capture.h"

namespace kavri {
namespace test {

struct DebugCapture::State {
  int savedStderr;
  FILE* file;
};

DebugCapture::DebugCapture() : state_(new State{-1, tmpfile()}) {
  if (state_->file == nullptr) abort();
  // Sends text buffered earlier to the old target, so that it is not caught.
  fflush(stderr);
  state_->savedStderr = dup(STDERR_FILENO);
  dup2(fileno(state_->file), STDERR_FILENO);
}

DebugCapture::~DebugCapture() {
  fflush(stderr);
  dup2(state_->savedStderr, STDERR_FILENO);
  close(state_->savedStderr);
  fclose(state_->file);
  delete state_;
}

std::string DebugCapture::Text() {
  fflush(stderr);
  std::string text;
  char buffer[4096];
  int fd = fileno(state_->file);
  for (off_t offset = 0;;) {
    // pread leaves alone the file offset that standard error shares, so later lines still append.
    ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
  return text;
}

std::vector<std::string> DebugCapture::Lines() {
  std::vector<std::string> lines;
  std::string text = Text();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // An unfinished last line is kept: "a\nb" gives "a\n" and "b".
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

}  // namespace test
}  // namespace kavri
