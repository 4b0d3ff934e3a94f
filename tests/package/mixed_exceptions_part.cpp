// mixed_exceptions_part.cpp: the part of mixed_exceptions_test built without exceptions.
//
// It takes the addresses of the layer's functions, so this object holds its own out-of-line
// copies of them; it is linked first, so where both parts share a symbol the linker keeps this
// part's copy for the whole program.
#include <sstream>

#include "zelcompress.hpp"

int PartRoundTrip() {
  zelcompress::CompressResult (*compress)(std::istream&, std::ostream&, const zelcompress::CompressOptions&) =
      &zelcompress::Compress;
  zelcompress::ExpandResult (*expand)(std::istream&, std::ostream&) = &zelcompress::Expand;
  zelcompress::CompressResult (*compress_file)(const std::filesystem::path&, const std::filesystem::path&,
                                               const zelcompress::CompressOptions&) = &zelcompress::CompressFile;
  std::istringstream plain("the part built without exceptions");
  std::stringstream packed;
  std::ostringstream copy;
  const bool ok = compress(plain, packed, {}).ok() && expand(packed, copy).ok() && copy.str() == plain.str() &&
                  compress_file("/nonexistent/zel", "/nonexistent/zel.out", {}).status == ZelStatusReadFailed;
  return ok ? 0 : 1;
}
