// An output that keeps everything written and what each flush handed on,
// so tests can check both the bytes and where the writers flush.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/output_file.h"

namespace veltrana::testing {

class RecordingOutput : public TTextOutput {
 public:
  std::string text;
  std::vector<std::string> flushed;

  void Write(std::string_view t) override {
    text += t;
    pending_ += t;
  }
  void Flush() override { flushed.push_back(std::exchange(pending_, std::string())); }

 private:
  std::string pending_;
};

}  // namespace veltrana::testing
