// metrics.cpp -- histogram buckets and the text format's escaping and number rules.
#include "base/metrics/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace base::metrics {

// Counts observations into fixed buckets with relaxed atomics and renders metrics as Prometheus
// text. Observe adds to exactly one bucket, and Read turns those separate counts into the running
// totals that HistogramSamples writes out. The public writers call Family before Sample, so a
// family's header precedes its samples while one text grows into a whole scrape. The bounds are
// sorted at construction and not changed afterwards, so threads can search them without a lock.
Histogram::Histogram(std::vector<double> bounds)
    : m_bounds(std::move(bounds)), m_counts(m_bounds.size() + 1) {
    std::sort(m_bounds.begin(), m_bounds.end());
}

void Histogram::Observe(double value) {
    // NaN, infinities and negatives count as 0, because the unsigned sum below can hold none of
    // them.
    if (!std::isfinite(value) || value < 0) {
        value = 0;
    }
    // Finds the first bound not below the value, so a value equal to a bound belongs to that
    // bucket. With bounds 1 and 5, the values 1, 3 and 9 go to slots 0, 1 and 2, the last being
    // +Inf.
    const auto at = std::lower_bound(m_bounds.begin(), m_bounds.end(), value) - m_bounds.begin();
    m_counts[static_cast<std::size_t>(at)].fetch_add(1, std::memory_order_relaxed);
    m_sumMicros.fetch_add(static_cast<std::uint64_t>(std::llround(value * 1e6)), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Read() const {
    Snapshot s;
    s.bounds = m_bounds;
    // Bucket counts 2, 0, 3 become 2, 2, 5. Taking count from the same pass keeps it equal to the
    // +Inf bucket even while other threads observe.
    std::uint64_t running = 0;
    for (const auto& c : m_counts) {
        running += c.load(std::memory_order_relaxed);
        s.cumulative.push_back(running);
    }
    s.count = running;
    s.sum = static_cast<double>(m_sumMicros.load(std::memory_order_relaxed)) / 1e6;
    return s;
}

namespace {

std::string Number(double value) {
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    // to_chars ignores the locale and writes the shortest text that reads back as the same double,
    // which fits in 32 characters.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

// Label values may hold any text; the format escapes backslash, quote and newline.
std::string Escape(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

void PrometheusText::Family(std::string_view name, std::string_view help, const char* type) {
    if (std::find(m_families.begin(), m_families.end(), name) != m_families.end()) {
        return;
    }
    m_families.emplace_back(name);
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    for (const char c : help) {
        m_text += c == '\n' ? ' ' : c;
    }
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += ' ';
    m_text += type;
    m_text += '\n';
}

void PrometheusText::Sample(std::string_view name, const Labels& labels, double value) {
    m_text += name;
    if (!labels.empty()) {
        m_text += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            m_text += (i == 0 ? "" : ",") + labels[i].first + "=\"" + Escape(labels[i].second) + '"';
        }
        m_text += '}';
    }
    m_text += ' ' + Number(value) + '\n';
}

void PrometheusText::Counter(std::string_view name, std::string_view help, double value,
                             const Labels& labels) {
    Family(name, help, "counter");
    Sample(name, labels, value);
}

void PrometheusText::Gauge(std::string_view name, std::string_view help, double value, const Labels& labels) {
    Family(name, help, "gauge");
    Sample(name, labels, value);
}

void PrometheusText::HistogramSamples(std::string_view name, std::string_view help,
                                      const Histogram::Snapshot& snapshot) {
    Family(name, help, "histogram");
    const std::string base(name);
    for (std::size_t i = 0; i < snapshot.cumulative.size(); ++i) {
        // The last total has no bound of its own; INFINITY makes Number label it "+Inf".
        const double le = i < snapshot.bounds.size() ? snapshot.bounds[i] : INFINITY;
        Sample(base + "_bucket", {{"le", Number(le)}}, static_cast<double>(snapshot.cumulative[i]));
    }
    Sample(base + "_sum", {}, snapshot.sum);
    Sample(base + "_count", {}, static_cast<double>(snapshot.count));
}

}  // namespace base::metrics
