// The benchmark's arithmetic and its table: summaries of timed samples
// (minimum, median, 95th percentile), the goal of each row, and the text of
// the table. Portable, so the figures' arithmetic is tested natively. No
// windows.h here.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zavtor::bench {

struct Summary {
  size_t count = 0;
  double min = 0;
  double median = 0;
  double p95 = 0;
  double mean = 0;
};

// Nearest-rank percentiles of `samples` (any order); all zero when empty.
Summary Summarize(std::vector<double> samples);

// What a row must reach: its median against the floor's median (at most or
// at least `limit` times it), or its own median against `limit`.
enum class GoalKind { RatioAtMost, RatioAtLeast, ValueAtMost, None };

struct Goal {
  GoalKind kind = GoalKind::None;
  double limit = 0;
};

struct Row {
  std::string name;
  std::string unit;  // of the figures: "ms", "us", "moves/s", "%", "MiB"
  Summary value;
  bool hasFloor = false;
  Summary floor;
  Goal goal;
  std::string note;
};

// The row's median over its floor's median; 0 without a floor (or a zero one).
double Ratio(const Row& row);
// "yes", "no", or "-" for a row without a goal or without figures.
std::string GoalMet(const Row& row);
// "<= 1.5 x floor", ">= 0.8 x floor", "<= 1 us", or "-".
std::string GoalText(const Row& row);

// A markdown table of the rows, with one line of notes per row below it.
std::string FormatTable(const std::vector<Row>& rows);

// A figure with three significant digits ("0.271", "12.3", "1520").
std::string Figure(double value);

}  // namespace zavtor::bench
