// Prints the first 16 bytes of sector 0/0/1/1 of the first image of a D88
// file, as a program built against the installed library would.
//   read_sector IMAGE
#include <diskimage/d88_reader.h>
#include <diskimage/d88image_version.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_sector IMAGE (built with D88Image %s)\n", D88IMAGE_VERSION);
    return 2;
  }
  static D88Reader reader;
  if (!reader.Open(argv[1]) || !reader.SelectImage(0)) {
    std::fprintf(stderr, "read_sector: %s holds no readable image\n", argv[1]);
    return 1;
  }
  std::uint8_t sector[256];
  const std::int32_t got = reader.ReadSector(0, 0, 0, 1, 1, sector, sizeof sector);
  std::printf("%d bytes:", static_cast<int>(got));
  for (std::int32_t i = 0; i < got && i < 16; ++i) std::printf(" %02X", sector[i]);
  std::printf("\n");
  return got == 256 ? 0 : 1;
}
