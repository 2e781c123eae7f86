// Fuzzes the DST frame decoder: the first byte picks the layout (channels, frame length, bit
// decoder; see dsdgen::DstFuzzInputs, which makes the seeds), the rest is one frame. Whatever
// the frame holds, decoding reads only the frame and writes only the channels' planes.
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/scree/src/dst_frame.h"
#include "tools/dsdgen/dsdgen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t channels = 1 + data[0] % 6;
  const uint32_t length = data[0] / 6 % 4;
  const uint32_t frame_bytes = dsdgen::kDstFuzzFrameBytes[length];
  const bool portable = data[0] / 24 % 2 == 1;
  // Decoders are made once per layout: making one allocates its tables.
  static std::unique_ptr<scree::DstFrameDecoder> decoders[6][4][2];
  auto& decoder = decoders[channels - 1][length][portable];
  if (!decoder) {
    decoder = std::make_unique<scree::DstFrameDecoder>(
        channels, frame_bytes, portable ? scree::DstBits::kPortable : scree::DstBits::kFastest);
  }
  // Copies of exactly the sizes the decoder may use, so that a step outside them shows.
  std::vector<uint8_t> frame(data + 1, data + size);
  std::vector<uint8_t> planes(uint64_t{channels} * frame_bytes);
  decoder->Decode(frame.data(), frame.size(), planes.data());
  return 0;
}
