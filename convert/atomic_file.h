// Writing a whole output file so that readers see either the old file or
// the complete new one: the bytes go to a temporary file in the same
// directory, which is flushed to disk and then renamed over the target.
#pragma once

#include <string>
#include <string_view>

namespace veltrana {

// Replaces path with bytes. Raises EInOutError naming the file on failure;
// the temporary file is removed and an old file at path stays untouched.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace veltrana
