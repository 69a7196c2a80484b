/*
 * A vectored exception handler catches the exception that carries debug output and adds its text
 * to the innermost live DebugCapture. Captures form a stack through State::outer, and g_mutex
 * guards both the stack and the lines. The first capture installs the handler, which then stays;
 * with no capture alive it passes the exception on.
 */
#include <windows.h>

#include <mutex>

#include "support/debug_capture.h"

namespace kavri {
namespace test {

struct DebugCapture::State {
  State* outer;
  std::vector<std::string> lines;
};

namespace {

std::mutex g_mutex;
DebugCapture::State* g_innermost = nullptr;
void* g_handler = nullptr;

LONG CALLBACK CatchDebugText(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Parameter 0: the length with the terminator; parameter 1: the text.
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
  // Drops the terminator: "ab" arrives with length 3 and is kept as 2 characters.
  if (length > 0) --length;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_innermost == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  g_innermost->lines.emplace_back(text, length);
  // Marks the exception as handled, so the thread that sent the text carries on.
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugCapture::DebugCapture() : state_(new State{nullptr, {}}) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_handler == nullptr) g_handler = AddVectoredExceptionHandler(1, CatchDebugText);
  state_->outer = g_innermost;
  g_innermost = state_;
}

DebugCapture::~DebugCapture() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Makes the next outer capture current again, which is right only if captures end in the reverse
  // order of their creation.
  g_innermost = state_->outer;
  delete state_;
}

std::string DebugCapture::Text() {
  std::string text;
  for (const std::string& line : Lines()) text += line;
  return text;
}

std::vector<std::string> DebugCapture::Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return state_->lines;
}

}  // namespace test
}  // namespace kavri
