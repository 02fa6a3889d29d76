#include "runtime/log_batch.h"

#include "runtime/script_host.h"

namespace corvane {

bool LogBatch::add(std::string_view text, std::int64_t at_us) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // Kept in the log's escaped form (Print::end counts escaped bytes), escaped
  // here on the producing thread: the main thread has enough to do.
  append_escaped_log_text(&text_, text.data(), text.size());
  prints_.push_back({text_.size(), at_us});
  return true;
}

void LogBatch::take(std::string* text, std::vector<Print>* prints) {
  std::lock_guard lock(mutex_);
  closed_ = true;
  text->swap(text_);
  prints->swap(prints_);
}

void LogBatch::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

}  // namespace corvane
