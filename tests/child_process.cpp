/*
 * Starts a child process with chosen standard streams, gathers its output under one time limit and
 * reports how it ended. The constructor wires the pipes and spawns, finish drains both pipes and
 * then reaps, and the destructor kills and reaps a child that finish never did. A descriptor of -1
 * means closed throughout, and system failures are thrown as runtime_error with the errno text. A
 * separate part searches /proc for a descendant that is inside a write to a given file.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_pipe(int ends[2])
{
    // Close-on-exec keeps these pipe ends out of the child; the copies that dup2 makes on 1 and 2
    // lose the flag and survive the exec.
    if (pipe2(ends, O_CLOEXEC) != 0)
        fail("pipe2");
}

std::vector<char*> as_argv(const std::vector<std::string>& strings)
{
    // The pointers borrow the strings' own storage, so the vector passed in must outlive the spawn
    // call and stay unchanged until then. The closing null is how exec finds the end of the list.
    std::vector<char*> pointers;
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// The time limit runs from here, not from the call to finish.
child_process::child_process(const child_options& options)
    : deadline_(std::chrono::steady_clock::now() + options.time_limit)
{
    int output_ends[2] = {-1, -1};
    int error_ends[2];
    if (options.output == output_target::captured)
        make_pipe(output_ends);
    make_pipe(error_ends);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input_descriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.input_descriptor, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (options.output) {
    case output_target::captured:
        posix_spawn_file_actions_adddup2(&actions, output_ends[1], 1);
        break;
    case output_target::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case output_target::given:
        posix_spawn_file_actions_adddup2(&actions, options.output_descriptor, 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, error_ends[1], 2);

    // The child starts as from an interactive shell: no blocked signals, and
    // SIGPIPE, SIGXFSZ and SIGINT at their default actions whatever the test
    // runner set (a parent that ignores one hands that on through exec).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv = as_argv(options.arguments);
    std::vector<char*> envp = as_argv(options.environment);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // The parent must drop its write ends: while it held one, the read end would never report end
    // of file and finish would wait until the deadline.
    if (output_ends[1] >= 0)
        close(output_ends[1]);
    close(error_ends[1]);
    output_pipe_ = output_ends[0];
    error_pipe_ = error_ends[0];
    if (spawned != 0) {
        // posix_spawnp returns its error number instead of setting errno, which is where fail
        // looks.
        errno = spawned;
        fail("posix_spawnp " + options.arguments.at(0));
    }
}

child_process::~child_process()
{
    // The test for a positive pid matters because kill with -1 would signal every process it may
    // reach.
    if (!finished_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_pipe_ >= 0)
        close(output_pipe_);
    if (error_pipe_ >= 0)
        close(error_pipe_);
}

// Call it once: the child is reaped here, so waitpid in a second call would find no such child and
// throw.
child_result child_process::finish()
{
    child_result result;
    // The descriptor is a reference to the member, so setting it to -1 below also keeps the
    // destructor from closing it again.
    struct source {
        int& descriptor;
        std::string& text;
    };
    source sources[] = {{output_pipe_, result.output}, {error_pipe_, result.errors}};

    for (;;) {
        std::vector<pollfd> waiting;
        for (const source& s : sources)
            if (s.descriptor >= 0)
                waiting.push_back({s.descriptor, POLLIN, 0});
        if (waiting.empty())
            break;
        // The cast truncates, so 0.9 ms left becomes 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            fail("poll");
        for (source& s : sources) {
            if (s.descriptor < 0)
                continue;
            char chunk[4096];
            pollfd ready{s.descriptor, POLLIN, 0};
            // Asking again with no wait keeps read from blocking on a silent pipe while the other
            // one has data. A hang-up also counts as ready, and read then returns 0.
            if (poll(&ready, 1, 0) <= 0)
                continue;
            const ssize_t got = read(s.descriptor, chunk, sizeof chunk);
            if (got > 0) {
                s.text.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(s.descriptor);
                s.descriptor = -1;
            }
        }
    }

    // A child that keeps no pipe open may still be running: wait for it
    // within the same time limit.
    int status = 0;
    for (;;) {
        const pid_t waited = waitpid(pid_, &status, WNOHANG);
        if (waited == pid_)
            break;
        if (waited < 0 && errno != EINTR)
            fail("waitpid");
        // When draining ran out of time, the child gets one non-blocking check above and is then
        // killed. The blocking waitpid after SIGKILL reaps it and fills in the status.
        if (result.timed_out || std::chrono::steady_clock::now() >= deadline_) {
            result.timed_out = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(2000);
    }
    // Once reaped, the pid may be reused, so the destructor must no longer signal it.
    finished_ = true;
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

void adopt_orphaned_descendants()
{
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        fail("prctl(PR_SET_CHILD_SUBREAPER)");
}

namespace {

pid_t parent_of(pid_t pid)
{
    // The fourth field of /proc/PID/stat, after the name in parentheses.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name may itself contain parentheses, so the last one is taken: "7 (a) b) S 5" gives
    // state S and parent 5. A process that has gone yields 0, which ends the walk in
    // is_descendant.
    const auto name_end = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (name_end == std::string::npos || std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

bool is_descendant(pid_t pid)
{
    const pid_t self = getpid();
    for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
        if (p == self)
            return true;
    return false;
}

bool in_write_to(pid_t pid, long write_call, const struct stat& wanted)
{
    // The number of the system call, then its arguments in hex.
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream file(process + "/syscall");
    long number = -1;
    std::string descriptor;
    struct stat written{};
    // The line may hold a word instead of a number when the process is not blocked, and the
    // extraction then fails. A first argument of 0x1 leads to fd/1, and matching device and inode
    // show that it is the same file or pipe as the target.
    return file >> number >> descriptor && number == write_call
        && stat((process + "/fd/" + std::to_string(std::stol(descriptor, nullptr, 16))).c_str(), &written) == 0
        && written.st_dev == wanted.st_dev && written.st_ino == wanted.st_ino;
}

} // namespace

pid_t wait_for_write_to(long write_call, int target, std::chrono::seconds time_limit)
{
    struct stat wanted{};
    if (fstat(target, &wanted) != 0)
        fail("fstat");
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (;;) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto pid = static_cast<pid_t>(std::stol(name));
            if (is_descendant(pid) && in_write_to(pid, write_call, wanted))
                return pid;
        }
        // Checked after a full scan, so even a zero time limit looks at /proc once.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        usleep(2000);
    }
}
