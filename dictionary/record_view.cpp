/*
 * Checks the sections and texts a file promises against the bytes held, and records the first
 * failure instead of throwing.
 */
#include "dictionary/record_view.h"

#include <cstring>
#include <utility>

namespace veltrana {

void TRecordView::Note(std::string shortfall) {
  if (shortfall_.empty()) shortfall_ = std::move(shortfall);
}

void TRecordView::Expect(const char* what, std::uint32_t end) {
  if (end > bytes_.Size()) Note(std::string(what) + " needs " + std::to_string(end));
}

void TRecordView::ExpectText(const char* what, std::size_t position) {
  if (position >= bytes_.Size()) {
    Note(std::string("a ") + what + " starts at byte " + std::to_string(position));
    return;
  }
  // The return above keeps this subtraction from wrapping below zero and the search inside the
  // bytes.
  if (std::memchr(bytes_.Data() + position, 0, bytes_.Size() - position) == nullptr)
    Note(std::string("the ") + what + " at byte " + std::to_string(position) + " has no end");
}

}  // namespace veltrana
