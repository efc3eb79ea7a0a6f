#include "tool/cutter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diskimage/d88_reader.h"

namespace {

struct MusicBlock {
  std::int32_t track;
  std::int32_t startSector;
  std::int32_t blockSectors;
};

// "ファイルをオープンできません." in Shift_JIS, the code page the tool's users
// read it in.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1.\n";

D88Reader reader;
std::uint8_t transferBuffer[kTransferBufferSize];
// Set when an output file could not be written whole; the run then ends with 1.
bool outputFailed = false;

void ReportOutputError(const char* what, const char* name, int error) {
  std::fprintf(stderr, "d88cut: cannot %s %s: %s\n", what, name, std::strerror(error));
  outputFailed = true;
}

}  // namespace

bool CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
             std::int32_t n, std::int32_t skip, std::int32_t length) {
  if (skip < 0 || length < 0 || length > kTransferBufferSize - skip) return false;
  const std::int32_t total = skip + length;
  // A run that breaks off must leave zeros behind it, not an earlier cut's data.
  std::memset(transferBuffer, 0, static_cast<std::size_t>(total));
  if (reader.ReadSectors(track, c, h, r, n, transferBuffer, total) == 0) return false;

  std::printf("cutting ... %s\n", name);
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) {
    ReportOutputError("create", name, errno);
    return false;
  }
  // One write straight from the transfer buffer; a stream buffer would only
  // copy it.
  std::setvbuf(out, nullptr, _IONBF, 0);
  errno = 0;
  const bool wrote = std::fwrite(transferBuffer + skip, 1, static_cast<std::size_t>(length), out) ==
                     static_cast<std::size_t>(length);
  int error = errno;
  const bool closed = std::fclose(out) == 0;
  if (wrote && closed) return true;
  if (wrote) error = errno;
  // A partial file would pass for a good one: take it away.
  std::remove(name);
  ReportOutputError("write", name, error != 0 ? error : EIO);
  return false;
}

int D88CutMain(int argc, char* argv[]) {
  const MusicBlock musicBlocks[] = {
      {72, 1, 16}, {73, 1, 16}, {74, 1, 16}, {75, 1, 8}, {76, 1, 4}, {77, 1, 12}, {0, 0, 0},
  };
  if (argc != 2) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut";
    std::fprintf(stderr, "Usage: %s [d88file]\n", program);
    return 1;
  }
  if (!reader.Open(argv[1])) {
    std::fputs(kOpenFailure, stderr);
    return 1;
  }
  // With no image in the file every cut finds nothing and is skipped.
  reader.SelectImage(0);
  reader.SetSectorRange(1, 16);
  outputFailed = false;

  CutFile("PROG", 0, 0, 0, 2, 1, 0, 0x3F00);
  CutFile("DRIVER", 5, 2, 1, 1, 1, 0, 0x1000);
  CutFile("SUBMUS", 17, 8, 1, 1, 1, 0, 0x1000);
  for (int i = 0; musicBlocks[i].track != 0; ++i) {
    const MusicBlock& block = musicBlocks[i];
    char name[16];
    std::snprintf(name, sizeof name, "MUS%02d", i);
    CutFile(name, block.track, block.track >> 1, block.track & 1, block.startSector, 1, 0,
            block.blockSectors << 8);
  }
  return outputFailed ? 1 : 0;
}
