/* A full disk for one process, for the tool's full-disk test where no small
 * file system can be mounted (no mount namespace: a chroot, a container):
 * loaded with LD_PRELOAD into a dynamically linked vqqrencode, it lets the
 * process write VQ_FULL_DISK_BYTES bytes in all to regular files, through
 * write and fwrite, the tool's two ways of writing; the write that would go
 * past them writes what fits, and from then on every write, fwrite, fsync
 * and linkat fails with ENOSPC, as on a file system that has run out of
 * space. Writes to anything else (standard error, a pipe) are let through
 * and not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static atomic_llong used;

/* The bytes left to write; 0 once the disk is full. */
static long long Room(void) {
    const char *limit = getenv("VQ_FULL_DISK_BYTES");
    const long long total = limit != NULL ? atoll(limit) : 0;
    const long long left = total - atomic_load(&used);
    return left > 0 ? left : 0;
}

static int IsRegular(int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* How many of count bytes to fd may be written: all of them off a regular
 * file; otherwise what fits, taken from the room left. */
static size_t Take(int fd, size_t count) {
    if (!IsRegular(fd)) return count;
    for (;;) {
        long long before = atomic_load(&used);
        const char *limit = getenv("VQ_FULL_DISK_BYTES");
        const long long total = limit != NULL ? atoll(limit) : 0;
        const long long left = total > before ? total - before : 0;
        const size_t taken = (long long)count < left ? count : (size_t)left;
        if (atomic_compare_exchange_weak(&used, &before, before + (long long)taken)) return taken;
    }
}

/* The next definition of name, the C library's. */
static void *Next(const char *name) { return dlsym(RTLD_NEXT, name); }

ssize_t write(int fd, const void *bytes, size_t count) {
    ssize_t (*real)(int, const void *, size_t);
    void *found = Next("write");
    memcpy(&real, &found, sizeof real);
    const size_t allowed = Take(fd, count);
    if (allowed == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, bytes, allowed);
}

size_t fwrite(const void *bytes, size_t size, size_t count, FILE *stream) {
    size_t (*real)(const void *, size_t, size_t, FILE *);
    void *found = Next("fwrite");
    memcpy(&real, &found, sizeof real);
    if (size == 0 || count == 0) return real(bytes, size, count, stream);
    const size_t allowed = Take(fileno(stream), size * count) / size;
    const size_t wrote = allowed > 0 ? real(bytes, size, allowed, stream) : 0;
    if (wrote < count) errno = ENOSPC;
    return wrote;
}

int fsync(int fd) {
    int (*real)(int);
    void *found = Next("fsync");
    memcpy(&real, &found, sizeof real);
    if (IsRegular(fd) && Room() == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd);
}

int linkat(int from, const char *fromPath, int to, const char *toPath, int flags) {
    int (*real)(int, const char *, int, const char *, int);
    void *found = Next("linkat");
    memcpy(&real, &found, sizeof real);
    if (Room() == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(from, fromPath, to, toPath, flags);
}
