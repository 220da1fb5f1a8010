/* Runs a program for the benchmark and tells what the kernel accounted for
 * it once it ended:
 *
 *   tarvex-run-timed FD PROGRAM [ARG...]
 *
 * The kernel's peak RSS of a child starts at what its parent held when it
 * forked, so a program forked by the benchmark, which holds the results of
 * every run so far, would be charged the benchmark's own heap. This process
 * holds almost nothing when it forks. PROGRAM (a path) runs with this
 * process's environment, directory, standard streams and limits; FD is not
 * passed on. When PROGRAM has ended, one line goes to file descriptor FD:
 *
 *   START WALL USER SYSTEM PEAK STATUS
 *
 * the monotonic clock (CLOCK_MONOTONIC) just before the fork, wall time from
 * then to just after the wait, user and system time, all in seconds, peak RSS
 * in kilobytes, and the wait status. On
 * SIGTERM the program is killed and the line still written; when this
 * process dies, the program is killed too. Exits 0 once the line is written,
 * else 2 with the reason on standard error. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stop;
static volatile pid_t child;

static void on_term(int signal) {
  (void)signal;
  stop = 1;
  if (child > 0) kill(child, SIGKILL);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
  char* end = NULL;
  const long fd = argc >= 3 ? strtol(argv[1], &end, 10) : -1;
  if (argc < 3 || *end != '\0' || fd < 0 || fcntl((int)fd, F_SETFD, FD_CLOEXEC) != 0) {
    fprintf(stderr, "usage: tarvex-run-timed FD PROGRAM [ARG...]\n");
    return 2;
  }
  struct sigaction term;
  memset(&term, 0, sizeof term);
  term.sa_handler = on_term;
  sigaction(SIGTERM, &term, NULL);
  const pid_t self = getpid();
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "tarvex-run-timed: fork: %s\n", strerror(errno));
    return 2;
  }
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != self) _exit(126);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  child = pid;
  if (stop) kill(pid, SIGKILL);
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "tarvex-run-timed: wait4: %s\n", strerror(errno));
      return 2;
    }
  }
  const double wall = now() - start;
  char line[160];
  const int length =
      snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %ld %d\n", start, wall,
               seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss, status);
  if (length <= 0 || write((int)fd, line, (size_t)length) != length) {
    fprintf(stderr, "tarvex-run-timed: cannot write the figures: %s\n", strerror(errno));
    return 2;
  }
  return 0;
}
