/* What bench/light.sh cannot time from the shell to the millisecond.
 *
 *   light_probe run CMD ARGS...            wall milliseconds and peak resident KiB of CMD
 *   light_probe first-frame TITLE CMD ...  milliseconds from exec to the first picture that is
 *                                          not all black in the X window named TITLE; CMD is
 *                                          then stopped
 *
 * Prints one line of numbers; exit status 1 when CMD could not run or no picture came.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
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

static int lit(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  XImage* img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  int any = 0;
  for (int y = 0; y < a.height && !any; y += 2)
    for (int x = 0; x < a.width && !any; x += 2) any = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
  XDestroyImage(img);
  return any;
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
  int ok = 0, ended = 0;
  while (now_ms() - t0 < 20000) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = 1;
      break;
    }
    /* Searched again each time: SDL may replace its first window by another. */
    w = find(d, DefaultRootWindow(d), title, pid);
    if (w && lit(d, w)) {
      ok = 1;
      break;
    }
    usleep(500);
  }
  const double t1 = now_ms();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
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

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "run") == 0) return run(argv + 2);
  if (argc >= 4 && strcmp(argv[1], "first-frame") == 0) return first_frame(argv[2], argv + 3);
  fprintf(stderr, "usage: light_probe run CMD... | first-frame TITLE CMD...\n");
  return 2;
}
