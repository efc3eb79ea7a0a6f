#include "tool/lister.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/d88_reader.h"

namespace {

// A 16-bit count can claim 65,535 records, and a track whose first count is
// 0 lists that many.
constexpr std::int32_t kMaxListedIds = 65535;

D88Reader reader;
std::uint8_t idBuffer[kMaxListedIds * 4];

// The name is 8-bit text from the disk: nothing but printable ASCII reaches
// the terminal as it is.
void PrintQuoted(const char* text) {
  std::putchar('"');
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
      std::putchar(byte);
    } else {
      std::printf("\\x%02X", byte);
    }
  }
  std::putchar('"');
}

void PrintTracks() {
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t bytes = reader.ListSectorIds(track, idBuffer, sizeof idBuffer);
    if (bytes == 0) continue;
    std::printf("  track %d:", static_cast<int>(track));
    for (std::int32_t i = 0; i < bytes; i += 4) {
      std::printf(" %u/%u/%u/%u", idBuffer[i], idBuffer[i + 1], idBuffer[i + 2], idBuffer[i + 3]);
    }
    std::putchar('\n');
  }
}

}  // namespace

int D88ListMain(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("Usage: d88list IMAGE\n", stderr);
    return 1;
  }
  if (!reader.Open(argv[1])) {
    std::fprintf(stderr, "d88list: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  int status = 0;
  const std::int32_t images = reader.GetImageCount();
  std::printf("images: %d\n", static_cast<int>(images));
  for (std::int32_t index = 0; index < images; ++index) {
    if (!reader.SelectImage(index)) {
      // Open read this header whole, so only a failing device gets here.
      std::printf("image %d: unreadable\n", static_cast<int>(index));
      status = 1;
      continue;
    }
    std::printf("image %d: ", static_cast<int>(index));
    PrintQuoted(reader.GetDiskName());
    std::printf(" media 0x%02X\n", static_cast<unsigned>(reader.GetMediaType()));
    PrintTracks();
  }
  // The listing is the product: one that did not reach its reader is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88list: cannot write the listing: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
