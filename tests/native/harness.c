/* Drives libtobrak through its four C functions, as an app would. Written in
 * C so that the header is proven to be C. Each row of the table is one case;
 * the harness prints one line per case and exits 1 when any case fails. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "native/tobrak.h"

/* Waits that should succeed are long: emulators and sanitizers are slow. */
#define LONG_MS 60000

/* What a destroy may take is what an app needs. Under the address
 * sanitizer (built with the undefined-behaviour one) a table's resize and
 * release each add a checked pass over every entry, which for gigabytes is
 * a good part of that, so there the bound is doubled. */
#if defined(__SANITIZE_ADDRESS__)
#define DESTROY_SCALE 2
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DESTROY_SCALE 2
#endif
#endif
#ifndef DESTROY_SCALE
#define DESTROY_SCALE 1
#endif

static char failure[512];

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      snprintf(failure, sizeof failure, "line %d: %s", __LINE__, #cond); \
      return 0;                                                          \
    }                                                                    \
  } while (0)

static long long nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static char line[1 << 17];

/* The session a case has open, destroyed by main when the case fails. */
static TobrakSession* openSession;

static TobrakSession* create(void) {
  TobrakSession* s = tobrak_create();
  if (s != NULL) openSession = s;
  return s;
}

static void destroy(TobrakSession* s) {
  if (s == openSession) openSession = NULL;
  tobrak_destroy(s);
}

static int readLine(TobrakSession* s, int timeoutMs) { return tobrak_read(s, line, (int)sizeof line, timeoutMs); }

/* Reads until a line starts with `prefix`; 1 when one did. */
static int waitFor(TobrakSession* s, const char* prefix) {
  while (readLine(s, LONG_MS) == 1)
    if (strncmp(line, prefix, strlen(prefix)) == 0) return 1;
  return 0;
}

/* Sends `command` and returns the first reply line starting with `prefix`. */
static int ask(TobrakSession* s, const char* command, const char* prefix) {
  return tobrak_send(s, command) == 1 && waitFor(s, prefix);
}

static char* repeated(char c, size_t n) {
  char* text = malloc(n + 1);
  if (text == NULL) return NULL;
  memset(text, c, n);
  text[n] = '\0';
  return text;
}

static int createTwice(void) {
  TobrakSession* first = create();
  CHECK(first != NULL);
  CHECK(create() == NULL);
  destroy(first);
  destroy(NULL);
  TobrakSession* again = create();
  CHECK(again != NULL);
  destroy(again);
  return 1;
}

static int sendLimits(void) {
  struct {
    const char* text;
    size_t length; /* 'a' repeated when text is null */
    int expected;
  } rows[] = {
      {NULL, 65536, 1},     {NULL, 65537, -1},    {"", 0, -1},
      {"isready\n", 0, -1}, {"is\rready", 0, -1}, {"\nisready", 0, -1},
  };
  TobrakSession* s = create();
  CHECK(s != NULL);
  int ok = 1;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0] && ok; ++i) {
    char* text = rows[i].text != NULL ? NULL : repeated('a', rows[i].length);
    const int got = tobrak_send(s, text != NULL ? text : rows[i].text);
    if (got != rows[i].expected) {
      snprintf(failure, sizeof failure, "row %zu: %d, expected %d", i, got, rows[i].expected);
      ok = 0;
    }
    free(text);
  }
  if (ok && (tobrak_send(s, NULL) != -1 || tobrak_send(NULL, "isready") != -1)) {
    snprintf(failure, sizeof failure, "a null argument was accepted");
    ok = 0;
  }
  destroy(s);
  return ok;
}

static int readArguments(void) {
  TobrakSession* s = create();
  CHECK(s != NULL);
  char small[8];
  CHECK(tobrak_read(s, small, 0, 0) == -1);
  CHECK(tobrak_read(s, small, -5, 0) == -1);
  CHECK(tobrak_read(s, small, (int)sizeof small, -1) == -1);
  CHECK(tobrak_read(s, NULL, (int)sizeof small, 0) == -1);
  CHECK(tobrak_read(NULL, small, (int)sizeof small, 0) == -1);
  CHECK(tobrak_read(s, small, (int)sizeof small, 0) == -2);
  const long long start = nowMs();
  CHECK(tobrak_read(s, small, (int)sizeof small, 150) == -2);
  CHECK(nowMs() - start >= 150);
  CHECK(tobrak_send(s, "isready") == 1);
  CHECK(tobrak_read(s, small, (int)sizeof small, LONG_MS) == 1 && strcmp(small, "readyok") == 0);
  destroy(s);
  return 1;
}

/* "info string unknown command: " is 29 bytes: a line of 29 + N bytes needs
 * a buffer of 30 + N, and the smaller read leaves it queued. */
static int bufferFit(void) {
  const size_t sizes[] = {1, 100, 4096};
  TobrakSession* s = create();
  CHECK(s != NULL);
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    const size_t n = sizes[i];
    char* word = repeated('q', n);
    CHECK(word != NULL);
    const int sent = tobrak_send(s, word);
    char* buffer = malloc(n + 30);
    const int ready = sent == 1 && buffer != NULL;
    if (!ready) {
      free(word);
      free(buffer);
    }
    CHECK(ready);
    const int tooSmall = tobrak_read(s, buffer, (int)(n + 29), LONG_MS);
    const int stillSmall = tobrak_read(s, buffer, (int)(n + 29), 0);
    const int fits = tobrak_read(s, buffer, (int)(n + 30), 0);
    const int same = fits == 1 && strlen(buffer) == n + 29 &&
                     strncmp(buffer, "info string unknown command: ", 29) == 0 && strcmp(buffer + 29, word) == 0;
    free(word);
    free(buffer);
    CHECK(tooSmall == -3);
    CHECK(stillSmall == -3);
    CHECK(same);
  }
  destroy(s);
  return 1;
}

/* The listing ends with one spin option per weight, in the order of the
 * weights listing ("Name = value ..." lines) that comes first. */
static int uciListing(void) {
  static char weights[256][96];
  TobrakSession* s = create();
  CHECK(s != NULL);
  CHECK(tobrak_send(s, "setoption name ShowWeights") == 1);
  CHECK(tobrak_send(s, "uci") == 1);
  int weightCount = 0;
  while (readLine(s, LONG_MS) == 1 && strncmp(line, "id name ", 8) != 0) {
    const char* end = strstr(line, " = ");
    CHECK(end != NULL && weightCount < 256 && end - line < 96);
    memcpy(weights[weightCount], line, (size_t)(end - line));
    weights[weightCount][end - line] = '\0';
    ++weightCount;
  }
  CHECK(strncmp(line, "id name ", 8) == 0);
  CHECK(readLine(s, LONG_MS) == 1 && strncmp(line, "id author ", 10) == 0);
  int options = 0, weightOptions = 0, weightOption = 0;
  while (readLine(s, LONG_MS) == 1 && strncmp(line, "option name ", 12) == 0) {
    ++options;
    if (strcmp(line, "option name Material.Pawn.Mg type spin default 100 min 0 max 1600") == 0) weightOption = 1;
    if (weightOptions < weightCount) {
      const size_t n = strlen(weights[weightOptions]);
      if (strncmp(line + 12, weights[weightOptions], n) == 0 && strncmp(line + 12 + n, " type spin ", 11) == 0)
        ++weightOptions;
      else
        CHECK(weightOptions == 0);
    }
  }
  CHECK(strcmp(line, "uciok") == 0);
  CHECK(weightCount > 0 && weightOptions == weightCount);
  CHECK(options > weightCount);
  CHECK(weightOption);
  destroy(s);
  return 1;
}

static int quitEndsSession(void) {
  TobrakSession* s = create();
  CHECK(s != NULL);
  CHECK(tobrak_send(s, "isready") == 1);
  CHECK(tobrak_send(s, "quit") == 1);
  /* The line queued before "quit" is delivered before the end. */
  CHECK(readLine(s, LONG_MS) == 1 && strcmp(line, "readyok") == 0);
  CHECK(readLine(s, LONG_MS) == 0);
  CHECK(readLine(s, 0) == 0);
  CHECK(tobrak_send(s, "isready") == 0);
  destroy(s);
  return 1;
}

/* Destroy returns within 2 s whatever the worker does: an infinite search,
 * or the silent searches of the live-performance analysis before a long
 * search while the loop waits for the worker (each silent search clears
 * the search's own stop flag, so only the front end's flag ends them). */
static volatile int destroyDone;
static int stuck;

static void* destroyInBackground(void* arg) {
  tobrak_destroy(arg);
  __atomic_store_n(&destroyDone, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* 1 when destroy returned within `ms`; a destroy that hangs marks the run
 * as stuck, and main ends the process. */
static int destroyWithin(TobrakSession* s, int ms) {
  openSession = NULL;
  __atomic_store_n(&destroyDone, 0, __ATOMIC_SEQ_CST);
  pthread_t t;
  if (pthread_create(&t, NULL, destroyInBackground, s) != 0) return 0;
  const long long start = nowMs();
  while (!__atomic_load_n(&destroyDone, __ATOMIC_SEQ_CST)) {
    if (nowMs() - start >= (long long)ms * DESTROY_SCALE) {
      stuck = 1;
      return 0;
    }
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  pthread_join(t, NULL);
  return 1;
}

static int destroyWhileSearching(void) {
  enum { kMaxBefore = 5 };
  static const struct {
    const char* before[kMaxBefore];
    const char* waitPrefix;
    const char* after;
  } rows[] = {
      {{"position startpos", "go infinite", NULL, NULL, NULL}, "info depth ", NULL},
      /* On one thread the input is read from the analysis on; with more it
       * is read once the search's helpers run, after the analysis. */
      {{"setoption name Threads value 1", "setoption name LivePerformance value true",
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7", "go depth 64", "isready"},
       "readyok",
       "position startpos"},
  };
  /* The analysis is short, so its row runs a few times to meet it. */
  for (size_t i = 0; i < 4; ++i) {
    const size_t r = i == 0 ? 0 : 1;
    TobrakSession* s = create();
    CHECK(s != NULL);
    for (int k = 0; k < kMaxBefore && rows[r].before[k] != NULL; ++k) CHECK(tobrak_send(s, rows[r].before[k]) == 1);
    CHECK(waitFor(s, rows[r].waitPrefix));
    if (rows[r].after != NULL) CHECK(tobrak_send(s, rows[r].after) == 1);
    CHECK(destroyWithin(s, 2000));
  }
  return 1;
}

/* Destroy returns within a second while a perft or a bench counts, half a
 * second into it, with commands (another count among them) waiting behind
 * it; the loop still answers meanwhile. */
static int destroyWhileCounting(void) {
  static const char* const commands[] = {"perft 7", "bench 14"};
  for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
    TobrakSession* s = create();
    CHECK(s != NULL);
    CHECK(ask(s, "isready", "readyok"));
    CHECK(tobrak_send(s, commands[i]) == 1);
    const struct timespec pause = {0, 500000000};
    nanosleep(&pause, NULL);
    CHECK(ask(s, "isready", "readyok"));
    CHECK(tobrak_send(s, "position startpos") == 1);
    CHECK(tobrak_send(s, commands[i]) == 1);
    const struct timespec read = {0, 100000000}; /* the loop has read them */
    nanosleep(&read, NULL);
    CHECK(destroyWithin(s, 1000));
  }
  return 1;
}

/* Destroy returns within a second while "setoption name Hash" maps a table
 * of gigabytes (seconds of work), and the next session then sizes and uses
 * its table as usual. */
static int destroyDuringResize(void) {
  TobrakSession* s = create();
  CHECK(s != NULL);
  CHECK(ask(s, "isready", "readyok"));
  CHECK(tobrak_send(s, "setoption name Hash value 4096") == 1);
  const struct timespec pause = {0, 300000000};
  nanosleep(&pause, NULL);
  CHECK(destroyWithin(s, 1000));

  s = create();
  CHECK(s != NULL);
  CHECK(ask(s, "setoption name Clear Hash", "info string hash cleared (32 MB)"));
  CHECK(ask(s, "go depth 6", "bestmove "));
  destroy(s);
  return 1;
}

/* Sends `command` and copies the reply line starting with `prefix`. */
static int copyReply(TobrakSession* s, const char* command, const char* prefix, char* out, size_t size) {
  if (!ask(s, command, prefix)) return 0;
  const size_t n = strlen(line) < size ? strlen(line) : size - 1;
  memcpy(out, line, n);
  out[n] = '\0';
  return 1;
}

static int weightLine(TobrakSession* s, char* out, size_t size) {
  return copyReply(s, "weights", "Material.Pawn.Mg = ", out, size) &&
         waitFor(s, "Elo.KnowledgeFloor = "); /* the last weight */
}

static int performanceLine(TobrakSession* s, char* out, size_t size) {
  return copyReply(s, "performance", "info string performance ", out, size);
}

/* Earlier cases have run sessions already: a session's start state is the
 * same whatever sessions came before it, the tracker's revision included. */
static int secondSessionStartsClean(void) {
  char before[256], changed[256], after[256];
  char trackerBefore[512], trackerAfter[512];
  TobrakSession* s = create();
  CHECK(s != NULL);
  CHECK(weightLine(s, before, sizeof before));
  CHECK(performanceLine(s, trackerBefore, sizeof trackerBefore));
  CHECK(tobrak_send(s, "setoption name Material.Pawn.Mg value 150") == 1);
  CHECK(ask(s, "setoption name Threads value 7", "info string threads 7"));
  CHECK(tobrak_send(s, "setoption name Hash value 64") == 1);
  CHECK(ask(s, "setoption name Clear Hash", "info string hash cleared (64 MB)"));
  CHECK(weightLine(s, changed, sizeof changed));
  CHECK(strcmp(before, changed) != 0);
  CHECK(tobrak_send(s, "setoption name LivePerformance value true") == 1);
  CHECK(tobrak_send(s, "position startpos moves e2e4 e7e5") == 1);
  CHECK(performanceLine(s, changed, sizeof changed));
  CHECK(strcmp(trackerBefore, changed) != 0);
  destroy(s);

  s = create();
  CHECK(s != NULL);
  CHECK(weightLine(s, after, sizeof after));
  CHECK(strcmp(before, after) == 0);
  CHECK(performanceLine(s, trackerAfter, sizeof trackerAfter));
  CHECK(strcmp(trackerBefore, trackerAfter) == 0);
  CHECK(ask(s, "setoption name Clear Hash", "info string hash cleared (32 MB)"));
  CHECK(ask(s, "uci", "option name Threads "));
  CHECK(strstr(line, "default 7 ") == NULL);
  destroy(s);
  return 1;
}

static int writeFile(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (f == NULL) return 0;
  const int ok = fputs(text, f) >= 0;
  return fclose(f) == 0 && ok;
}

/* Data files next to the working directory are never looked up; only the
 * file the WeightsFile option names is read. */
static int noDataFiles(void) {
  char dir[] = "/tmp/tobrak-harness-XXXXXX";
  CHECK(mkdtemp(dir) != NULL);
  char path[128], own[128], command[256];
  snprintf(path, sizeof path, "%s/data", dir);
  CHECK(mkdir(path, 0700) == 0);
  snprintf(path, sizeof path, "%s/data/weights_default.txt", dir);
  CHECK(writeFile(path, "Material.Pawn.Mg = 120\n"));
  snprintf(path, sizeof path, "%s/data/bots.txt", dir);
  CHECK(writeFile(path, "v1200-fire 1200 fire \"Feuer 1200\" aggressive\n"));
  snprintf(own, sizeof own, "%s/own.txt", dir);
  CHECK(writeFile(own, "Material.Pawn.Mg = 130\n"));
  CHECK(chdir(dir) == 0);

  TobrakSession* s = create();
  CHECK(s != NULL);
  CHECK(ask(s, "listbots", "info string "));
  CHECK(strcmp(line, "info string no bot catalog found (expected data/bots.txt next to the binary)") == 0);
  CHECK(ask(s, "setoption name ReloadWeights", "info string "));
  CHECK(strcmp(line, "info string no weights file found") == 0);
  snprintf(command, sizeof command, "setoption name WeightsFile value %s", own);
  CHECK(ask(s, command, "info string weights loaded from "));
  CHECK(ask(s, "setoption name ReloadWeights", "info string weights loaded from "));
  CHECK(ask(s, "weights", "Material.Pawn.Mg = 130 "));
  destroy(s);
  const char* const files[] = {"data/weights_default.txt", "data/bots.txt", "own.txt", "data"};
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) remove(files[i]);
  CHECK(chdir("/") == 0 && rmdir(dir) == 0);
  return 1;
}

struct Exchange {
  TobrakSession* session;
  int count;
  int seen;
};

static void* readReplies(void* arg) {
  struct Exchange* x = arg;
  char buffer[64];
  while (x->seen < x->count && tobrak_read(x->session, buffer, (int)sizeof buffer, LONG_MS) == 1)
    if (strcmp(buffer, "readyok") == 0) ++x->seen;
  return NULL;
}

/* Sends from one thread while another reads. */
static int concurrentSendAndRead(void) {
  struct Exchange x = {create(), 200, 0};
  CHECK(x.session != NULL);
  pthread_t reader;
  CHECK(pthread_create(&reader, NULL, readReplies, &x) == 0);
  int sent = 0;
  for (int i = 0; i < x.count; ++i) sent += tobrak_send(x.session, "isready");
  pthread_join(reader, NULL);
  destroy(x.session);
  CHECK(sent == x.count);
  CHECK(x.seen == x.count);
  return 1;
}

/* Threads on a session at the moment another destroys it: a reader blocked
 * in tobrak_read, in odd rounds also a sender flooding it with commands.
 * Each ends with 0 when it was inside the library as destroy began, -1 when
 * it came after. */
struct Overlap {
  TobrakSession* session;
  int readerEnd, senderEnd;
  volatile int answered;
};

static void* readUntilEnd(void* arg) {
  struct Overlap* o = arg;
  char buffer[256];
  int r;
  while ((r = tobrak_read(o->session, buffer, (int)sizeof buffer, LONG_MS)) == 1)
    if (strcmp(buffer, "readyok") == 0) __atomic_store_n(&o->answered, 1, __ATOMIC_SEQ_CST);
  o->readerEnd = r;
  return NULL;
}

static void* sendUntilEnd(void* arg) {
  struct Overlap* o = arg;
  int r;
  while ((r = tobrak_send(o->session, "isready")) == 1) {
  }
  o->senderEnd = r;
  return NULL;
}

static int destroyUnderBlockedReader(void) {
  const int rounds = 200;
  int blockedEnds = 0;
  for (int round = 0; round < rounds; ++round) {
    struct Overlap o = {create(), 2, 2, 0};
    CHECK(o.session != NULL);
    const int flood = round % 2 == 1;
    pthread_t reader, sender;
    CHECK(pthread_create(&reader, NULL, readUntilEnd, &o) == 0);
    /* The reader has had its line and waits for the next one. */
    const int sent = tobrak_send(o.session, "isready") == 1;
    while (sent && !__atomic_load_n(&o.answered, __ATOMIC_SEQ_CST)) {
      const struct timespec pause = {0, 100000};
      nanosleep(&pause, NULL);
    }
    const struct timespec settle = {0, 1000000};
    nanosleep(&settle, NULL);
    const int senderStarted = flood && pthread_create(&sender, NULL, sendUntilEnd, &o) == 0;
    const int destroyed = destroyWithin(o.session, 10000);
    if (!destroyed) return 0; /* the threads may still be inside */
    pthread_join(reader, NULL);
    if (senderStarted) pthread_join(sender, NULL);
    CHECK(sent);
    CHECK(!flood || senderStarted);
    CHECK(o.readerEnd == 0 || o.readerEnd == -1);
    CHECK(!flood || o.senderEnd == 0 || o.senderEnd == -1);
    if (!flood && o.readerEnd == 0) ++blockedEnds;
  }
  /* Nearly every reader was still blocked when destroy began. */
  CHECK(blockedEnds >= rounds / 4);
  return 1;
}

/* A destroyed session's handle is refused, also once a later session is
 * running, and destroying it again leaves the later session alone. */
static int destroyedHandleRefused(void) {
  char small[16];
  TobrakSession* first = create();
  CHECK(first != NULL);
  destroy(first);
  CHECK(tobrak_send(first, "isready") == -1);
  CHECK(tobrak_read(first, small, (int)sizeof small, 0) == -1);
  TobrakSession* second = create();
  CHECK(second != NULL);
  CHECK(second != first);
  CHECK(tobrak_send(first, "isready") == -1);
  CHECK(tobrak_read(first, small, (int)sizeof small, 0) == -1);
  tobrak_destroy(first);
  CHECK(tobrak_send((TobrakSession*)(void*)line, "isready") == -1);
  CHECK(tobrak_send(second, "isready") == 1);
  CHECK(tobrak_read(second, small, (int)sizeof small, LONG_MS) == 1 && strcmp(small, "readyok") == 0);
  destroy(second);
  CHECK(tobrak_send(second, "isready") == -1);
  CHECK(tobrak_read(second, small, (int)sizeof small, 0) == -1);
  tobrak_destroy(second);
  return 1;
}

static const struct {
  const char* name;
  int (*run)(void);
} kCases[] = {
    {"create twice", createTwice},
    {"send limits", sendLimits},
    {"read arguments and time-outs", readArguments},
    {"line of size - 1 fits, of size stays queued", bufferFit},
    {"uci lists every option", uciListing},
    {"quit ends the session", quitEndsSession},
    {"destroy stops a search at once", destroyWhileSearching},
    {"destroy stops a perft or a bench at once", destroyWhileCounting},
    {"destroy cuts a table resize short", destroyDuringResize},
    {"second session starts clean", secondSessionStartsClean},
    {"no data-file lookup", noDataFiles},
    {"concurrent send and read", concurrentSendAndRead},
    {"destroy under a blocked reader and a sender", destroyUnderBlockedReader},
    {"a destroyed session's handle is refused", destroyedHandleRefused},
};

int main(void) {
  int failed = 0;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    failure[0] = '\0';
    const long long start = nowMs();
    if (kCases[i].run()) {
      printf("ok    %s (%lld ms)\n", kCases[i].name, nowMs() - start);
    } else {
      printf("FAIL  %s: %s\n", kCases[i].name, failure);
      ++failed;
      if (stuck) {
        printf("a session did not end; giving up\n");
        fflush(stdout);
        _exit(1);
      }
    }
    fflush(stdout);
    if (openSession != NULL) destroy(openSession);
  }
  printf("%d of %zu cases failed\n", failed, sizeof kCases / sizeof kCases[0]);
  return failed == 0 ? 0 : 1;
}
