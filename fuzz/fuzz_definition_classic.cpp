// Fuzz target: a classic (DataEase 4.x) form definition file.
#include "fuzz/definition_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltrana::fuzz::ReadFuzzedDefinition(veltrana::testkit::Generation::DataEase4, data, size);
  return 0;
}
