// An image file from outside made into a picture file, as `pic encode` does
// it: whatever the bytes, the converter gives a whole picture file whose
// colour table the screen can show, or one reason without a line end; it
// never ends the program or prints on standard output. (On standard error
// a decoder library may say what it found wrong: the AV1 decoder under
// libheif does, and nothing there can quiet it.) The first byte chooses the
// scaling and the dithering, the rest is the file.
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "tools/pic/encode.h"

namespace {

using fuzzing::fail;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One thread: the fuzzer judges one input at a time, and the library's
  // threads only make the run slower and harder to repeat.
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  pic::EncodeOptions options;
  options.scaling = data[0] % 3 == 0 ? pic::Scaling::fit : data[0] % 3 == 1 ? pic::Scaling::fill : pic::Scaling::stretch;
  options.dither = (data[0] & 4) != 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  pic::EncodeResult result;
  fuzzing::Outcome o = fuzzing::run_guarded([&] { result = pic::encode_picture(file, options); });
  if (o.exited || !o.out.empty()) fail("the converter ended the program or printed on standard output");
  if (result.ok) {
    for (std::size_t i = 0; i < pic::table_size; ++i)
      if (result.picture[i] > 63) fail("colour table byte " + std::to_string(i) + " is " + std::to_string(result.picture[i]));
    fuzzing::note("a picture");
  } else {
    if (result.error.empty() || result.error.find('\n') != std::string::npos)
      fail("the reason is not one line: " + fuzzing::printable(result.error));
    fuzzing::note("refused: " + result.error);
  }
  return 0;
}
