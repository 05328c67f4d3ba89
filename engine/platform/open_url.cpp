// open_url.cpp -- fork/exec of the launcher with the address as a single argument.
#include "engine/platform/open_url.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace engine {

bool IsOpenableUrl(std::string_view url) {
    std::string_view rest;
    const auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        rest = url.substr(prefix.size());
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) {
        return false;
    }
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
        return false;
    }
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) {
            return false;
        }
    }
    return true;
}

bool OpenUrlWith(const std::string& program, const std::string& url, bool wait) {
    if (!IsOpenableUrl(url) || program.empty()) {
        return false;
    }
    // A pipe with close-on-exec tells the parent whether exec succeeded.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        return false;
    }
    const auto launch = [&]() {
        close(status[0]);
        // Detach from our terminal's input; the browser must not read the game's stdin.
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
        }
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
        execvp(program.c_str(), argv);
        const char failed = 1;
        [[maybe_unused]] const ssize_t n = write(status[1], &failed, 1);
        _exit(127);
    };
    const pid_t pid = fork();
    if (pid < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (pid == 0) {
        if (wait) {
            launch();
        }
        // Not waiting: the launcher runs as a grandchild, so the middle child can be reaped at once and no
        // zombie is left behind.
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            launch();
        }
        _exit(grandchild < 0 ? 127 : 0);
    }
    close(status[1]);
    char failed = 0;
    ssize_t n;
    do {
        n = read(status[0], &failed, 1);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    int code = 0;
    if (waitpid(pid, &code, 0) != pid) {
        return false;
    }
    if (n > 0) {
        return false;
    }
    return WIFEXITED(code) && WEXITSTATUS(code) == 0;
}

bool OpenUrl(const std::string& url) {
    return OpenUrlWith("xdg-open", url, false);
}

}  // namespace engine
