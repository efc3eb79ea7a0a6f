/*
 * Opens an image file and checks it in two steps, each giving an ImageVerdict. OpenImage runs the
 * second step only when the first succeeded; a check that fails returns at once, so the verdict
 * names the first failure.
 */
#include "tool/common/image_open.h"

#include <cerrno>

#include "tool/common/cut.h"

ImageVerdict OpenImageFile(const char* path, Sharing sharing, ByteFile& file) {
  ImageVerdict verdict;
  // A FIFO or a device would be waited on, or read as something it is not.
  if (!file.OpenRegular(path, sharing)) {
    // Saved before any further call can change errno.
    verdict.error = errno;
    verdict.type = file.Refused();
    verdict.result =
        verdict.type != FileType::kRegular ? ImageOpen::kNotRegular : ImageOpen::kCannotOpen;
  }
  return verdict;
}

ImageVerdict ReadImageFile(ByteFile& file, D88Reader& reader, const ImageRequest& request) {
  ImageVerdict verdict;
  if (!reader.Open(file)) {
    verdict.result = ImageOpen::kCannotOpen;
    verdict.error = errno;
    return verdict;
  }
  verdict.images = reader.GetImageCount();
  // A walk of the images that the system broke off is no file without images.
  if (request.wholeChain && reader.GetFileError() != 0) {
    verdict.result = ImageOpen::kCannotRead;
    verdict.error = reader.GetFileError();
    return verdict;
  }
  // Images count from 0: with 2 images, image 2 is the first refused.
  if (request.mustHold && request.image >= verdict.images) {
    verdict.result = ImageOpen::kNoSuchImage;
    return verdict;
  }
  if (request.mustBeDisk && IsNoDisk(reader, request.image, verdict.identity)) {
    verdict.result = ImageOpen::kNotADisk;
    return verdict;
  }
  // A failed selection counts only when the reader also reports a file error; without one the
  // verdict stays kOpened.
  if (request.select && !reader.SelectImage(request.image) && reader.GetFileError() != 0) {
    verdict.result = ImageOpen::kCannotRead;
    verdict.error = reader.GetFileError();
  }
  return verdict;
}

ImageVerdict OpenImage(const char* path, const ImageRequest& request, ByteFile& file,
                       D88Reader& reader) {
  const ImageVerdict opened = OpenImageFile(path, request.sharing, file);
  return opened.Opened() ? ReadImageFile(file, reader, request) : opened;
}
