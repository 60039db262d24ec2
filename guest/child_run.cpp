// guest/child_run.cpp — a child program on an argument vector, its output read by lines.
#include "guest/child_run.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int child_run_lines(const std::vector<std::string> &args, void (*on_line)(void *context, const char *line),
                    void *context)
{
    if (args.empty() || args[0].empty())
        return -1;
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 action below gives it the
    // write end as standard output only.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<char *> argv;
    // The pointers borrow from `args`, which outlives the spawn.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search and returns its error instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, fgets would never see end of file.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    if (FILE *out = fdopen(pipe_fds[0], "r")) {
        char line[k_child_run_line_max + 1];
        // Read even without `on_line`, so that a full pipe cannot stall the child.
        while (std::fgets(line, sizeof line, out))
            if (on_line)
                on_line(context, line);
        std::fclose(out);
    } else {
        close(pipe_fds[0]);
    }
    int status = 0;
    pid_t waited;
    // A signal may interrupt the wait; giving up then would leave the child unreaped.
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
