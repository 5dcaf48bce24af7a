/* peak_rss COMMAND [ARG]...: runs COMMAND, then prints its peak resident
 * memory in KiB on standard error as "peak_rss_kib N" and exits with its
 * status.
 *
 * A child's ru_maxrss also counts the memory of the process it was forked
 * from, up to the exec; measured from a big parent (a Python test runner)
 * it says more about the parent than about the command. This helper is
 * small, so the figure is the command's own. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: peak_rss COMMAND [ARG]...\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
