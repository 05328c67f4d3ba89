// log.cpp -- spdlog loggers, one per world, never in the global registry.
#include "engine/core/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace engine {
namespace {

// Wraps an spdlog logger behind three levels and lets callers record what is written. A line that
// passes the logger's level filter goes to its sinks: stderr if asked for, plus one CaptureSink
// for each Capture() call. That sink maps the level back, with critical counted as Error, and adds
// the text to a LogCapture, which guards its lines with its own mutex.
LogLevel FromSpd(spdlog::level::level_enum level) {
    if (level >= spdlog::level::err) {
        return LogLevel::Error;
    }
    if (level == spdlog::level::warn) {
        return LogLevel::Warning;
    }
    return LogLevel::Info;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

// Holds the capture weakly, so the sink does not keep it alive. Once it is gone, lock() gives null
// and the sink, still in the logger's list, ignores what it receives.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(std::weak_ptr<LogCapture> capture) : m_capture(std::move(capture)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (auto capture = m_capture.lock()) {
            // The payload is a view that lasts only for this call, hence the copy.
            capture->Add(FromSpd(msg.level), std::string(msg.payload.data(), msg.payload.size()));
        }
    }
    void flush_() override {}

private:
    std::weak_ptr<LogCapture> m_capture;
};

}  // namespace

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::Contains(std::string_view text) const {
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
        if (line.level == level && line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void LogCapture::Add(LogLevel level, std::string text) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({level, std::move(text)});
}

Log::Log(std::string name, bool toConsole) {
    std::vector<spdlog::sink_ptr> sinks;
    if (toConsole) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    }
    m_logger = std::make_shared<spdlog::logger>(std::move(name), sinks.begin(), sinks.end());
    m_logger->set_level(spdlog::level::info);
}

// The text is passed as an argument, so braces in it are not read as format fields.
void Log::Write(LogLevel level, std::string_view text) {
    m_logger->log(ToSpd(level), "{}", text);
}

std::shared_ptr<LogCapture> Log::Capture() {
    auto capture = std::make_shared<LogCapture>();
    m_logger->sinks().push_back(std::make_shared<CaptureSink>(capture));
    return capture;
}

// The logger filters before its sinks, so captures are affected too: after Warning, an Info line
// is neither printed nor captured.
void Log::SetMinimumLevel(LogLevel level) {
    m_logger->set_level(ToSpd(level));
}

}  // namespace engine
