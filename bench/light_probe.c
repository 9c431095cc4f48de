/* What bench/light.sh cannot time from the shell to the millisecond.
 *
 *   light_probe run CMD ARGS...            wall milliseconds and peak resident KiB of CMD
 *   light_probe first-frame TITLE CMD ...  milliseconds from exec to the first picture that is
 *                                          not all black in the X window named TITLE; CMD is
 *                                          then stopped
 *   light_probe latency TITLE PID          milliseconds from moving the pointer into the window
 *                                          of process PID to the window's picture changing
 *                                          (median and largest of 20)
 *
 * Prints one line of numbers; exit status 1 when CMD could not run or no picture came.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static pid_t start(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

static int run(char** argv) {
  const double t0 = now_ms();
  const pid_t pid = start(argv);
  if (pid < 0) return 1;
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) return 1;
  const double t1 = now_ms();
  printf("%.2f %ld\n", t1 - t0, ru.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

/* The process that made window `w` (_NET_WM_PID), or 0. */
static long owner(Display* d, Window w) {
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  Atom type;
  int format;
  unsigned long n = 0, left = 0;
  unsigned char* data = NULL;
  long pid = 0;
  if (pid_atom != None &&
      XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left,
                         &data) == Success &&
      data && n == 1 && format == 32)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

/* The first window under `w` named `title` that process `pid` made, or 0. */
static Window find(Display* d, Window w, const char* title, pid_t pid) {
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    const int same = strcmp(name, title) == 0;
    XFree(name);
    if (same && owner(d, w) == (long)pid) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], title, pid);
    if (kids) XFree(kids);
  }
  return found;
}

/* The window's picture, read through shared memory so that looking costs the X server little. */
struct grab {
  XImage* img;
  XShmSegmentInfo shm;
  int w, h;
};

static void grab_free(Display* d, struct grab* g) {
  if (!g->img) return;
  XShmDetach(d, &g->shm);
  XDestroyImage(g->img);
  shmdt(g->shm.shmaddr);
  shmctl(g->shm.shmid, IPC_RMID, NULL);
  g->img = NULL;
}

static int lit(Display* d, Window w, struct grab* g) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  if (g->img && (g->w != a.width || g->h != a.height)) grab_free(d, g);
  if (!g->img) {
    g->img = XShmCreateImage(d, a.visual, (unsigned)a.depth, ZPixmap, NULL, &g->shm,
                             (unsigned)a.width, (unsigned)a.height);
    if (!g->img) return 0;
    g->shm.shmid = shmget(IPC_PRIVATE, (size_t)g->img->bytes_per_line * (size_t)a.height,
                          IPC_CREAT | 0600);
    g->shm.shmaddr = g->img->data = shmat(g->shm.shmid, NULL, 0);
    g->shm.readOnly = False;
    XShmAttach(d, &g->shm);
    g->w = a.width;
    g->h = a.height;
  }
  if (!XShmGetImage(d, w, g->img, 0, 0, AllPlanes)) return 0;
  for (int y = 0; y < g->h; y += 2)
    for (int x = 0; x < g->w; x += 2)
      if ((XGetPixel(g->img, x, y) & 0xFFFFFF) != 0) return 1;
  return 0;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static int first_frame(const char* title, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "light_probe: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors); /* windows come and go while we look */
  const double t0 = now_ms();
  const pid_t pid = start(argv);
  if (pid < 0) return 1;
  Window w = 0;
  struct grab g = {0};
  int ok = 0, ended = 0;
  while (now_ms() - t0 < 20000) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = 1;
      break;
    }
    /* Searched again each time: SDL may replace its first window by another. */
    w = find(d, DefaultRootWindow(d), title, pid);
    if (w && lit(d, w, &g)) {
      ok = 1;
      break;
    }
    usleep(2000);
  }
  const double t1 = now_ms();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  grab_free(d, &g);
  XCloseDisplay(d);
  if (!ok) {
    fprintf(stderr, "light_probe: no picture in a window named '%s' (%s after %.0f ms)\n", title,
            ended ? "the program ended" : w ? "the window stayed black" : "no such window",
            t1 - t0);
    return 1;
  }
  printf("%.1f\n", t1 - t0);
  return 0;
}

static int cmp_double(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static int latency(const char* title, pid_t pid) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  const Window w = find(d, DefaultRootWindow(d), title, pid);
  XWindowAttributes a;
  if (!w || !XGetWindowAttributes(d, w, &a)) {
    fprintf(stderr, "light_probe: no window named '%s' of process %d\n", title, (int)pid);
    return 1;
  }
  struct grab g = {0};
  enum { N = 20 };
  double ms[N];
  int n = 0;
  for (int i = 0; i < N; ++i) {
    if (!lit(d, w, &g)) break;
    const size_t bytes = (size_t)g.img->bytes_per_line * (size_t)g.h;
    char* before = malloc(bytes);
    memcpy(before, g.img->data, bytes);
    XWarpPointer(d, None, w, 0, 0, 0, 0, a.width * (i % 2 ? 3 : 6) / 10, a.height / 2);
    XFlush(d);
    const double t0 = now_ms();
    int changed = 0;
    while (!changed && now_ms() - t0 < 1000) {
      if (XShmGetImage(d, w, g.img, 0, 0, AllPlanes)) changed = memcmp(before, g.img->data, bytes);
    }
    free(before);
    if (!changed) break;
    ms[n++] = now_ms() - t0;
    usleep(100000);
  }
  grab_free(d, &g);
  XCloseDisplay(d);
  if (n < N) {
    fprintf(stderr, "light_probe: the picture did not follow the pointer\n");
    return 1;
  }
  qsort(ms, N, sizeof ms[0], cmp_double);
  printf("%.1f %.1f\n", ms[N / 2], ms[N - 1]);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "run") == 0) return run(argv + 2);
  if (argc >= 4 && strcmp(argv[1], "first-frame") == 0) return first_frame(argv[2], argv + 3);
  if (argc == 4 && strcmp(argv[1], "latency") == 0) return latency(argv[2], (pid_t)atoi(argv[3]));
  fprintf(stderr, "usage: light_probe run CMD... | first-frame TITLE CMD... | latency TITLE PID\n");
  return 2;
}
