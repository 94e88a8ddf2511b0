/*
 * Tells a module's format from its first bytes, whether they come from a path or from an open
 * module, and gives each format's display name and settings key. Both ways in pass only the bytes
 * really read to recognise_format, so padding is never tested.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "module/module.h"

namespace kelvano {

namespace {

constexpr const char* IT_MAGIC = "IMPM";
constexpr size_t XM_MAGIC_AT = 0;
constexpr const char* XM_MAGIC = "Extended Module: ";
constexpr size_t S3M_MAGIC_AT = 44;
constexpr const char* S3M_MAGIC = "SCRM";
constexpr size_t MOD_TAG_AT = 1080;

// The length is checked first, so a short head is a mismatch and not a read past its end. The XM
// text, for one, needs 17 bytes.
bool holds_at(std::span<const uint8_t> head, size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), head.begin() + static_cast<long>(at));
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The tags that ProTracker and its kin store behind the sample headers, each
// naming the module's channels.
bool is_mod_tag(std::span<const uint8_t> head) {
  // The tag ends at byte 1084, so a shorter head cannot be a MOD.
  if (head.size() < MOD_TAG_AT + 4) return false;
  const std::span<const uint8_t> tag = head.subspan(MOD_TAG_AT, 4);
  const std::string_view text(reinterpret_cast<const char*>(tag.data()), 4);
  for (const char* known : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"})
    if (text == known) return true;
  // The digits give the channel count: "6CHN" here, two digits as in "16CH" below, and a last
  // digit as in "TDZ3".
  if (is_digit(tag[0]) && text.substr(1) == "CHN") return true;
  if (is_digit(tag[0]) && is_digit(tag[1]) && text.substr(2) == "CH") return true;
  return text.substr(0, 3) == "TDZ" && is_digit(tag[3]);
}

}  // namespace

// The first match wins. The MOD tag comes last because the other formats can hold any data at
// offset 1080, while their own marks stand near the start.
std::optional<ModuleFormat> recognise_format(std::span<const uint8_t> head) {
  if (holds_at(head, 0, IT_MAGIC)) return ModuleFormat::IT;
  if (holds_at(head, XM_MAGIC_AT, XM_MAGIC)) return ModuleFormat::XM;
  if (holds_at(head, S3M_MAGIC_AT, S3M_MAGIC)) return ModuleFormat::S3M;
  if (is_mod_tag(head)) return ModuleFormat::MOD;
  return std::nullopt;
}

const char* format_name(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::IT: return "Impulse Tracker module";
    case ModuleFormat::XM: return "FastTracker 2 module";
    case ModuleFormat::S3M: return "Scream Tracker 3 module";
    case ModuleFormat::MOD: return "ProTracker module";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

const char* format_key(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::IT: return "it";
    case ModuleFormat::XM: return "xm";
    case ModuleFormat::S3M: return "s3m";
    case ModuleFormat::MOD: return "mod";
  }
  return "";
}

std::optional<ModuleFormat> format_of_file(const std::string& path) {
  struct stat info {};
  // Checked before the open, so that a FIFO or device found at the path is not opened at all.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<uint8_t, FORMAT_HEAD_SIZE> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  // An empty file and a failed read both give no format.
  if (got <= 0) return std::nullopt;
  return recognise_format(std::span<const uint8_t>(head.data(), static_cast<size_t>(got)));
}

// Goes through read_at, so it works for modules in memory too.
std::optional<ModuleFormat> format_of_module(const ModuleData& module) {
  std::array<uint8_t, FORMAT_HEAD_SIZE> head{};
  const size_t got = read_at(module, 0, head);
  return recognise_format(std::span<const uint8_t>(head.data(), got));
}

}  // namespace kelvano
