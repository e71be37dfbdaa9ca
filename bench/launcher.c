/* Runs programs side by side in batches and prints what one run of each
   costs: wall time and peak resident memory, as medians over the batches
   and as ratios to the first program.

   usage: launcher BATCHES RUNS ANSWER_FILE LABEL=PROGRAM...
   (LABEL=EMULATOR PROGRAM runs PROGRAM under EMULATOR)

   Built static and kept small on purpose: a child's peak RSS counts what
   the spawning process had mapped at exec, so a large launcher would
   inflate every figure. fork(), not vfork() or posix_spawn(): those exec
   from the launcher's own address space, whose whole RSS would count. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxPrograms = 8, kMaxBatches = 101, kMaxRuns = 2000 };

static const char* labels[kMaxPrograms];
static const char* paths[kMaxPrograms];
/* The emulator a program runs under (LABEL=EMULATOR PROGRAM), or NULL. */
static const char* emulators[kMaxPrograms];
/* Per program and batch: nanoseconds per run, median peak RSS in KiB and
   median page faults. */
static double run_ns[kMaxPrograms][kMaxBatches];
static long peak_kib[kMaxPrograms][kMaxBatches];
static long faults[kMaxPrograms][kMaxBatches];
static long batch_peaks[kMaxRuns];
static long batch_faults[kMaxRuns];

static int compare_double(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static int compare_long(const void* a, const void* b) {
  const long x = *(const long*)a;
  const long y = *(const long*)b;
  return (x > y) - (x < y);
}

static double median_double(double* values, int count) {
  qsort(values, (size_t)count, sizeof values[0], compare_double);
  return count % 2 ? values[count / 2]
                   : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static long median_long(long* values, int count) {
  qsort(values, (size_t)count, sizeof values[0], compare_long);
  return values[count / 2];
}

static double now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* Drops the program's file from the page cache. How the kernel maps a
   file's pages at exec, and so both figures, depends on how the file came
   into the cache (written, or read ahead in folios of varying size); each
   batch starts over from the disk, so the medians sample many such states
   alike for every program. */
static void evict(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    perror(path);
    exit(2);
  }
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

/* Runs `path` on `answers` `runs` times; fills the batch's figures. The
   first run reads the file back from the disk and is not counted. */
static void run_batch(int program, int batch, int runs, const char* answers,
                      int null_fd) {
  evict(paths[program]);
  double start = 0;
  for (int run = -1; run < runs; ++run) {
    if (run == 0) {
      start = now_ns();
    }
    const pid_t pid = fork();
    if (pid < 0) {
      perror("fork");
      exit(2);
    }
    if (pid == 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      if (emulators[program] != NULL) {
        execl(emulators[program], emulators[program], paths[program], answers,
              (char*)NULL);
      }
      execl(paths[program], paths[program], answers, (char*)NULL);
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      fprintf(stderr, "%s did not exit with status 0\n", paths[program]);
      exit(2);
    }
    if (run >= 0) {
      batch_peaks[run] = usage.ru_maxrss;
      batch_faults[run] = usage.ru_minflt + usage.ru_majflt;
    }
  }
  run_ns[program][batch] = (now_ns() - start) / runs;
  peak_kib[program][batch] = median_long(batch_peaks, runs);
  faults[program][batch] = median_long(batch_faults, runs);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s BATCHES RUNS ANSWER_FILE LABEL=PROGRAM...\n",
            argv[0]);
    return 2;
  }
  const int batches = atoi(argv[1]);
  const int runs = atoi(argv[2]);
  const char* answers = argv[3];
  const int programs = argc - 4;
  if (batches < 1 || batches > kMaxBatches || runs < 1 || runs > kMaxRuns ||
      programs > kMaxPrograms) {
    fprintf(stderr, "at most %d batches, %d runs, %d programs\n", kMaxBatches,
            kMaxRuns, kMaxPrograms);
    return 2;
  }
  for (int p = 0; p < programs; ++p) {
    char* equals = strchr(argv[4 + p], '=');
    if (equals == NULL) {
      fprintf(stderr, "%s: want LABEL=PROGRAM\n", argv[4 + p]);
      return 2;
    }
    *equals = '\0';
    labels[p] = argv[4 + p];
    paths[p] = equals + 1;
    char* space = strchr(equals + 1, ' ');
    if (space != NULL) {
      *space = '\0';
      emulators[p] = equals + 1;
      paths[p] = space + 1;
    }
  }
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    perror("/dev/null");
    return 2;
  }
  /* One warm-up batch, then the programs take turns, starting from a
     different one each batch, so that drift in the machine's load falls on
     all of them alike. */
  for (int p = 0; p < programs; ++p) {
    run_batch(p, 0, runs, answers, null_fd);
  }
  for (int batch = 0; batch < batches; ++batch) {
    for (int turn = 0; turn < programs; ++turn) {
      run_batch((batch + turn) % programs, batch, runs, answers, null_fd);
    }
  }

  /* Ratios are taken batch by batch, against the first program measured
     in the same stretch of time, then the median of those. */
  static double ratios[kMaxBatches];
  static long peaks[kMaxBatches];
  const long reference_peak = median_long(
      memcpy(peaks, peak_kib[0], sizeof(long) * (size_t)batches), batches);
  printf("%d batches of %d runs each; medians per run\n", batches, runs);
  printf("%-24s %10s %8s %10s %9s %7s\n", "program", "wall us", "x time",
         "peak KiB", "x memory", "faults");
  for (int p = 0; p < programs; ++p) {
    for (int b = 0; b < batches; ++b) {
      ratios[b] = run_ns[p][b] / run_ns[0][b];
    }
    const double time_ratio = median_double(ratios, batches);
    const double wall_us =
        median_double(
            memcpy(ratios, run_ns[p], sizeof(double) * (size_t)batches),
            batches) /
        1e3;
    const long peak = median_long(
        memcpy(peaks, peak_kib[p], sizeof(long) * (size_t)batches), batches);
    const long fault_count = median_long(
        memcpy(peaks, faults[p], sizeof(long) * (size_t)batches), batches);
    printf("%-24s %10.1f %8.3f %10ld %9.3f %7ld\n", labels[p], wall_us,
           time_ratio, peak, (double)peak / (double)reference_peak,
           fault_count);
  }
  return 0;
}
