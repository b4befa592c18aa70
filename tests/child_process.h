// Runs a program as a child process, the way a user's shell would, and
// collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Where the child's standard output goes.
enum class output_target {
    captured, // a pipe that the test reads to the end
    closed,   // no descriptor 1 at all
    given,    // a descriptor that the test opened (a file, /dev/full, a pipe)
};

struct child_options {
    std::vector<std::string> arguments;   // arguments[0] is the program
    std::vector<std::string> environment; // the whole environment, "NAME=value"
    output_target output = output_target::captured;
    int output_descriptor = -1; // with output_target::given
    int input_descriptor = -1;  // standard input; /dev/null when -1
    std::chrono::seconds time_limit{60};
};

struct child_result {
    std::string output; // standard output, when captured
    std::string errors; // standard error, always captured
    int exit_status = -1; // -1 when the child did not exit by itself
    int signal = 0;       // the signal that ended it, if one did
    bool timed_out = false;
};

class child_process {
public:
    explicit child_process(const child_options& options);
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();

    pid_t pid() const { return pid_; }

    // Reads the child's output to its end and waits for it; a child still
    // running at the time limit is killed and reported as timed out.
    child_result finish();

private:
    pid_t pid_ = -1;
    int output_pipe_ = -1;
    int error_pipe_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    bool finished_ = false;
};

inline child_result run_child(const child_options& options)
{
    return child_process(options).finish();
}

// Makes this process the one that takes in its descendants' orphans, such
// as a daemon's process or a process that Wine starts for a Windows one, so
// that they stay its descendants. Where a test may only watch or trace its
// own descendants (Yama's ptrace_scope 1), that is what lets it watch them.
void adopt_orphaned_descendants();

// Waits until one of this process's descendants is in a write, the system
// call numbered `write_call` for its kind of process, to the same open file,
// pipe or FIFO as the test's own descriptor `target`, as /proc tells it.
// Gives that process, or -1 if none got there within `time_limit`.
// Only descendants count, as where only they may be watched.
pid_t wait_for_write_to(long write_call, int target, std::chrono::seconds time_limit);
