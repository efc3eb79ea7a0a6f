// The one opening of an image file, for every program: a regular file
// only, opened without waiting; its chain of images read; whether it holds
// the image asked for and is a D88 disk; that image selected. The verdict
// is data, and each program words it in its own message.
#pragma once

#include <cstdint>

#include "diskimage/byte_file.h"
#include "diskimage/d88_identify.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"

// What a program asks of the file it opens as an image.
struct ImageRequest {
  std::int32_t image = 0;   // the image it works on (from 0); -1: none in particular
  bool wholeChain = true;   // a chain of images the system broke off is refused
                            // (kCannotRead); false: only the header selected must read
  bool mustHold = false;    // a file without that image is refused (kNoSuchImage)
  bool mustBeDisk = false;  // a file whose image is no D88 disk is refused (kNotADisk)
  bool select = false;      // the image is selected; a header the system fails to read
                            // is refused (kCannotRead), one that is not there is not
  Sharing sharing = Sharing::kWithWriters;
};

// How the opening went.
enum class ImageOpen : std::uint8_t {
  kOpened,       // the file is read through the reader (with the image selected if asked)
  kCannotOpen,   // the system refused the open: `error`
  kNotRegular,   // a FIFO, a device, a folder...: `type`
  kCannotRead,   // the system failed a read of the chain or of the header: `error`
  kNoSuchImage,  // the file holds `images` images, not the one asked for
  kNotADisk,     // `identity` says why
};

struct ImageVerdict {
  ImageOpen result = ImageOpen::kOpened;
  int error = 0;
  FileType type = FileType::kRegular;
  std::int32_t images = 0;
  ImageIdentity identity;

  bool Opened() const { return result == ImageOpen::kOpened; }
};

// The first step alone: opens `path` into `file`, a regular file only,
// without waiting on a FIFO with no writer or a device (kOpened,
// kCannotOpen, kNotRegular). For a program that takes hold of the file (a
// lease, a watch) before it reads a byte of it.
ImageVerdict OpenImageFile(const char* path, Sharing sharing, ByteFile& file);

// The rest: reads the chain of images of `file`, open already, into
// `reader`, and checks and selects as `request` asks, in this order: the
// chain, the image asked for, the disk, the selection. Leaves `file` and
// `reader` open whatever the verdict: the caller closes them.
ImageVerdict ReadImageFile(ByteFile& file, D88Reader& reader, const ImageRequest& request);

// Both steps.
ImageVerdict OpenImage(const char* path, const ImageRequest& request, ByteFile& file,
                       D88Reader& reader);
