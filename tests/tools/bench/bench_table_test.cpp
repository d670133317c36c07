/*
 * Checks the bench helpers. Summarize gives count, min, nearest-rank median and p95, and mean for
 * unsorted samples. GoalMet turns a row's median, its floor and its goal into "yes", "no" or "-".
 * FormatTable writes one pipe-separated line per row, with notes below. Figure keeps three
 * significant digits.
 */
#include "tools/bench/bench_table.h"

#include <gtest/gtest.h>

namespace zavtor::bench {
namespace {

TEST(BenchSummary, NearestRankPercentilesOfUnsortedSamples) {
  std::vector<double> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(i);  // 100 .. 1
  Summary s = Summarize(samples);
  EXPECT_EQ(100u, s.count);
  EXPECT_EQ(1, s.min);
  EXPECT_EQ(50, s.median);  // rank ceil(0.5 * 100)
  // Nearest rank for p95 is ceil(0.95 * 100) = 95, and the 95th of the sorted values 1..100 is 95.
  EXPECT_EQ(95, s.p95);
  EXPECT_DOUBLE_EQ(50.5, s.mean);

  struct Case {
    std::vector<double> samples;
    double median, p95;
  } cases[] = {
      {{7}, 7, 7},
      {{3, 1}, 1, 3},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 103}, 1, 1},  // one slow in 20
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 103}, 1, 103},                             // one slow in 10
  };
  for (const Case& c : cases) {
    Summary t = Summarize(c.samples);
    EXPECT_EQ(c.median, t.median) << c.samples.size();
    EXPECT_EQ(c.p95, t.p95) << c.samples.size();
  }
  EXPECT_EQ(0u, Summarize({}).count);
}

Row RowOf(double median, double floorMedian, Goal goal) {
  Row row;
  row.name = "r";
  row.unit = "ms";
  row.value = Summarize({median});
  // A floor median of 0 means no floor was measured.
  row.hasFloor = floorMedian > 0;
  if (row.hasFloor) row.floor = Summarize({floorMedian});
  row.goal = goal;
  return row;
}

TEST(BenchGoal, RatiosAndLimitsDecide) {
  struct Case {
    double median, floor;
    Goal goal;
    const char* met;
  } cases[] = {
      {1.5, 1.0, {GoalKind::RatioAtMost, 1.5}, "yes"},  // on the limit
      {1.6, 1.0, {GoalKind::RatioAtMost, 1.5}, "no"},
      {7.0, 1.0, {GoalKind::RatioAtLeast, 8 * 0.8}, "yes"},
      {6.0, 1.0, {GoalKind::RatioAtLeast, 8 * 0.8}, "no"},
      {0.9, 0, {GoalKind::ValueAtMost, 1.0}, "yes"},
      {1.1, 0, {GoalKind::ValueAtMost, 1.0}, "no"},
      {1.1, 0, {GoalKind::RatioAtMost, 1.5}, "-"},  // no floor measured: no verdict
      {1.1, 1.0, {GoalKind::None, 0}, "-"},
  };
  for (const Case& c : cases) {
    Row row = RowOf(c.median, c.floor, c.goal);
    EXPECT_EQ(c.met, GoalMet(row)) << c.median << " / " << c.floor;
  }
  Row empty;
  empty.goal = {GoalKind::ValueAtMost, 1};
  EXPECT_EQ("-", GoalMet(empty));  // a row that measured nothing meets nothing
}

TEST(BenchTable, OneLinePerRowAndNotesBelow) {
  std::vector<Row> rows = {RowOf(1.2, 0.4, {GoalKind::RatioAtMost, 1.5}),
                           RowOf(0.3, 0, {GoalKind::ValueAtMost, 0.5})};
  rows[0].name = "move";
  rows[0].note = "hellos per move 0.2";
  rows[1].name = "idle";
  rows[1].unit = "%";
  const std::string table = FormatTable(rows);
  // With one sample, the same figure fills three columns. The ratio is 1.2 / 0.4 = 3.00, above
  // 1.5, so the row gets "no".
  EXPECT_NE(std::string::npos,
            table.find("| move | ms | 1 | 1.20 | 1.20 | 1.20 | 0.400 | 3.00 | <= 1.50 x floor | no |"))
      << table;
  EXPECT_NE(std::string::npos, table.find("| idle | % | 1 | 0.300 | 0.300 | 0.300 | - | - | <= 0.500 % | yes |"))
      << table;
  EXPECT_NE(std::string::npos, table.find("- move: hellos per move 0.2\n")) << table;
  // A row with no note gets no note line.
  EXPECT_EQ(std::string::npos, table.find("- idle:")) << table;
}

TEST(BenchTable, FiguresKeepThreeSignificantDigits) {
  // 1.5 keeps a trailing zero as "1.50", 1520.4 has more than three integer digits and shows no
  // decimals, and zero prints "0".
  EXPECT_EQ("0.271", Figure(0.2714));
  EXPECT_EQ("1.50", Figure(1.5));
  EXPECT_EQ("12.3", Figure(12.34));
  EXPECT_EQ("1520", Figure(1520.4));
  EXPECT_EQ("0", Figure(0));
}

}  // namespace
}  // namespace zavtor::bench
