// Samples the X screen (or one rectangle of it) at a fixed interval for the peers benchmark.
//
//   screen-sampler OUT-FILE [INTERVAL-MS] [X Y WIDTH HEIGHT]
//
// Each sample is cut into 16x16-pixel cells and every cell is hashed; a sample whose cells
// differ from the previous one is appended to OUT-FILE (header: "VSMP", columns, rows as
// uint32; then per sample: epoch milliseconds as a double and one uint32 hash per cell), so the
// benchmark can later compare every frame with the final one without keeping images around.
// Standard output gets one line per event, flushed at once, for the benchmark to follow live:
//   mapped <epoch-ms> X Y W H ID the first top-level window of at least 50x50 became viewable
//   change <epoch-ms> <permille> the screen moved away from the last reported state by more
//                                than 1 % of its cells (a blinking caret stays below that)
//   moved <epoch-ms>             the pointer was moved as asked on standard input
// Standard input takes "move X Y" lines: the pointer jumps there (real motion events for the
// program under it), so an input and the pixels it changes are timed by one clock.
// It ends, closing the file cleanly, on SIGTERM/SIGINT or when standard input closes.
// Built by bench/peers/run.sh: cc -O2 -o screen-sampler screen-sampler.c -lX11 -lXext
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

enum { CELL = 16, SIGNIFICANT_PERMILLE = 10, MIN_WINDOW = 50 };

static volatile sig_atomic_t stopping = 0;
static void on_signal(int signal_number) { (void)signal_number; stopping = 1; }

static double epoch_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

/* True once a top-level window big enough to be a program's main window is viewable; its
   geometry goes to *found_attributes. Without a window manager every top-level window is a
   direct child of the root. */
static int window_mapped(Display* display, Window root, XWindowAttributes* found_attributes,
                         Window* found_window) {
  Window root_return, parent_return, *children = NULL;
  unsigned int count = 0;
  int found = 0;
  if (!XQueryTree(display, root, &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && attributes.class == InputOutput &&
        attributes.width >= MIN_WINDOW && attributes.height >= MIN_WINDOW) {
      *found_attributes = attributes;
      *found_window = children[i];
      found = 1;
    }
  }
  if (children) XFree(children);
  return found;
}

/* A window that vanishes between XQueryTree and XGetWindowAttributes must not end the run. */
static int ignore_x_error(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3 && argc != 7) {
    fprintf(stderr, "usage: %s OUT-FILE [INTERVAL-MS] [X Y WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const long interval_ms = argc >= 3 ? strtol(argv[2], NULL, 10) : 50;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "screen-sampler: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  int x = 0, y = 0;
  int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  if (argc == 7) {
    x = atoi(argv[3]);
    y = atoi(argv[4]);
    width = atoi(argv[5]);
    height = atoi(argv[6]);
  }
  if (!XShmQueryExtension(display)) {
    fprintf(stderr, "screen-sampler: the X server has no MIT-SHM\n");
    return 1;
  }
  XShmSegmentInfo segment;
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  (unsigned)DefaultDepth(display, screen), ZPixmap, NULL, &segment,
                                  (unsigned)width, (unsigned)height);
  if (!image || image->bits_per_pixel != 32) {
    fprintf(stderr, "screen-sampler: needs a 24/32-bit screen\n");
    return 1;
  }
  segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, NULL);  // freed by the kernel once both sides detach

  const uint32_t columns = (uint32_t)((width + CELL - 1) / CELL);
  const uint32_t rows = (uint32_t)((height + CELL - 1) / CELL);
  const size_t cells = (size_t)columns * rows;
  uint32_t* current = calloc(cells, sizeof *current);
  uint32_t* previous = calloc(cells, sizeof *previous);
  uint32_t* reference = calloc(cells, sizeof *reference);
  FILE* out = fopen(argv[1], "wb");
  if (!current || !previous || !reference || !out) {
    fprintf(stderr, "screen-sampler: %s\n", strerror(errno));
    return 1;
  }
  fwrite("VSMP", 1, 4, out);
  fwrite(&columns, sizeof columns, 1, out);
  fwrite(&rows, sizeof rows, 1, out);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  int mapped = 0, first = 1;
  char pending[256];
  size_t pending_length = 0;
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!stopping) {
    const double at = epoch_ms();
    XWindowAttributes window;
    Window window_id;
    if (!mapped && window_mapped(display, root, &window, &window_id)) {
      mapped = 1;
      printf("mapped %.1f %d %d %d %d %lu\n", at, window.x, window.y, window.width, window.height,
             (unsigned long)window_id);
      fflush(stdout);
    }
    if (XShmGetImage(display, root, image, x, y, AllPlanes)) {
      memset(current, 0, cells * sizeof *current);
      for (int py = 0; py < height; ++py) {
        const uint32_t* line = (const uint32_t*)(image->data + (size_t)py * (size_t)image->bytes_per_line);
        uint32_t* row = current + (size_t)(py / CELL) * columns;
        for (int px = 0; px < width; ++px) {
          uint32_t* cell = row + px / CELL;
          *cell = (*cell ^ (line[px] & 0xFFFFFFu)) * 16777619u;  // FNV-1a over the pixels
        }
      }
      if (first || memcmp(current, previous, cells * sizeof *current) != 0) {
        fwrite(&at, sizeof at, 1, out);
        fwrite(current, sizeof *current, cells, out);
        size_t differing = 0;
        for (size_t i = 0; i < cells; ++i) differing += current[i] != reference[i];
        const unsigned permille = (unsigned)(differing * 1000 / cells);
        if (first || permille >= SIGNIFICANT_PERMILLE) {
          memcpy(reference, current, cells * sizeof *current);
          printf("change %.1f %u\n", at, permille);
          fflush(stdout);
        }
        uint32_t* swap = previous;
        previous = current;
        current = swap;
        first = 0;
      }
    }
    // Standard input closing (the benchmark went away) ends the sampler as well.
    struct pollfd input = {.fd = 0, .events = POLLIN};
    if (poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLIN))) {
      const ssize_t got = read(0, pending + pending_length, sizeof pending - 1 - pending_length);
      if (got <= 0) break;
      pending_length += (size_t)got;
      pending[pending_length] = '\0';
      char* line = pending;
      for (char* end; (end = strchr(line, '\n')) != NULL; line = end + 1) {
        *end = '\0';
        int to_x, to_y;
        if (sscanf(line, "move %d %d", &to_x, &to_y) == 2) {
          XWarpPointer(display, None, root, 0, 0, 0, 0, to_x, to_y);
          XFlush(display);
          printf("moved %.1f\n", epoch_ms());
          fflush(stdout);
        }
      }
      pending_length = strlen(line);
      memmove(pending, line, pending_length + 1);
      if (pending_length == sizeof pending - 1) pending_length = 0;  // a runaway line: dropped
    }
    next.tv_nsec += interval_ms * 1000000L;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec += 1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) {
      next = now;  // fell behind (a busy machine): sample again at once rather than in a burst
    } else {
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
  }
  fclose(out);
  XShmDetach(display, &segment);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
