/*
 * Turns the events a TJackMidiProbe received into printed timing figures. For the timing clock it
 * keeps the 0xF8 ticks in a range of events, fits a straight line through their times by least
 * squares, and reports the tempo from the slope along with the deviation of each tick from that
 * line. For active sensing (0xFE) it reports only the largest gap between messages. Each function
 * returns false when there are too few events to give meaningful figures.
 */
#include "clock_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvaro::e2e {

bool PrintClockFigures(const TJackMidiProbe& AProbe, const char* ASituation, int ABpm, size_t AFrom, size_t ATo,
                       double AWindowSeconds)
{
  std::vector<double> times; // milliseconds on the probe's JACK clock
  const std::vector<TJackMidiProbe::TEvent> events = AProbe.Received(AFrom);
  // Received starts at AFrom, so element i is event AFrom + i, and the loop stops before ATo.
  for (size_t i = 0; i < events.size() && AFrom + i < ATo; ++i)
    if (events[i].Bytes == std::vector<uint8_t>{0xF8})
      times.push_back(double(events[i].Time) / 1000.0);
  // Requiring more than 100 ticks guarantees a non-zero denominator in the fit and a non-empty
  // deviation list for the p99 index.
  if (times.size() <= 100)
    return false;
  // Least squares through the ticks: the slope is the period on the JACK clock; what is left
  // is each tick's deviation, free of a rate difference between that clock and the program's.
  const double n = double(times.size());
  double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
  for (size_t k = 0; k < times.size(); ++k) {
    sumK += double(k);
    sumT += times[k];
    sumKK += double(k) * double(k);
    sumKT += double(k) * times[k];
  }
  // The standard least-squares slope of tick time against tick index, in milliseconds per tick.
  const double slope = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
  const double intercept = (sumT - slope * sumK) / n;
  std::vector<double> deviations;
  double largestGap = 0;
  for (size_t k = 0; k < times.size(); ++k) {
    deviations.push_back(std::fabs(times[k] - intercept - slope * double(k)));
    if (k > 0)
      largestGap = std::max(largestGap, times[k] - times[k - 1]);
  }
  std::sort(deviations.begin(), deviations.end());
  // The 99th-percentile index is ceil(n × 0.99) − 1; with 200 ticks that is ceil(198) − 1 = 197.
  const double p99 = deviations[size_t(std::ceil(double(deviations.size()) * 0.99)) - 1];
  // There are 24 ticks per beat; for example, 30 s at 120 BPM gives 30 × 120 × 24 / 60 = 1440
  // ticks.
  const double expectedTicks = AWindowSeconds * ABpm * 24.0 / 60.0;
  // 2500 / period converts milliseconds per tick to BPM, since 60000 ms / 24 ticks = 2500; at 120
  // BPM the period is 20.833 ms.
  std::printf("timing clock at %d BPM, %s: %zu ticks in %.3f s of the steady clock (%.1f expected), "
              "mean tempo on the JACK clock %.4f BPM (%+.4f %%), deviation from the fitted line p99 %.3f ms, "
              "max %.3f ms, largest gap %.3f ms (period %.3f ms)\n",
              ABpm, ASituation, times.size(), AWindowSeconds, expectedTicks, 2500.0 / slope,
              (2500.0 / slope - ABpm) / ABpm * 100.0, p99, deviations.back(), largestGap, 2500.0 / ABpm);
  // Flushing makes the figures appear in order with the test framework's own output.
  std::fflush(stdout);
  return true;
}

bool PrintActiveSensingFigures(const TJackMidiProbe& AProbe, const char* ASituation, size_t AFrom)
{
  std::vector<uint64_t> times;
  for (const TJackMidiProbe::TEvent& event : AProbe.Received(AFrom))
    if (event.Bytes == std::vector<uint8_t>{0xFE})
      times.push_back(event.Time);
  if (times.size() <= 10)
    return false;
  uint64_t largest = 0;
  // The gaps are measured in microseconds on the JACK clock and printed in milliseconds.
  for (size_t i = 1; i < times.size(); ++i)
    largest = std::max(largest, times[i] - times[i - 1]);
  std::printf("active sensing at 250 ms, %s: %zu messages, largest gap %.3f ms\n", ASituation, times.size(),
              double(largest) / 1000.0);
  std::fflush(stdout);
  return true;
}

} // namespace kelvaro::e2e
