/* Loaded into a program (LD_PRELOAD) to run its monotonic clock VORLANE_CLOCK_FACTOR times
 * as fast from the moment it is loaded: what the program reads of that clock, and every
 * sleep on it, relative or to a deadline, are scaled alike, so the program goes through
 * the same sequence of work in a fraction of the time. For the long-run benchmarks; in C,
 * so that it brings no library of its own into the program it measures. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*ClockGettime)(clockid_t, struct timespec*);
typedef int (*ClockNanosleep)(clockid_t, int, const struct timespec*, struct timespec*);

static const int64_t kNanoseconds = 1000000000;
static ClockGettime realGettime;
static ClockNanosleep realNanosleep;
static int64_t factor = 1;
static int64_t origin;

static int64_t Nanoseconds(const struct timespec* time) { return time->tv_sec * kNanoseconds + time->tv_nsec; }

static struct timespec Time(int64_t nanoseconds) {
    struct timespec time = {(time_t)(nanoseconds / kNanoseconds), (long)(nanoseconds % kNanoseconds)};
    return time;
}

__attribute__((constructor)) static void Start(void) {
    /* POSIX's way of taking a function from dlsym: through the object's bytes. */
    void* gettime = dlsym(RTLD_NEXT, "clock_gettime");
    void* nanosleep = dlsym(RTLD_NEXT, "clock_nanosleep");
    memcpy(&realGettime, &gettime, sizeof realGettime);
    memcpy(&realNanosleep, &nanosleep, sizeof realNanosleep);
    const char* text = getenv("VORLANE_CLOCK_FACTOR");
    const long value = text ? strtol(text, NULL, 10) : 1;
    factor = value > 0 ? value : 1;
    struct timespec now;
    realGettime(CLOCK_MONOTONIC, &now);
    origin = Nanoseconds(&now);
}

int clock_gettime(clockid_t clock, struct timespec* time) {
    const int result = realGettime(clock, time);
    if (result == 0 && clock == CLOCK_MONOTONIC) *time = Time(origin + (Nanoseconds(time) - origin) * factor);
    return result;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining) {
    if (clock != CLOCK_MONOTONIC) return realNanosleep(clock, flags, request, remaining);
    const struct timespec real = (flags & TIMER_ABSTIME) ? Time(origin + (Nanoseconds(request) - origin) / factor)
                                                        : Time(Nanoseconds(request) / factor);
    return realNanosleep(clock, flags, &real, remaining);
}
