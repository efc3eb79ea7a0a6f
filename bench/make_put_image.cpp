// Writes the image d88put is measured on: the sample's 2D disk (40 cylinders,
// 2 heads, 16 sectors of 256 bytes) followed by 63 2HD images (77
// cylinders, 2 heads, 8 sectors of 1,024 bytes), about 80 MB in all.
#include <cstdio>

#include "fixtures/d88_builder.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_put_image OUTPUT\n");
    return 1;
  }
  std::vector<Bytes> images = {Serialize(StandardDisk(40, 2, 16, 1, true))};
  DiskImage hd = StandardDisk(77, 2, 8, 3);
  hd.mediaType = 0x20;
  const Bytes second = Serialize(hd);
  for (int i = 0; i < 63; ++i) images.push_back(second);
  if (!WriteFile(argv[1], Concat(images))) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
