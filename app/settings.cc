/*
 * Reads and writes the settings file's bytes and chooses its folder. Reader walks the bytes with
 * one cursor, taking UTF-16 units first and single bytes after them, so ParseSettings must take
 * the fields in file order, and SerializeSettings writes them in that same order. LoadSettings
 * checks size and exclusive readability before parsing, then resets a first channel that has no
 * following channel.
 */
#include "app/settings.h"

#include "engine/entries.h"
#include "platform/system.h"

namespace ax {
namespace {

constexpr char16_t kCr = 0x000D;
constexpr char16_t kLf = 0x000A;

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool HasUnit() const { return bytes_.size() - pos_ >= 2; }
  char16_t PeekUnit() const {
    // Low byte first, so the bytes 41 00 give the unit 0x0041.
    return static_cast<char16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
  }
  char16_t TakeUnit() {
    char16_t unit = PeekUnit();
    pos_ += 2;
    return unit;
  }
  uint8_t TakeByte() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  uint32_t TakeU32() {
    uint32_t value = 0;
    // The first byte lands in the low eight bits, so the bytes 2C 62 34 01 give 0x0134622C.
    for (int i = 0; i < 4; ++i) value |= uint32_t{TakeByte()} << (8 * i);
    return value;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

std::u16string ReadNameLine(Reader& reader) {
  std::u16string name;
  while (reader.HasUnit()) {
    char16_t unit = reader.TakeUnit();
    if (unit == kCr) {
      // A CR LF pair ends the line; a CR followed by anything else leaves that unit unread.
      if (reader.HasUnit() && reader.PeekUnit() == kLf) reader.TakeUnit();
      break;
    }
    // The ending unit is consumed along with the loop, so a name can never contain a 0 unit.
    if (unit == kLf || unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

}  // namespace

std::optional<StoredSettings> ParseSettings(std::span<const uint8_t> bytes) {
  // With exactly five bytes, no whole unit follows the magic, so the name is empty and the fifth
  // byte becomes first_channel.
  if (bytes.size() < 5) return std::nullopt;
  Reader reader(bytes);
  if (reader.TakeU32() != kSettingsMagic) return std::nullopt;
  StoredSettings settings;
  settings.device_name = ReadNameLine(reader);
  settings.first_channel = reader.TakeByte();
  for (uint8_t& flag : settings.rates) flag = reader.TakeByte();
  settings.cover_mode = reader.TakeByte();
  settings.reserved = reader.TakeByte();
  return settings;
}

std::vector<uint8_t> SerializeSettings(const StoredSettings& settings) {
  std::vector<uint8_t> out;
  // 15 is 4 magic bytes, 4 bytes of CR LF and 7 single bytes: the channel, three rates, cover
  // mode, reserved byte and end mark.
  out.reserve(15 + 2 * settings.device_name.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(kSettingsMagic >> (8 * i)));
  auto put_unit = [&out](char16_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (char16_t unit : settings.device_name) put_unit(unit);
  put_unit(kCr);
  put_unit(kLf);
  out.push_back(settings.first_channel);
  for (uint8_t flag : settings.rates) out.push_back(flag);
  out.push_back(settings.cover_mode);
  out.push_back(settings.reserved);
  out.push_back(0xFF);
  return out;
}

std::string SettingsFolder(const std::string& program_folder) {
  // An empty folder stands for the current one, so "." is probed while the empty string is still
  // returned.
  if (platform::FolderWritable(program_folder.empty() ? "." : program_folder)) {
    return program_folder;
  }
  const std::string config = platform::ConfigFolder();
  if (config.empty()) return program_folder;
  const std::string folder = config + kSettingsConfigFolderName + "/";
  platform::CreateFolder(folder);
  // Whether the folder exists afterwards decides, so a folder that already existed counts as well.
  return platform::FolderExists(folder) ? folder : program_folder;
}

std::optional<StoredSettings> LoadSettings(const std::string& folder) {
  const std::string path = folder + kSettingsFileName;
  // FileSize answers -1 for a missing file and -2 for a folder, so this covers all three.
  if (platform::FileSize(path) < 5) return std::nullopt;
  if (!platform::FileReadableExclusive(path)) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = platform::ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  std::optional<StoredSettings> settings = ParseSettings(*bytes);
  // first_channel is promoted to int before the addition, so 255 + 1 gives 256 rather than
  // wrapping to 0.
  if (settings && settings->first_channel + 1 >= kOutputChannels) settings->first_channel = 0;
  return settings;
}

bool SaveSettings(const std::string& folder, const StoredSettings& settings) {
  return platform::WriteFileAtomic(folder + kSettingsFileName, SerializeSettings(settings), 0644);
}

bool FileReadable(const std::string& path) {
  return platform::FileReadableExclusive(path);
}

}  // namespace ax
