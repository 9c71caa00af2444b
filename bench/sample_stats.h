// Summaries of repeated measurements. Plain values; copy freely.
#pragma once

#include <algorithm>
#include <vector>

namespace vantiso::bench {

// Collects values in the order they come and summarises them on request. Median sorts a copy, so
// values can still be added between summaries. Without values every summary is 0.
class TSamples {
 public:
  void Add(double AValue) { FValues.push_back(AValue); }
  bool Empty() const { return FValues.empty(); }
  std::size_t Count() const { return FValues.size(); }

  double Median() const {
    if (FValues.empty()) return 0;
    std::vector<double> sorted = FValues;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    // An even count averages the middle two: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    return sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }
  double Min() const {
    return FValues.empty() ? 0 : *std::min_element(FValues.begin(), FValues.end());
  }
  double Max() const {
    return FValues.empty() ? 0 : *std::max_element(FValues.begin(), FValues.end());
  }

 private:
  std::vector<double> FValues;
};

}  // namespace vantiso::bench
