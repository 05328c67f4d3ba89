// metrics_test.cpp -- histogram buckets and the Prometheus text a scraper parses.
#include "base/metrics/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace base::metrics {
namespace {

// Feeds known values to a Histogram and a PrometheusText and compares the results with exact
// figures. Values go in through Observe; Read returns the bounds, cumulative counts, total and
// sum, and HistogramSamples prints such a snapshot as text. The counts are cumulative, so the last
// one, for +Inf, must equal the total. Tests share no histogram, but the rows of the first test
// build on one another, so their order matters.
TEST(Metrics, AHistogramCountsEachValueInTheFirstBucketWhoseBoundHoldsIt) {
    Histogram h({0.01, 0.001, 0.1});  // out of order on purpose: the bounds are sorted
    const struct {
        const char* name;
        double value;
        std::vector<std::uint64_t> cumulative;  // after this value, for 0.001, 0.01, 0.1, +Inf
    } cases[] = {
        {"below the first bound", 0.0005, {1, 1, 1, 1}},
        {"exactly on a bound counts as at or below it", 0.01, {1, 2, 2, 2}},
        {"between two bounds", 0.05, {1, 2, 3, 3}},
        {"above every bound", 7.0, {1, 2, 3, 4}},
        {"not a number is taken as zero", std::nan(""), {2, 3, 4, 5}},
        {"a negative value is taken as zero", -3.0, {3, 4, 5, 6}},
    };
    double sum = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.Observe(c.value);
        // A NaN or negative value adds nothing to the sum but still raises the counts: the NaN row
        // takes them from 1, 2, 3, 4 to 2, 3, 4, 5.
        sum += std::isfinite(c.value) && c.value > 0 ? c.value : 0;
        const auto s = h.Read();
        EXPECT_EQ(s.bounds, (std::vector<double>{0.001, 0.01, 0.1}));
        EXPECT_EQ(s.cumulative, c.cumulative);
        EXPECT_EQ(s.count, c.cumulative.back());
        EXPECT_NEAR(s.sum, sum, 1e-6);
    }
}

TEST(Metrics, ObservationsFromSeveralThreadsAreAllCounted) {
    Histogram h({1.0});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The histogram is shared by reference, while t is copied, since the loop changes it as
        // the threads run.
        threads.emplace_back([&h, t] {
            for (int i = 0; i < 10000; ++i) {
                h.Observe(t % 2 == 0 ? 0.5 : 2.0);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const auto s = h.Read();
    // Threads 0 and 2 observe 0.5, within the bound of 1.0, which makes 20000; the other two
    // observe 2.0 and count only towards +Inf, which reaches 40000.
    EXPECT_EQ(s.cumulative, (std::vector<std::uint64_t>{20000, 40000}));
    EXPECT_NEAR(s.sum, 20000 * 0.5 + 20000 * 2.0, 1e-3);
}

TEST(Metrics, TheTextHasOneHelpAndTypePerFamilyAndEscapedLabels) {
    PrometheusText text;
    text.Counter("kestrune_refusals_total", "refused\nrequests", 3, {{"reason", "rate"}});
    // Same family with another help text: the first text stands and the header is not repeated.
    // The line break in that first help text comes out as a space, while one in a label value
    // comes out as a backslash and n.
    text.Counter("kestrune_refusals_total", "refused requests", 4, {{"reason", "a \"quoted\\\" \nreason"}});
    text.Gauge("kestrune_players", "players", 2.5);
    Histogram h({0.5});
    h.Observe(0.25);
    h.Observe(1.0);
    text.HistogramSamples("kestrune_tick_seconds", "tick time", h.Read());
    EXPECT_EQ(text.Text(),
              "# HELP kestrune_refusals_total refused requests\n"
              "# TYPE kestrune_refusals_total counter\n"
              "kestrune_refusals_total{reason=\"rate\"} 3\n"
              "kestrune_refusals_total{reason=\"a \\\"quoted\\\\\\\" \\nreason\"} 4\n"
              "# HELP kestrune_players players\n"
              "# TYPE kestrune_players gauge\n"
              "kestrune_players 2.5\n"
              "# HELP kestrune_tick_seconds tick time\n"
              "# TYPE kestrune_tick_seconds histogram\n"
              "kestrune_tick_seconds_bucket{le=\"0.5\"} 1\n"
              "kestrune_tick_seconds_bucket{le=\"+Inf\"} 2\n"
              "kestrune_tick_seconds_sum 1.25\n"
              "kestrune_tick_seconds_count 2\n");
}

}  // namespace
}  // namespace base::metrics
