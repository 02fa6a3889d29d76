// Finds frames in a byte stream by holding the bytes from the earliest place
// a frame may still start. A false start (noise that looks like a head, or a
// frame with a bad check) then costs one byte, never the frames behind it,
// and a frame cut over several chunks is found once it is whole.
//
// The codec judges the bytes at a start (`match`): a frame of some length,
// no frame, or not known until more bytes arrive.
//
// A codec without a length field (Modbus RTU) cannot tell noise from the
// start of a long frame, so its first start may wait for ever. For such a
// codec, while the first start waits, a later start is taken when whole
// frames run from it exactly to the end of the held bytes. A codec with a
// length field does without: a frame whose data holds a whole frame of its
// own must never lose to it, and its false starts end by their length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane {

struct FrameMatch {
  enum Kind : std::uint8_t { NEED_MORE, NONE, FRAME };
  Kind kind = NONE;
  std::size_t length = 0;  // FRAME: its bytes from the start

  static FrameMatch need_more() { return {NEED_MORE, 0}; }
  static FrameMatch none() { return {NONE, 0}; }
  static FrameMatch frame(std::size_t n) { return {FRAME, n}; }
};

// Which frame lengths from a start are worth checking: all of them, or, while
// looking for a later start, only those that end where a run of frames to
// the end of the held bytes begins. Asked before a check is computed.
class FrameEnds {
 public:
  FrameEnds() = default;
  explicit FrameEnds(const std::uint8_t* run_starts) : run_starts_(run_starts) {}
  bool any() const { return run_starts_ == nullptr; }
  bool wanted(std::size_t length) const { return !run_starts_ || run_starts_[length]; }

 private:
  const std::uint8_t* run_starts_ = nullptr;
};

class FrameScanner {
 public:
  enum Resync : bool { FIRST_START_ONLY = false, LATER_STARTS = true };
  // max_frame: the longest frame the codec's `match` accepts.
  FrameScanner(std::size_t max_frame, Resync resync)
      : buffer_(std::max<std::size_t>(max_frame, 1)), resync_(resync), run_starts_(resync ? buffer_.size() + 1 : 0) {}

  // match(p, held, FrameEnds) -> FrameMatch for the bytes at a start;
  // deliver(frame, length) -> false stops the rest of the chunk.
  template <class Match, class Deliver>
  void feed(const std::uint8_t* data, std::size_t n, const Match& match, const Deliver& deliver) {
    // A callback that feeds this scanner again must not move the bytes of the
    // frame it was handed: its chunk waits until the current one is done.
    if (busy_) {
      reentered_.insert(reentered_.end(), data, data + n);
      return;
    }
    busy_ = true;
    scan_chunk(data, n, match, deliver);
    while (!reentered_.empty()) {
      std::vector<std::uint8_t> later;
      later.swap(reentered_);
      scan_chunk(later.data(), later.size(), match, deliver);
    }
    busy_ = false;
  }

  // Drops the held bytes, except from inside a callback: the running scan
  // still reads them.
  void clear() {
    if (!busy_) used_ = 0;
  }
  std::size_t held() const { return used_; }

 private:
  template <class Match, class Deliver>
  void scan_chunk(const std::uint8_t* data, std::size_t n, const Match& match, const Deliver& deliver) {
    while (n > 0) {
      const std::size_t take = std::min(n, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, data, take);
      used_ += take;
      data += take;
      n -= take;
      std::size_t s = 0;
      while (s < used_) {
        const std::uint8_t* p = buffer_.data() + s;
        const FrameMatch m = match(p, used_ - s, FrameEnds());
        if (m.kind == FrameMatch::FRAME) {
          if (!deliver(p, m.length)) {
            used_ = 0;
            return;
          }
          s += m.length;
        } else if (m.kind == FrameMatch::NONE) {
          ++s;
        } else if (const std::size_t later = resync_ ? run_to_end(p, used_ - s, match) : 0) {
          s += later;
        } else {
          break;
        }
      }
      used_ -= s;
      std::memmove(buffer_.data(), buffer_.data() + s, used_);
      // Full and still waiting: the start is not a frame that fits. Drop it all.
      if (used_ == buffer_.size()) used_ = 0;
    }
  }

  // The earliest start after p's from which whole frames run exactly to the
  // end of the held bytes; 0 for none. Worked backwards from the end, so each
  // start is judged once.
  template <class Match>
  std::size_t run_to_end(const std::uint8_t* p, std::size_t held, const Match& match) {
    std::uint8_t* runs = run_starts_.data();
    runs[held] = 1;
    std::size_t earliest = 0;
    for (std::size_t s = held - 1; s >= 1; --s) {
      const FrameMatch m = match(p + s, held - s, FrameEnds(runs + s));
      runs[s] = m.kind == FrameMatch::FRAME && runs[s + m.length];
      if (runs[s]) earliest = s;
    }
    return earliest;
  }

  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  const Resync resync_;
  // run_to_end's table: whether frames run from each offset to the end.
  std::vector<std::uint8_t> run_starts_;
  bool busy_ = false;
  std::vector<std::uint8_t> reentered_;
};

}  // namespace corvane
