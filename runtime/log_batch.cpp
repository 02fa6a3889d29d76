#include "runtime/log_batch.h"

namespace corvane {

bool LogBatch::add(std::string_view text, std::int64_t at_us) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  text_.append(text);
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
