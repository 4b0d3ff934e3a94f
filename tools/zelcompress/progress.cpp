// progress.cpp: drawing the progress bar.
#include "progress.h"

#include <cstdio>

#include "file_system.h"

namespace zelcli {

namespace {
// Paints a one-line status on standard error that overwrites itself in place. The constructor
// starts the clock, Redraw repaints only when enough time has passed, and Finish erases the line.
// The drawn_ flag joins them, so Finish writes nothing unless a line was painted.
constexpr auto QuietPeriod = std::chrono::seconds(1);
constexpr auto RedrawPeriod = std::chrono::milliseconds(125);
constexpr int BarWidth = 20;
constexpr size_t LabelWidth = 24;
}  // namespace

std::string HumanSize(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stopping at unit 4 keeps the index inside the table; 1536 becomes 1.5 KiB.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

ProgressMeter::ProgressMeter(std::string label, uint64_t total_bytes, bool enabled)
    : label_(std::move(label)), total_bytes_(total_bytes), enabled_(enabled) {
  // Keeps the tail: a 30-character label loses its first 9 and gains three dots, making 24.
  if (label_.size() > LabelWidth) label_.replace(0, label_.size() - (LabelWidth - 3), "...");
  start_ = last_draw_ = std::chrono::steady_clock::now();
}

void ProgressMeter::Redraw(uint64_t done_bytes) {
  auto now = std::chrono::steady_clock::now();
  // The quiet period also keeps seconds at 1 or more, so the rate below never divides by zero.
  if (now - start_ < QuietPeriod || (drawn_ && now - last_draw_ < RedrawPeriod)) return;
  last_draw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::string rate = HumanSize(static_cast<double>(done_bytes) / seconds);
  std::string done = HumanSize(static_cast<double>(done_bytes));
  char line[256];
  if (total_bytes_ > 0) {
    double fraction = static_cast<double>(done_bytes) / static_cast<double>(total_bytes_);
    // Above 1, BarWidth - filled could go negative and turn into a huge string length.
    if (fraction > 1) fraction = 1;
    int filled = static_cast<int>(fraction * BarWidth);
    std::string bar = std::string(filled, '#') + std::string(BarWidth - filled, '.');
    std::string total = HumanSize(static_cast<double>(total_bytes_));
    std::snprintf(line, sizeof line, "\r%s [%s] %3d%% %s / %s  %s/s\x1b[K", label_.c_str(), bar.c_str(),
                  static_cast<int>(fraction * 100), done.c_str(), total.c_str(), rate.c_str());
  } else {
    std::snprintf(line, sizeof line, "\r%s %s  %s/s\x1b[K", label_.c_str(), done.c_str(), rate.c_str());
  }
  int error = 0;
  WriteText(StandardError, line, &error);
  drawn_ = true;
}

void ProgressMeter::Finish() {
  // Makes a repeated call harmless, such as the destructor's after an explicit one.
  if (!drawn_) return;
  drawn_ = false;
  static const char clear[] = "\r\x1b[K";
  int error = 0;
  WriteAll(StandardError, clear, sizeof clear - 1, &error);
}

}  // namespace zelcli
