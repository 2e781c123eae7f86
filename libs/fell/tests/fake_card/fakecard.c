/* A paced fake sound card for the tests: an alsa-lib external I/O plugin that offers only the
 * sample formats named in its configuration, moves its hardware pointer by CLOCK_MONOTONIC (at
 * real time times `speed`), wakes pollers with a timerfd once per period so that writes block
 * while the buffer is full, reports an under-run as an xrun, and appends every byte written to
 * `file`. Optional: `events` (a file that gets one line per xrun), `fail_after` (bytes; once that
 * many were written, the card disappears: writes fail with -ENODEV), `unplugged` (a file whose
 * existence means the card is unplugged: it cannot be opened, and an open one disappears as with
 * `fail_after`, until a new open finds the file gone), `freeze_after` (bytes; then its clock
 * stops and it takes no more data, like a wedged device). The events file also gets
 * "stop N" whenever the running card is stopped, N being the frames still unplayed then.
 * `lock` (a file): the card is exclusive, as a hardware device is: it takes an flock on that file
 * while open, and an open while another holder has it fails with -EBUSY.
 *
 * Like a card, it ends a drain by itself: a small thread of the plugin moves it from DRAINING
 * to SETUP once the buffer has played out, so a player that only watches the state sees the
 * drain end. The plugin's own counters are guarded by a mutex, since that thread reads them.
 *
 *   pcm.card { type fakecard formats "DSD_U32_BE,S32_LE" rate_min 8000 rate_max 800000
 *              speed "4" file "/tmp/out.raw" hint { show on description "Fake DAC" } }
 *   pcm_type.fakecard { lib "/path/libasound_module_pcm_fakecard.so" }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  int timerfd;
  double speed;
  FILE* out;
  FILE* events;
  long long fail_after;   /* < 0: never */
  char* unplug_flag;      /* while this file exists the card is away; NULL: never */
  int disappeared;        /* the card has gone, for the life of this PCM */
  long long freeze_after; /* bytes; then the clock stops: the card is wedged. < 0: never */
  long long bytes_total;  /* over the PCM's life */
  uint64_t start_ns;
  int running;
  snd_pcm_uframes_t written; /* frames transferred since prepare */
  snd_pcm_uframes_t played;  /* frames the imagined hardware consumed since prepare */
  pthread_mutex_t lock;      /* the fields above, between the caller and the drain thread */
  pthread_cond_t wake;
  pthread_t drainer;
  int draining;      /* a drain is under way: the thread ends it */
  int open_nonblock; /* opened with SND_PCM_NONBLOCK (ioplug's own flag follows later changes) */
  int closing;
  int lock_fd; /* the exclusive card's lock, -1 without */
} fake_t;

static uint64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

static void arm_timer(fake_t* f) {
  double period_s = (double)f->io.period_size / (double)f->io.rate / f->speed;
  struct itimerspec its;
  long long ns = (long long)(period_s * 1e9);
  if (ns < 100000) ns = 100000;
  its.it_interval.tv_sec = ns / 1000000000ll;
  its.it_interval.tv_nsec = ns % 1000000000ll;
  its.it_value = its.it_interval;
  timerfd_settime(f->timerfd, 0, &its, NULL);
}

static void update_played(fake_t* f) {
  if (!f->running) return;
  if (f->freeze_after >= 0 && f->bytes_total >= f->freeze_after) return;
  double s = (double)(now_ns() - f->start_ns) / 1e9;
  f->played = (snd_pcm_uframes_t)(s * f->io.rate * f->speed);
}

static int fake_start(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  f->start_ns = now_ns();
  f->running = 1;
  pthread_mutex_unlock(&f->lock);
  return 0;
}

static int fake_stop(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  f->draining = 0;
  update_played(f);
  if (f->running && f->events) {
    fprintf(f->events, "stop %lu\n",
            (unsigned long)(f->written > f->played ? f->written - f->played : 0));
    fflush(f->events);
  }
  f->running = 0;
  pthread_mutex_unlock(&f->lock);
  return 0;
}

static int unplugged(const char* flag) {
  return flag && access(flag, F_OK) == 0;
}

/* Once gone, the card behaves like an unplugged one: disconnected, every call -ENODEV, and its
 * hardware parameters can no longer be described (the refine of any parameters fails). */
static int gone(fake_t* f) {
  if (!f->disappeared) {
    if (!unplugged(f->unplug_flag) && (f->fail_after < 0 || f->bytes_total < f->fail_after))
      return 0;
    f->disappeared = 1;
    snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_CHANNELS, 3, 2);
  }
  snd_pcm_ioplug_set_state(&f->io, SND_PCM_STATE_DISCONNECTED);
  return 1;
}

/* The buffer has played out during a drain: the card stops by itself. */
static void end_drain(fake_t* f) {
  f->played = f->written;
  f->running = 0;
  f->draining = 0;
  snd_pcm_ioplug_set_state(&f->io, SND_PCM_STATE_SETUP);
  if (f->events) {
    fputs("stop 0\n", f->events);
    fflush(f->events);
  }
  pthread_cond_broadcast(&f->wake); /* a blocking drain waits for this */
}

static snd_pcm_sframes_t pointer_locked(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  if (gone(f)) return -ENODEV;
  update_played(f);
  if (f->played > f->written) {
    if (io->state == SND_PCM_STATE_DRAINING) {
      end_drain(f);
      return (snd_pcm_sframes_t)(f->played % io->buffer_size);
    }
    if (f->events) {
      fputs("xrun\n", f->events);
      fflush(f->events);
    }
    return -EPIPE;
  }
  return (snd_pcm_sframes_t)(f->played % io->buffer_size);
}

static snd_pcm_sframes_t fake_pointer(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  snd_pcm_sframes_t r = pointer_locked(io);
  pthread_mutex_unlock(&f->lock);
  return r;
}

/* The drain thread: sleeps until a drain begins, then until the imagined hardware has played
 * everything written, and ends the drain as a card would. */
static void* drain_thread(void* arg) {
  fake_t* f = arg;
  pthread_mutex_lock(&f->lock);
  while (!f->closing) {
    if (!f->draining) {
      pthread_cond_wait(&f->wake, &f->lock);
      continue;
    }
    update_played(f);
    if (f->played >= f->written || !f->running) {
      if (f->io.state == SND_PCM_STATE_DRAINING) end_drain(f);
      f->draining = 0;
      pthread_cond_broadcast(&f->wake);
      continue;
    }
    double left_s = (double)(f->written - f->played) / f->io.rate / f->speed;
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    long long ns = (long long)(left_s * 1e9) + 1000000;
    until.tv_sec += ns / 1000000000ll;
    until.tv_nsec += ns % 1000000000ll;
    if (until.tv_nsec >= 1000000000l) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000l;
    }
    pthread_cond_timedwait(&f->wake, &f->lock, &until);
  }
  pthread_mutex_unlock(&f->lock);
  return NULL;
}

/* Called with the state already DRAINING. Blocking callers wait here until the thread has
 * ended the drain; non-blocking ones return at once and watch the state. */
static int fake_drain(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  if (!f->running) {
    if (f->written == 0) { /* nothing written: nothing to play out */
      snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SETUP);
      pthread_mutex_unlock(&f->lock);
      return 0;
    }
    /* Written but below the start threshold (a recovery shortly before the end): a card
     * starts and plays out what it holds. */
    f->start_ns = now_ns();
    f->played = 0;
    f->running = 1;
  }
  f->draining = 1;
  pthread_cond_broadcast(&f->wake);
  if (io->nonblock || f->open_nonblock) {
    pthread_mutex_unlock(&f->lock);
    return -EAGAIN;
  }
  while (f->draining && !f->closing) pthread_cond_wait(&f->wake, &f->lock);
  pthread_mutex_unlock(&f->lock);
  return 0;
}

static snd_pcm_sframes_t fake_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  if (gone(f)) {
    pthread_mutex_unlock(&f->lock);
    return -ENODEV;
  }
  size_t frame_bytes = (size_t)snd_pcm_format_physical_width(io->format) / 8 * io->channels;
  const char* p = (const char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
  if (f->out) fwrite(p, 1, size * frame_bytes, f->out);
  f->written += size;
  f->bytes_total += (long long)(size * frame_bytes);
  pthread_mutex_unlock(&f->lock);
  return (snd_pcm_sframes_t)size;
}

static int fake_prepare(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  int gone_now = gone(f);
  if (!gone_now) {
    f->written = 0;
    f->played = 0;
    f->running = 0;
    f->draining = 0;
    arm_timer(f);
  }
  pthread_mutex_unlock(&f->lock);
  return gone_now ? -ENODEV : 0;
}

static int fake_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                             unsigned short* revents) {
  (void)pfd;
  (void)nfds;
  fake_t* f = io->private_data;
  uint64_t ticks;
  while (read(f->timerfd, &ticks, sizeof ticks) > 0) {
  }
  /* Computed here rather than through snd_pcm_avail_update, which would re-enter the PCM. */
  pthread_mutex_lock(&f->lock);
  update_played(f);
  snd_pcm_uframes_t queued = f->written > f->played ? f->written - f->played : 0;
  snd_pcm_uframes_t avail = queued < io->buffer_size ? io->buffer_size - queued : 0;
  *revents = avail >= io->period_size ? POLLOUT : 0;
  if (f->running && f->played > f->written) *revents |= POLLERR;
  pthread_mutex_unlock(&f->lock);
  return 0;
}

static int fake_close(snd_pcm_ioplug_t* io) {
  fake_t* f = io->private_data;
  pthread_mutex_lock(&f->lock);
  f->closing = 1;
  pthread_cond_broadcast(&f->wake);
  pthread_mutex_unlock(&f->lock);
  pthread_join(f->drainer, NULL);
  pthread_mutex_destroy(&f->lock);
  pthread_cond_destroy(&f->wake);
  if (f->out) fclose(f->out);
  if (f->events) fclose(f->events);
  if (f->lock_fd >= 0) close(f->lock_fd);
  close(f->timerfd);
  free(f->unplug_flag);
  free(f);
  return 0;
}

static const snd_pcm_ioplug_callback_t fake_callbacks = {
    .start = fake_start,
    .stop = fake_stop,
    .pointer = fake_pointer,
    .transfer = fake_transfer,
    .prepare = fake_prepare,
    .poll_revents = fake_poll_revents,
    .drain = fake_drain,
    .close = fake_close,
};

static int parse_formats(const char* list, unsigned int* out, int max) {
  int n = 0;
  char buf[256];
  snprintf(buf, sizeof buf, "%s", list);
  for (char *save = NULL, *tok = strtok_r(buf, ", ", &save); tok && n < max;
       tok = strtok_r(NULL, ", ", &save)) {
    snd_pcm_format_t fmt = snd_pcm_format_value(tok);
    if (fmt == SND_PCM_FORMAT_UNKNOWN) return -EINVAL;
    out[n++] = (unsigned int)fmt;
  }
  return n;
}

SND_PCM_PLUGIN_DEFINE_FUNC(fakecard) {
  snd_config_iterator_t i, next;
  const char *formats = "DSD_U32_BE", *file = NULL, *events = NULL, *speed = "1",
             *unplugged_flag = NULL, *lock = NULL;
  long rate_min = 8000, rate_max = 3000000, fail_after = -1, freeze_after = -1;
  int err;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "formats"))
      err = snd_config_get_string(n, &formats);
    else if (!strcmp(id, "file"))
      err = snd_config_get_string(n, &file);
    else if (!strcmp(id, "events"))
      err = snd_config_get_string(n, &events);
    else if (!strcmp(id, "speed"))
      err = snd_config_get_string(n, &speed);
    else if (!strcmp(id, "rate_min"))
      err = snd_config_get_integer(n, &rate_min);
    else if (!strcmp(id, "rate_max"))
      err = snd_config_get_integer(n, &rate_max);
    else if (!strcmp(id, "fail_after"))
      err = snd_config_get_integer(n, &fail_after);
    else if (!strcmp(id, "freeze_after"))
      err = snd_config_get_integer(n, &freeze_after);
    else if (!strcmp(id, "unplugged"))
      err = snd_config_get_string(n, &unplugged_flag);
    else if (!strcmp(id, "lock"))
      err = snd_config_get_string(n, &lock);
    else {
      SNDERR("fakecard: unknown field %s", id);
      return -EINVAL;
    }
    if (err < 0) {
      SNDERR("fakecard: bad value for %s", id);
      return -EINVAL;
    }
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  if (unplugged(unplugged_flag)) return -ENODEV; /* no such card now */

  int lock_fd = -1;
  if (lock) {
    lock_fd = open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd < 0) return -errno;
    if (flock(lock_fd, LOCK_EX | LOCK_NB) < 0) {
      close(lock_fd);
      return -EBUSY;
    }
  }
  fake_t* f = calloc(1, sizeof *f);
  if (!f) {
    if (lock_fd >= 0) close(lock_fd);
    return -ENOMEM;
  }
  f->lock_fd = lock_fd;
  if (unplugged_flag && !(f->unplug_flag = strdup(unplugged_flag))) {
    close(lock_fd);
    free(f);
    return -ENOMEM;
  }
  f->speed = atof(speed) > 0 ? atof(speed) : 1.0;
  f->fail_after = fail_after;
  f->freeze_after = freeze_after;
  f->open_nonblock = (mode & SND_PCM_NONBLOCK) != 0;
  f->timerfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (file) f->out = fopen(file, "ab");
  if (events) f->events = fopen(events, "a");
  if (f->timerfd < 0 || (file && !f->out) || (events && !f->events)) {
    err = -errno;
    goto fail;
  }
  f->io.version = SND_PCM_IOPLUG_VERSION;
  f->io.name = "fake paced card";
  f->io.callback = &fake_callbacks;
  f->io.private_data = f;
  f->io.poll_fd = f->timerfd;
  f->io.poll_events = POLLIN;
  f->io.mmap_rw = 0;
  pthread_mutex_init(&f->lock, NULL);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC); /* the drain thread's deadlines */
  pthread_cond_init(&f->wake, &attr);
  pthread_condattr_destroy(&attr);
  if (pthread_create(&f->drainer, NULL, drain_thread, f) != 0) {
    err = -ENOMEM;
    goto fail_locks;
  }
  /* From here on, fake_close (which snd_pcm_ioplug_delete calls) ends the thread. */
  if ((err = snd_pcm_ioplug_create(&f->io, name, stream, mode)) < 0) goto fail_thread;

  unsigned int fmts[16];
  int nf = parse_formats(formats, fmts, 16);
  unsigned int access = SND_PCM_ACCESS_RW_INTERLEAVED;
  if (nf <= 0) {
    snd_pcm_ioplug_delete(&f->io);
    return -EINVAL;
  }
  if ((err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_ACCESS, 1, &access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_FORMAT, nf, fmts)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_RATE, (unsigned)rate_min,
                                             (unsigned)rate_max)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) <
          0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
    snd_pcm_ioplug_delete(&f->io);
    return err;
  }
  *pcmp = f->io.pcm;
  return 0;

fail_thread:
  pthread_mutex_lock(&f->lock);
  f->closing = 1;
  pthread_cond_broadcast(&f->wake);
  pthread_mutex_unlock(&f->lock);
  pthread_join(f->drainer, NULL);
fail_locks:
  pthread_mutex_destroy(&f->lock);
  pthread_cond_destroy(&f->wake);
fail:
  if (f->out) fclose(f->out);
  if (f->events) fclose(f->events);
  if (f->lock_fd >= 0) close(f->lock_fd);
  if (f->timerfd >= 0) close(f->timerfd);
  free(f->unplug_flag);
  free(f);
  return err;
}

SND_PCM_PLUGIN_SYMBOL(fakecard);
