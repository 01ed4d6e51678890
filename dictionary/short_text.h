// Fixed-capacity text: assigning a longer string keeps only its first N
// characters, as DataEase's fixed-width names and file names do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrana {

template <std::size_t N>
class ShortText {
 public:
  static constexpr std::size_t Capacity = N;

  ShortText() = default;
  ShortText(const std::string& s) : text_(s.substr(0, N)) {}  // NOLINT: cut on assignment is the point
  ShortText(const char* s) : ShortText(std::string(s)) {}     // NOLINT

  ShortText& operator=(const std::string& s) { return *this = std::string_view(s); }
  // In place: a name read from a definition makes no string of its own first.
  ShortText& operator=(std::string_view s) {
    text_.assign(s.substr(0, N));
    return *this;
  }
  ShortText& operator=(const char* s) { return *this = std::string(s); }

  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }  // NOLINT: reads like a string
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Characters may be replaced in place; the length never changes this way.
  char& operator[](std::size_t i) { return text_[i]; }
  char operator[](std::size_t i) const { return text_[i]; }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.text_ == b.text_; }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.text_ == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.text_ == b; }

 private:
  std::string text_;
};

}  // namespace veltrana
