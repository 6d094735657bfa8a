/* Start-to-exit times of whole programs, each beside the others in the same run:
 *   exec_times RUNS COMMAND [ARGS...] -- COMMAND [ARGS...] [-- ...]
 * runs the commands in turn, RUNS rounds, each with its output to /dev/null, and prints each
 * command's median wall time and its ratio to the first command's. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: exec_times RUNS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  char** commands[64];
  int count = 0;
  commands[count++] = &argv[2];
  for (int i = 2; i < argc && count < 64; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      commands[count++] = &argv[i + 1];
    }
  }
  double* times = calloc((size_t)runs * count, sizeof *times);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (int r = 0; r < runs; ++r) {
    for (int c = 0; c < count; ++c) {
      const double start = now();
      pid_t pid;
      int status;
      if (posix_spawn(&pid, commands[c][0], &actions, NULL, commands[c], environ) != 0 ||
          waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "exec_times: %s failed\n", commands[c][0]);
        return 1;
      }
      times[c * runs + r] = now() - start;
    }
  }
  double first = 0;
  for (int c = 0; c < count; ++c) {
    qsort(&times[c * runs], runs, sizeof *times, compare);
    const double median = times[c * runs + runs / 2];
    if (c == 0) first = median;
    printf("%8.0f us  %5.2fx  %s", median, median / first, commands[c][0]);
    for (char** a = commands[c] + 1; *a; ++a) printf(" %s", *a);
    printf("\n");
  }
  return 0;
}
