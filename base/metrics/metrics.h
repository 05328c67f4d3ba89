// metrics.h -- counters read across threads and the Prometheus text format they are scraped in.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::metrics {

/// A histogram of durations or sizes with fixed upper bounds. Observe from any thread; readers see each
/// bucket's count as of some moment (counts of different buckets may be a sample apart).
class Histogram {
public:
    /// bounds: increasing upper bounds of the buckets ("le"); one more, +Inf, is implied.
    explicit Histogram(std::vector<double> bounds);
    void Observe(double value);

    struct Snapshot {
        std::vector<double> bounds;
        std::vector<std::uint64_t> cumulative;  ///< per bound, then +Inf: observations at or below it
        double sum = 0;
        std::uint64_t count = 0;
    };
    Snapshot Read() const;

private:
    std::vector<double> m_bounds;
    std::vector<std::atomic<std::uint64_t>> m_counts;  // per bucket, not cumulative; last is +Inf
    std::atomic<std::uint64_t> m_sumMicros{0};         // the sum in millionths, so it can be atomic
};

using Labels = std::vector<std::pair<std::string, std::string>>;

/// Builds one scrape in the Prometheus text exposition format (version 0.0.4). Each family's HELP and
/// TYPE lines are written once, before its first sample.
class PrometheusText {
public:
    void Counter(std::string_view name, std::string_view help, double value, const Labels& labels = {});
    void Gauge(std::string_view name, std::string_view help, double value, const Labels& labels = {});
    void HistogramSamples(std::string_view name, std::string_view help, const Histogram::Snapshot& snapshot);
    const std::string& Text() const { return m_text; }
    static constexpr const char* ContentType = "text/plain; version=0.0.4; charset=utf-8";

private:
    void Family(std::string_view name, std::string_view help, const char* type);
    void Sample(std::string_view name, const Labels& labels, double value);

    std::string m_text;
    std::vector<std::string> m_families;
};

}  // namespace base::metrics
