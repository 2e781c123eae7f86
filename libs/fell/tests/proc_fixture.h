// A /proc/asound tree in the kernel's own format, for the tests: an HDA card (0, "PCH"), which
// has no stream description, and a USB DAC (1, "DAC") whose description offers 32-bit PCM up to
// 384 kHz and native DSD in big-endian 32-bit words at 88.2, 176.4 and 352.8 kHz (DSD64 to
// DSD256), and whose capture side (which a player must not read as playback) offers more.
#ifndef LIBS_FELL_TESTS_PROC_FIXTURE_H_
#define LIBS_FELL_TESTS_PROC_FIXTURE_H_

#include <filesystem>
#include <fstream>
#include <string>

namespace fell_test {

inline constexpr const char* kCardsText =
    " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
    "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
    " 1 [DAC            ]: USB-Audio - Test DAC\n"
    "                      Test Maker Test DAC at usb-0000:00:14.0-2, high speed\n";

// card1/stream0; `running`: while a program plays through it, the status block says so.
inline std::string StreamText(bool running) {
  std::string status = running ? "  Status: Running\n"
                                 "    Interface = 1\n"
                                 "    Altset = 1\n"
                                 "    Packet Size = 392\n"
                                 "    Momentary freq = 48000 Hz (0x6.0000)\n"
                                 "    Feedback Format = 16.16\n"
                               : "  Status: Stop\n";
  return "Test Maker Test DAC at usb-0000:00:14.0-2, high speed : USB Audio\n"
         "\n"
         "Playback:\n" +
         status +
         "  Interface 1\n"
         "    Altset 1\n"
         "    Format: S32_LE\n"
         "    Channels: 2\n"
         "    Endpoint: 0x01 (1 OUT) (ASYNC)\n"
         "    Rates: 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000\n"
         "    Data packet interval: 125 us\n"
         "    Bits: 32\n"
         "    Channel map: FL FR\n"
         "    Sync Endpoint: 0x81 (1 IN)\n"
         "    Sync EP Interface: 1\n"
         "    Sync EP Altset: 1\n"
         "    Implicit Feedback Mode: No\n"
         "  Interface 1\n"
         "    Altset 2\n"
         "    Format: DSD_U32_BE\n"
         "    Channels: 2\n"
         "    Endpoint: 0x01 (1 OUT) (ASYNC)\n"
         "    Rates: 88200, 176400, 352800\n"
         "    Data packet interval: 125 us\n"
         "    Bits: 32\n"
         "    Channel map: FL FR\n"
         "\n"
         "Capture:\n"
         "  Status: Stop\n"
         "  Interface 2\n"
         "    Altset 1\n"
         "    Format: DSD_U32_BE S32_LE\n"
         "    Channels: 2\n"
         "    Endpoint: 0x82 (2 IN) (ASYNC)\n"
         "    Rates: 705600\n";
}

// A substream's status while process `pid` plays through it.
inline std::string BusyStatusText(int pid) {
  return "state: RUNNING\n"
         "owner_pid   : " +
         std::to_string(pid) +
         "\n"
         "trigger_time: 5327.581043102\n"
         "tstamp      : 5331.214680915\n"
         "delay       : 2112\n"
         "avail       : 1984\n"
         "avail_max   : 2056\n"
         "-----\n"
         "hw_ptr      : 174144\n"
         "appl_ptr    : 176256\n";
}

inline std::string PcmInfoText(int card = 1, const std::string& name = "USB Audio") {
  return "card: " + std::to_string(card) +
         "\n"
         "device: 0\n"
         "subdevice: 0\n"
         "stream: PLAYBACK\n"
         "id: " +
         name + "\nname: " + name +
         "\n"
         "subname: subdevice #0\n"
         "class: 0\n"
         "subclass: 0\n"
         "subdevices_count: 1\n"
         "subdevices_avail: 0\n";
}

// Writes the tree under `root`, both cards' playback device 0 open by process `owner_pid`.
inline void WriteProcTree(const std::string& root, int owner_pid) {
  auto write = [&](const std::string& rel, const std::string& text) {
    const std::filesystem::path p = root + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  };
  write("cards", kCardsText);
  write("card0/pcm0p/info", PcmInfoText(0, "ALC887-VD Analog"));
  write("card0/pcm0p/sub0/status", BusyStatusText(owner_pid));
  write("card0/pcm0c/info", "card: 0\ndevice: 0\nstream: CAPTURE\n");
  write("card1/pcm0p/info", PcmInfoText());
  write("card1/pcm0p/sub0/status", BusyStatusText(owner_pid));
  write("card1/stream0", StreamText(true));
}

}  // namespace fell_test

#endif  // LIBS_FELL_TESTS_PROC_FIXTURE_H_
