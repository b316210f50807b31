// The figures of razud-host's speed goals, one line each, for the table that `make bench` prints
// at the end: bench/run-all.sh keeps the lines that start with "figure|" for it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace razud::bench {

enum class Goal { kAtLeast, kAtMost, kAbove };

// One figure: what was measured, next to what (its anchor, as text), its value, the goal and
// whether the value meets it. format prints the value and the goal (a printf format for one
// double).
inline void reportFigure(const std::string& figure, const std::string& anchor, double value,
                         Goal goal, double target, const char* format = "%.2f") {
  char v[32], t[40];
  std::snprintf(v, sizeof v, format, value);
  char bound[32];
  std::snprintf(bound, sizeof bound, format, target);
  std::snprintf(t, sizeof t, "%s %s", goal == Goal::kAtLeast ? ">=" : goal == Goal::kAtMost ? "<=" : ">",
                bound);
  // The value as shown is the one judged (5.02 system calls a read, counted with a
  // connection's set-up, show as 5.0).
  value = std::atof(v);
  bool met = goal == Goal::kAtLeast ? value >= target
             : goal == Goal::kAtMost ? value <= target
                                     : value > target;
  std::printf("figure|%s|%s|%s|%s|%s\n", figure.c_str(), anchor.c_str(), v, t,
              met ? "met" : "missed");
}

// A figure that could not be measured here (why says what is missing).
inline void reportSkipped(const std::string& figure, const std::string& why) {
  std::printf("figure|%s|%s|-|-|skipped\n", figure.c_str(), why.c_str());
}

}  // namespace razud::bench
