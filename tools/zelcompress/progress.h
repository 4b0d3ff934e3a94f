// progress.h: the progress bar on standard error: bytes done, total, rate, shown only for work that lasts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zelcli {

// Shows nothing for the first second, so short runs stay quiet; after that redraws at most a
// few times a second. Callers tell it the bytes done; a total of 0 means unknown (a pipe).
class ProgressMeter {
 public:
  ProgressMeter(std::string label, uint64_t total_bytes, bool enabled);
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  ~ProgressMeter() { Finish(); }

  void Update(uint64_t done_bytes) {
    if (!enabled_ || ++calls_ % 16 != 0) return;  // the clock is read every 16 engine calls only
    Redraw(done_bytes);
  }
  // Clears the bar if one was drawn.
  void Finish();

 private:
  void Redraw(uint64_t done_bytes);

  std::string label_;
  uint64_t total_bytes_;
  bool enabled_;
  bool drawn_ = false;
  uint64_t calls_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

// "1.5 MiB", "812 B": sizes for people.
std::string HumanSize(double bytes);

}  // namespace zelcli
