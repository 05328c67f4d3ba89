// log.h -- the debug log with information, warning and error levels, and a capturing sink for tests.
#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

/// Keeps every line written while it is attached; thread-safe.
class LogCapture {
public:
    std::vector<LogLine> Lines() const;
    bool Contains(std::string_view text) const;
    bool Contains(LogLevel level, std::string_view text) const;
    void Clear();
    void Add(LogLevel level, std::string text);

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

class Log {
public:
    /// name prefixes every line ("kestrune", or a world's own name in tests).
    explicit Log(std::string name, bool toConsole = true);

    template <class... A>
    void Info(fmt::format_string<A...> format, A&&... args) {
        m_logger->info(format, std::forward<A>(args)...);
    }
    template <class... A>
    void Warning(fmt::format_string<A...> format, A&&... args) {
        m_logger->warn(format, std::forward<A>(args)...);
    }
    template <class... A>
    void Error(fmt::format_string<A...> format, A&&... args) {
        m_logger->error(format, std::forward<A>(args)...);
    }
    void Write(LogLevel level, std::string_view text);

    /// Starts capturing every following line; the capture stays valid while held.
    std::shared_ptr<LogCapture> Capture();
    void SetMinimumLevel(LogLevel level);
    spdlog::logger& Logger() { return *m_logger; }

private:
    std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace engine
