// log_sink.h -- where the server program's log lines go: stderr, with the priority prefixes journald reads
// when systemd runs the program, or a file that logrotate can move away (Reopen after SIGHUP).
#pragma once

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune_server {

/// One line per message whatever it holds: a line break inside a message would make a second entry
/// that a reader (or journald) takes for a message of its own.
class OperatorLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    /// Writes to stderr; journal: with "<N>" priority prefixes and no time (journald stamps each line).
    /// (Only stderr under systemd is the journal; a file is given a journal format only by tests.)
    explicit OperatorLogSink(bool journal);
    ~OperatorLogSink() override;
    /// Appends to the file at path instead; false with the reason when it cannot be opened.
    bool OpenFile(const std::string& path, std::string& error);
    /// Opens the file again by its name (after logrotate moved it); false when it could not, and the
    /// old file is kept.
    bool Reopen();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    bool m_journal;
    spdlog::pattern_formatter m_prefix{"[%Y-%m-%d %H:%M:%S.%e] [%l] ", spdlog::pattern_time_type::local, ""};
    std::string m_path;
    std::FILE* m_file = nullptr;  // null: stderr
};

/// Whether stderr is the journal's stream (systemd sets JOURNAL_STREAM to its device and inode).
bool StderrIsJournal();

/// Makes the program's default logger write through one OperatorLogSink (a file when path is not empty);
/// null with the reason when the file cannot be opened.
std::shared_ptr<OperatorLogSink> SetUpLogging(const std::string& path, std::string& error);

}  // namespace kestrune_server
