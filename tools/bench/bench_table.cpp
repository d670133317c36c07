/*
 * Reduces timed samples to summaries and lays them out as a markdown table. Summarize sorts its
 * own copy of the samples and takes nearest-rank percentiles from it. Ratio compares a row's
 * median with its floor's median and returns 0 when there is no usable floor; GoalMet and
 * FormatTable both read that 0 as "no ratio". Figure formats every number shown, so all cells are
 * rounded the same way.
 */
#include "tools/bench/bench_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zavtor::bench {

namespace {

// The sample at nearest rank ceil(p * n), 1-based.
double Rank(const std::vector<double>& sorted, double p) {
  // Example: 20 samples at p = 0.95 give ceil(19) = 19, which is sorted[18]. The clamp to 1 keeps
  // p * n values that round to 0 from indexing sorted[-1].
  size_t rank = size_t(std::ceil(p * double(sorted.size())));
  rank = std::min(std::max<size_t>(rank, 1), sorted.size());
  return sorted[rank - 1];
}

std::string Cell(const Summary& s, bool present) {
  // Shows "-" when the summary is absent (the row has no floor) or holds no samples.
  return present && s.count ? Figure(s.median) : "-";
}

}  // namespace

Summary Summarize(std::vector<double> samples) {
  Summary s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.count = samples.size();
  s.min = samples.front();
  s.median = Rank(samples, 0.5);
  s.p95 = Rank(samples, 0.95);
  double sum = 0;
  for (double v : samples) sum += v;
  s.mean = sum / double(samples.size());
  return s;
}

double Ratio(const Row& row) {
  // 0 is the sentinel for "no ratio". A zero value median also yields 0, and its cell then shows
  // "-".
  if (!row.hasFloor || row.floor.count == 0 || row.floor.median <= 0) return 0;
  return row.value.median / row.floor.median;
}

std::string GoalMet(const Row& row) {
  if (row.value.count == 0) return "-";
  switch (row.goal.kind) {
    case GoalKind::RatioAtMost:
      // Ratio goals cannot be judged without a floor. ValueAtMost needs only the row's own median.
      if (Ratio(row) == 0) return "-";
      return Ratio(row) <= row.goal.limit ? "yes" : "no";
    case GoalKind::RatioAtLeast:
      if (Ratio(row) == 0) return "-";
      return Ratio(row) >= row.goal.limit ? "yes" : "no";
    case GoalKind::ValueAtMost: return row.value.median <= row.goal.limit ? "yes" : "no";
    case GoalKind::None: break;
  }
  return "-";
}

std::string GoalText(const Row& row) {
  switch (row.goal.kind) {
    case GoalKind::RatioAtMost: return "<= " + Figure(row.goal.limit) + " x floor";
    case GoalKind::RatioAtLeast: return ">= " + Figure(row.goal.limit) + " x floor";
    case GoalKind::ValueAtMost: return "<= " + Figure(row.goal.limit) + " " + row.unit;
    case GoalKind::None: break;
  }
  return "-";
}

std::string Figure(double value) {
  char text[32];
  const double size = std::fabs(value);
  // The precision follows the magnitude: 0.2714 gives "0.271", 12.34 gives "12.3", and 1520.4
  // gives "1520". Zero prints as "0", and negative values are graded by their absolute size.
  const char* format = size >= 100 || size == 0 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : "%.3f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatTable(const std::vector<Row>& rows) {
  std::string text =
      "| row | unit | n | min | median | p95 | floor median | ratio | goal | met |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n";
  for (const Row& row : rows) {
    // Min and p95 fall back to "-" in the same case in which Cell does for the median.
    const bool figures = row.value.count > 0;
    const double ratio = Ratio(row);
    text += "| " + row.name + " | " + row.unit + " | " + std::to_string(row.value.count) + " | " +
            (figures ? Figure(row.value.min) : "-") + " | " + Cell(row.value, true) + " | " +
            (figures ? Figure(row.value.p95) : "-") + " | " + Cell(row.floor, row.hasFloor) + " | " +
            (ratio > 0 ? Figure(ratio) : "-") + " | " + GoalText(row) + " | " + GoalMet(row) + " |\n";
  }
  // The blank line ends the markdown table, so the notes below it render as a list.
  text += "\n";
  for (const Row& row : rows)
    if (!row.note.empty()) text += "- " + row.name + ": " + row.note + "\n";
  return text;
}

}  // namespace zavtor::bench
