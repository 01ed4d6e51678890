// Fuzz target: a DataEase 5.x / DataEase for Windows form definition file,
// tagged ("DETagged") or untagged.
#include "fuzz/definition_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltrana::fuzz::ReadFuzzedDefinition(veltrana::testkit::Generation::DataEase5, data, size);
  return 0;
}
