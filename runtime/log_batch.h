// Log text on its way from a thread to the workbench core. A script that
// prints in a tight loop would post one event per print, tens of thousands a
// second, and the main thread would do nothing but dispatch them while
// clicks and paints wait behind them in the same queue. So a print joins the
// batch whose message still waits in the core's queue, as long as no thread
// has posted anything since (post_log_text checks that): log text keeps its
// place among every other posted event. Each print keeps its own end and
// box time, so the core can still hand them on one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class LogBatch {
 public:
  struct Print {
    std::size_t end;     // offset in the batch's text just past this print
    std::int64_t at_us;  // virtual box time it was written at, -1 in real time
  };

  // Adds a print; false when the batch is closed (taken or dropped): the
  // caller posts a new one. Any thread.
  bool add(std::string_view text, std::int64_t at_us);
  // Takes everything added so far and closes the batch. The consumer.
  void take(std::string* text, std::vector<Print>* prints);
  // Closes the batch unread (its message was dropped).
  void close();

 private:
  std::mutex mutex_;  // shared by the producing thread and the core's thread
  bool closed_ = false;
  std::string text_;
  std::vector<Print> prints_;
};

}  // namespace corvane
