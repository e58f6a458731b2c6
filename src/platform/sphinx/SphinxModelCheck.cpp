#include "platform/sphinx/SphinxModelCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace murmel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";

// How often a running child is looked at; loading a model takes about a
// second.
constexpr std::chrono::milliseconds kPollInterval{10};

const char* flag(bool value) {
    return value ? kYes : kNo;
}

// Name, size and modification time of a file, so a model that is changed
// or replaced is checked again.
void describeFile(const fs::path& path, std::string& out) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    const auto time = fs::last_write_time(path, error);
    out += path.string();
    out += '\0';
    out +=
        error ? "?" : std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
    out += '\0';
}

std::string keyOf(const SphinxModel& model, const SphinxDecoderOptions& options) {
    std::string key = std::string(flag(options.flatPass)) + flag(options.bestPath) + '\0';
    std::error_code error;
    for (fs::directory_iterator it(model.acousticModel, error), end; !error && it != end;
         it.increment(error)) {
        describeFile(it->path(), key);
    }
    describeFile(model.acousticModel, key);
    describeFile(model.languageModel, key);
    describeFile(model.dictionary, key);
    return key;
}

// Exit statuses of our own for a child that ran out of time, and for one
// whose status was lost (reaped elsewhere, as when SIGCHLD is ignored).
constexpr int kTimedOut = -1;
constexpr int kLost = -2;

// The exit status of a child (128 + the signal when it died); none while it
// runs.
std::optional<int> poll(pid_t child) {
    int status = 0;
    while (true) {
        const pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (result == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            return kLost;
        }
    }
}

// Runs `arguments` (no shell) with its output discarded and waits for its
// exit status, killing it when it runs out of time; none when it could not
// be started.
std::optional<int> runChild(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    // The child holds none of our sockets and files while it runs.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int failure =
        posix_spawn(&child, argv.front(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (failure != 0) {
        return std::nullopt;
    }

    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (auto status = poll(child)) {
            return status;
        }
        if (Clock::now() >= deadline) {
            kill(child, SIGKILL);
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return kTimedOut;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

fs::path SphinxModelCheck::ownProgram() {
    return "/proc/self/exe";
}

SphinxModelCheck::SphinxModelCheck(fs::path program, std::chrono::milliseconds timeout)
    : program_(std::move(program)), timeout_(timeout) {}

SphinxModelCheck::Verdict SphinxModelCheck::check(const SphinxModel& model,
                                                  const SphinxDecoderOptions& options) {
    const std::string key = keyOf(model, options);
    {
        std::lock_guard lock(mutex_);
        if (auto known = verdicts_.find(key); known != verdicts_.end()) {
            return known->second;
        }
    }
    const auto status = runChild(
        {program_.string(), kMode, model.acousticModel.string(), model.languageModel.string(),
         model.dictionary.string(), flag(options.flatPass), flag(options.bestPath)},
        timeout_);
    if (!status || *status == kLost) {
        return Verdict::unchecked;
    }
    const Verdict verdict = *status == 0 ? Verdict::sound : Verdict::broken;
    std::lock_guard lock(mutex_);
    verdicts_[key] = verdict;
    return verdict;
}

std::optional<int> SphinxModelCheck::runIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kMode) != 0) {
        return std::nullopt;
    }
    if (argc != 7) {
        return 2;
    }
    const SphinxModel model{"", argv[2], argv[3], argv[4], {}};
    SphinxDecoderOptions options;
    options.flatPass = std::strcmp(argv[5], kYes) == 0;
    options.bestPath = std::strcmp(argv[6], kYes) == 0;
    return SphinxDecoder::load(model, options) ? 0 : 1;
}

}  // namespace murmel
