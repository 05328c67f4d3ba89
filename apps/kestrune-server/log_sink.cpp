// log_sink.cpp -- the line format, the journal's priorities and the reopen.
#include "apps/kestrune-server/log_sink.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrune_server {
namespace {

// sd-daemon(3) priorities.
int Priority(spdlog::level::level_enum level) {
    // The numbers become the "<N>" that journald strips from the start of a line: an error gives
    // "<3>". Debug and trace fall to the default and share 7.
    switch (level) {
        case spdlog::level::critical:
            return 2;
        case spdlog::level::err:
            return 3;
        case spdlog::level::warn:
            return 4;
        case spdlog::level::info:
            return 6;
        default:
            return 7;
    }
}

}  // namespace

// No file is open yet, so lines go to stderr until OpenFile succeeds.
OperatorLogSink::OperatorLogSink(bool journal) : m_journal(journal) {}

OperatorLogSink::~OperatorLogSink() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

// The new file is opened before the old one is closed, so a failed open leaves the sink writing
// where it did.
bool OperatorLogSink::OpenFile(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        error = "cannot open the log file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::setvbuf(file, nullptr, _IOLBF, 0);  // whole lines, at once, as on stderr: tail -f shows them
    // The base class holds this same mutex around sink_it_ and flush_, so the stream cannot be
    // swapped in the middle of a line.
    std::lock_guard lock(mutex_);
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    m_file = file;
    m_path = path;
    return true;
}

// An empty path means the sink writes to stderr: there is nothing to reopen, and that counts as
// success.
bool OperatorLogSink::Reopen() {
    if (m_path.empty()) {
        return true;
    }
    std::FILE* file = std::fopen(m_path.c_str(), "a");
    if (file == nullptr) {
        return false;
    }
    std::setvbuf(file, nullptr, _IOLBF, 0);
    std::lock_guard lock(mutex_);
    // OpenFile sets m_path and m_file together, so past the empty-path test there is a file to
    // close.
    std::fclose(m_file);
    m_file = file;
    return true;
}

void OperatorLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    std::string line;
    if (m_journal) {
        line = "<" + std::to_string(Priority(msg.level)) + ">";
    } else {
        spdlog::memory_buf_t prefix;
        m_prefix.format(msg, prefix);
        line.assign(prefix.data(), prefix.size());
    }
    // A payload "a\r\nb" comes out as "a | b".
    for (const char c : std::string_view(msg.payload.data(), msg.payload.size())) {
        if (c == '\n') {
            line += " | ";
        } else if (c != '\r') {
            line += c;
        }
    }
    line += '\n';
    std::FILE* out = m_file != nullptr ? m_file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
}

void OperatorLogSink::flush_() {
    std::fflush(m_file != nullptr ? m_file : stderr);
}

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    // The variable reads "device:inode", as in "8:12345". A child inherits it even when its own
    // stderr was redirected, so both numbers must match descriptor 2 before the prefixes are used.
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) {
        return false;
    }
    struct stat info {};
    return ::fstat(2, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

std::shared_ptr<OperatorLogSink> SetUpLogging(const std::string& path, std::string& error) {
    auto sink = std::make_shared<OperatorLogSink>(path.empty() && StderrIsJournal());
    if (!path.empty() && !sink->OpenFile(path, error)) {
        return nullptr;
    }
    // The new logger takes over the current level, and on failure the old default logger is still
    // in place for the caller to report through.
    auto logger = std::make_shared<spdlog::logger>("kestrune-server", sink);
    logger->set_level(spdlog::default_logger()->level());
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(logger);
    return sink;
}

}  // namespace kestrune_server
