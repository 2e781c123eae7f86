// fell_tool: for people checking a DAC.
//   fell_tool list                      the devices, with the DSD rates and formats each takes
//   fell_tool play DEVICE FILE          plays a DSF/DFF file through that device number
//   fell_tool convert FILE OUT.wav [--rate HZ] [--format F]
//                                       writes what a PCM entry would play (default 88200 Hz,
//                                       S32_LE; F is S32_LE, FLOAT_LE, S24_3LE or S16_LE)
// Playing goes through the output library's C interface alone, the way the player drives it:
// a reading thread pulls the file's playback stream into a ring, and the channel callback only
// copies out of the ring (no I/O, no locks on the device thread). Converting uses the PCM
// entries' own conversion, periods, lead-in and tail, without a device.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/fell/fell.h"
#include "libs/fell/src/alsa_device.h"
#include "libs/fell/src/device.h"
#include "libs/fell/src/output.h"
#include "libs/fell/src/packing.h"
#include "libs/fell/src/pcm_stream.h"
#include "libs/fell/src/virtual_device.h"
#ifdef FELL_TOOL_CAN_PLAY
#include "libs/scree/scree.h"
#include "libs/tarn/tarn.h"
#endif

namespace {

const char* const kRateNames[4] = {"DSD64", "DSD128", "DSD256", "DSD512"};

int List() {
  // Device numbers follow the library's order: 0 the virtual device, then the ALSA list.
  std::vector<fell::DeviceEntry> alsa = fell::ListAlsaDevices();
  FellDeviceInfo info{};
  for (uint32_t n = 0; Fell_ASIO_GetDeviceInfo(n, &info); ++n) {
    std::printf("%2u  %s  [%s]\n", n, static_cast<const char*>(info.name),
                static_cast<const char*>(info.driver));
    int err = 0;
    std::unique_ptr<fell::Device> d =
        n == 0 ? fell::OpenVirtualDevice()
               : (n - 1 < alsa.size() ? fell::OpenAlsaDevice(alsa[n - 1], &err) : nullptr);
    if (!d) {
      std::printf("      cannot be opened now (code %d)\n", err);
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      const char* f = d->FormatFor(fell::kDsdRates[i]);
      std::printf("      %-7s %s\n", kRateNames[i], f ? f : "-");
    }
  }
  return 0;
}

#ifdef FELL_TOOL_CAN_PLAY
// One reader, one callback. `head` counts bytes written, `tail` bytes read; each side owns one.
struct Ring {
  explicit Ring(size_t n) : data(n) {}
  std::vector<uint8_t> data;
  std::atomic<uint64_t> head{0}, tail{0};
  std::atomic<bool> ended{false};
};

uint32_t Proc(FELL_BOOL, uint32_t, void* buffer, uint32_t length, void* user) {
  auto* r = static_cast<Ring*>(user);
  const uint64_t tail = r->tail.load(std::memory_order_relaxed);
  // Pairs with the release store of head in Play's reading loop.
  const uint64_t head = r->head.load(std::memory_order_acquire);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(head - tail, length));
  const size_t size = r->data.size();
  for (size_t i = 0; i < n;) {
    const size_t at = (tail + i) % size;
    const size_t run = std::min(n - i, size - at);
    std::memcpy(static_cast<uint8_t*>(buffer) + i, &r->data[at], run);
    i += run;
  }
  // Pairs with the acquire load of tail in the reading loop.
  r->tail.store(tail + n, std::memory_order_release);
  return static_cast<uint32_t>(n);
}

// The file's raw playback stream and its DSD rate; 0 (said on stderr) when it cannot be opened.
uint32_t OpenStream(const char* path, float* rate) {
  const uint32_t h = Scree_DSD_StreamCreateFile(0, path, 0, 0, SCREE_DECODE | SCREE_RAW, 0);
  if (!h) {
    std::fprintf(stderr, "cannot open %s: code %d\n", path, Tarn_ErrorGetCode());
    return 0;
  }
  Tarn_ChannelGetAttribute(h, 81921, rate);
  return h;
}

int Play(int device, const char* path) {
  float rate = 0;
  const uint32_t h = OpenStream(path, &rate);
  if (!h) return 1;
  std::printf("%s: DSD at %.0f Hz, %llu bytes\n", path, rate,
              static_cast<unsigned long long>(Tarn_ChannelGetLength(h, 0)));
  if (!Fell_ASIO_Init(device, 1) || !Fell_ASIO_SetDSD(1) || !Fell_ASIO_SetRate(rate)) {
    std::fprintf(stderr, "device %d refuses DSD at %.0f Hz: code %d\n", device, rate,
                 Fell_ASIO_ErrorGetCode());
    Fell_ASIO_Free();
    Tarn_StreamFree(h);
    return 1;
  }
  Ring ring(static_cast<size_t>(rate / 4));  // one second
  std::vector<uint8_t> chunk(ring.data.size() / 4);
  auto fill = [&]() -> bool {  // false at the end of the stream
    const uint64_t head = ring.head.load(std::memory_order_relaxed);
    const uint64_t room = ring.data.size() - (head - ring.tail.load(std::memory_order_acquire));
    if (room < chunk.size()) return true;
    const int32_t got = Tarn_ChannelGetData(h, chunk.data(), static_cast<uint32_t>(chunk.size()));
    if (got < 0) std::fprintf(stderr, "reading the file failed: code %d\n", Tarn_ErrorGetCode());
    if (got <= 0) return false;
    // At most two runs: up to the end of the ring, then from its start.
    const size_t size = ring.data.size();
    const size_t at = static_cast<size_t>(head % size);
    const size_t first = std::min(static_cast<size_t>(got), size - at);
    std::memcpy(&ring.data[at], chunk.data(), first);
    std::memcpy(ring.data.data(), chunk.data() + first, static_cast<size_t>(got) - first);
    // Pairs with the acquire load of head in Proc.
    ring.head.store(head + got, std::memory_order_release);
    return true;
  };
  while (ring.head.load() < ring.data.size() / 2 && fill()) {
  }
  Fell_ASIO_ChannelEnable(0, 0, Proc, &ring);
  Fell_ASIO_ChannelJoin(0, 1, 0);
  Fell_ASIO_ChannelSetFormat(0, 0, FELL_FORMAT_DSD);
  if (!Fell_ASIO_Start(0, 0)) {
    std::fprintf(stderr, "start failed: code %d\n", Fell_ASIO_ErrorGetCode());
    Fell_ASIO_Free();
    Tarn_StreamFree(h);
    return 1;
  }
  // The ring holds a second and is topped up a quarter at a time: a look every 50 ms keeps it
  // full without waking the process more often than the device does.
  bool more = true;
  while (Fell_ASIO_IsStarted()) {
    if (more) more = fill();
    if (!more && ring.tail.load() == ring.head.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int rc = 0;
  if (!Fell_ASIO_IsStarted() && Fell_ASIO_ErrorGetCode() != 0) {
    std::fprintf(stderr, "the device failed: code %d\n", Fell_ASIO_ErrorGetCode());
    rc = 1;
  }
  Fell_ASIO_ChannelReset(0, -1, 3);
  while (Fell_ASIO_IsStarted()) Fell_ASIO_Stop();
  if (const uint64_t limited = fell::TheOutput().LimitedSamples()) {
    std::printf("limited %llu samples to full scale\n", static_cast<unsigned long long>(limited));
  }
  Fell_ASIO_Free();
  Tarn_StreamFree(h);
  std::printf("played %llu bytes\n", static_cast<unsigned long long>(ring.tail.load()));
  return rc;
}

void PutLe(std::vector<uint8_t>& v, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A RIFF/WAVE header for `data_bytes` of interleaved stereo samples.
std::vector<uint8_t> WavHeader(fell::PcmFormat f, uint32_t rate, uint32_t data_bytes) {
  std::vector<uint8_t> h(44, 0);
  const uint32_t sample = static_cast<uint32_t>(fell::PcmBytesPerSample(f));
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(h, 4, 36 + data_bytes, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(h, 16, 16, 4);
  PutLe(h, 20, f == fell::PcmFormat::kFloatLe ? 3 : 1, 2);
  PutLe(h, 22, 2, 2);
  PutLe(h, 24, rate, 4);
  PutLe(h, 28, rate * 2 * sample, 4);
  PutLe(h, 32, 2 * sample, 2);
  PutLe(h, 34, 8 * sample, 2);
  std::memcpy(&h[36], "data", 4);
  PutLe(h, 40, data_bytes, 4);
  return h;
}

int Convert(const char* path, const char* out_path, uint32_t rate, fell::PcmFormat format) {
  std::error_code ec;
  if (std::filesystem::equivalent(path, out_path, ec)) {
    std::fprintf(stderr, "%s is the file to convert: choose another output\n", out_path);
    return 1;
  }
  float dsd_rate = 0;
  const uint32_t h = OpenStream(path, &dsd_rate);
  if (!h) return 1;
  const uint32_t period = fell::PreferredPeriodBytes(dsd_rate);
  std::string why;
  std::unique_ptr<fell::PcmStream> stream =
      fell::PcmStream::Make(dsd_rate, rate, format, period, &why);
  if (!stream) {
    std::fprintf(stderr, "cannot convert DSD at %.0f Hz to %u Hz: %s\n", dsd_rate, rate,
                 why.c_str());
    Tarn_StreamFree(h);
    return 1;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(WavHeader(format, rate, 0).data()), 44);
  uint64_t data_bytes = 0;
  std::vector<uint8_t> buf(2 * size_t{period});
  auto write_period = [&](const fell::PeriodFill& fill) {
    const std::span<const uint8_t> pcm = stream->Convert(buf, fill);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
    data_bytes += pcm.size();
  };
  // The same periods as a run: lead-in, the stream (its last period filled with silence),
  // tail.
  const fell::PeriodFill silence;
  std::fill(buf.begin(), buf.end(), fell::kDsdSilence);
  for (int i = 0; i < fell::LeadInPeriods(period, dsd_rate); ++i) write_period(silence);
  int rc = 0;
  for (;;) {
    const int32_t got = Tarn_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
    if (got < 0) {
      std::fprintf(stderr, "reading the file failed: code %d\n", Tarn_ErrorGetCode());
      rc = 1;
    }
    if (got <= 0) break;
    std::fill(buf.begin() + got, buf.end(), fell::kDsdSilence);
    write_period(fell::PeriodFill::Interleaved(static_cast<uint32_t>(got)));
  }
  std::fill(buf.begin(), buf.end(), fell::kDsdSilence);
  for (int i = 0; i < fell::TailPeriods(period, dsd_rate); ++i) write_period(silence);
  Tarn_StreamFree(h);
  if (data_bytes > 0xFFFFFFFFull - 36) {
    std::fprintf(stderr, "%s: more than a WAVE file can hold\n", out_path);
    return 1;
  }
  out.seekp(0);
  out.write(reinterpret_cast<const char*>(
                WavHeader(format, rate, static_cast<uint32_t>(data_bytes)).data()),
            44);
  out.close();
  if (!out) {
    std::fprintf(stderr, "writing %s failed\n", out_path);
    return 1;
  }
  std::printf("%s: %.0f Hz DSD to %u Hz %s, %llu bytes\n", out_path, dsd_rate, rate,
              fell::PcmFormatName(format), static_cast<unsigned long long>(data_bytes));
  if (stream->limited()) {
    std::printf("limited %llu samples to full scale\n",
                static_cast<unsigned long long>(stream->limited()));
  }
  return rc;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) return List();
  if (argc == 4 && std::strcmp(argv[1], "play") == 0) {
#ifdef FELL_TOOL_CAN_PLAY
    return Play(std::atoi(argv[2]), argv[3]);
#else
    std::fprintf(stderr, "built without the decoder: cannot play\n");
    return 1;
#endif
  }
  if (argc >= 4 && std::strcmp(argv[1], "convert") == 0) {
#ifdef FELL_TOOL_CAN_PLAY
    uint32_t rate = 88200;
    fell::PcmFormat format = fell::PcmFormat::kS32Le;
    bool ok = true;
    for (int i = 4; i < argc && ok; i += 2) {
      ok = i + 1 < argc;
      if (!ok) break;
      if (std::strcmp(argv[i], "--rate") == 0) {
        rate = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        ok = rate >= 8000 && rate <= 768000;
      } else if (std::strcmp(argv[i], "--format") == 0) {
        ok = false;
        for (fell::PcmFormat f : {fell::PcmFormat::kS32Le, fell::PcmFormat::kFloatLe,
                                  fell::PcmFormat::kS24_3Le, fell::PcmFormat::kS16Le}) {
          if (std::strcmp(argv[i + 1], fell::PcmFormatName(f)) == 0) {
            format = f;
            ok = true;
          }
        }
      } else {
        ok = false;
      }
    }
    if (ok) return Convert(argv[2], argv[3], rate, format);
#else
    std::fprintf(stderr, "built without the decoder: cannot convert\n");
    return 1;
#endif
  }
  std::fprintf(
      stderr,
      "usage: %s list\n"
      "       %s play DEVICE FILE   (FILE: .dsf or .dff)\n"
      "       %s convert FILE OUT.wav [--rate HZ] [--format S32_LE|FLOAT_LE|S24_3LE|S16_LE]\n",
      argv[0], argv[0], argv[0]);
  return 2;
}
