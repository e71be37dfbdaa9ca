/* The least grading can cost: run the program on each file named on
   standard input (one a line), on JOBS threads, each starting a run with
   posix_spawn, reading its output and its error output to their ends and
   waiting for it; nothing is parsed or kept. The grader is measured
   against this.

   With --safe, each run is started as the grader must start one: the
   answer file opened by the spawner and handed over as /dev/fd/3, the run
   in a process group of its own, and the group killed before the wait.

   usage: spawner [--safe] JOBS PROGRAM <LIST */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static const char* program;
static char** paths;
static size_t path_count;
static atomic_size_t next_path;
static atomic_int failures;
static int safe;

/* Runs the program on `path`; 0 if it started and was waited for. */
static int run_one(char* path) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return -1;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  /* The C library's child sets every signal's action before the exec
     either way; told to set them all to the default, it skips asking for
     each first: the cheapest start there is. */
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int answers = -1;
  if (safe) {
    answers = open(path, O_RDONLY | O_CLOEXEC);
    if (answers < 0) {
      close(out[0]);
      close(out[1]);
      close(err[0]);
      close(err[1]);
      return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, answers, 3);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  char* argv[] = {(char*)program, safe ? "/dev/fd/3" : path, NULL};
  pid_t pid;
  const int error =
      posix_spawn(&pid, program, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (answers >= 0) {
    close(answers);
  }
  if (error == 0) {
    struct pollfd polled[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
      if (poll(polled, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (polled[i].fd >= 0 && polled[i].revents != 0 &&
            read(polled[i].fd, buffer, sizeof buffer) <= 0) {
          polled[i].fd = -1; /* poll skips it from now on */
          --open_count;
        }
      }
    }
    if (safe) {
      kill(-pid, SIGKILL); /* whatever the run left in its group */
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(out[0]);
  close(err[0]);
  return error == 0 ? 0 : -1;
}

static void* work(void* unused) {
  (void)unused;
  for (size_t i = next_path++; i < path_count; i = next_path++) {
    if (run_one(paths[i]) != 0) {
      ++failures;
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  safe = argc > 1 && strcmp(argv[1], "--safe") == 0;
  argv += safe;
  argc -= safe;
  if (argc != 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: spawner [--safe] JOBS PROGRAM <LIST\n");
    return 2;
  }
  const int jobs = atoi(argv[1]);
  program = argv[2];
  size_t capacity = 0;
  char* line = NULL;
  size_t line_size = 0;
  ssize_t length;
  while ((length = getline(&line, &line_size, stdin)) > 0) {
    if (line[length - 1] == '\n') {
      line[length - 1] = '\0';
    }
    if (path_count == capacity) {
      capacity = capacity ? capacity * 2 : 1024;
      paths = realloc(paths, capacity * sizeof *paths);
      if (paths == NULL) {
        return 2;
      }
    }
    paths[path_count++] = strdup(line);
  }
  free(line);
  pthread_t* threads = calloc((size_t)jobs, sizeof *threads);
  if (threads == NULL) {
    return 2;
  }
  for (int i = 0; i < jobs; ++i) {
    if (pthread_create(&threads[i], NULL, work, NULL) != 0) {
      return 2;
    }
  }
  for (int i = 0; i < jobs; ++i) {
    pthread_join(threads[i], NULL);
  }
  if (failures > 0) {
    fprintf(stderr, "spawner: %d runs could not start\n", (int)failures);
    return 1;
  }
  return 0;
}
