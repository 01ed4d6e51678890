// Small holders for a field's texts. A database may have hundreds of
// thousands of fields, most without limits, derivation, choices or a
// rewritten name; these holders take one pointer and no heap block until
// they hold something other than their default.
#pragma once

#include <cstddef>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace veltrana {

using TextList = std::vector<std::string>;

// A list of text lines that reads as a TextList. Until first changed it
// holds its default without a heap block: empty, or, with EntryZero, the
// one empty entry that stands at index 0 of a field's choices.
template <bool EntryZero>
class LazyTextList {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using const_iterator = TextList::const_iterator;
  using iterator = const_iterator;

  LazyTextList() = default;
  LazyTextList(const LazyTextList&) = delete;
  LazyTextList& operator=(const LazyTextList& other) { return *this = other.lines(); }
  LazyTextList& operator=(TextList lines) {
    own_ = std::make_unique<TextList>(std::move(lines));
    return *this;
  }

  const TextList& lines() const { return own_ ? *own_ : Default(); }
  operator const TextList&() const { return lines(); }  // NOLINT: reads like a TextList
  // The list itself, for changing; made from the default on first use.
  TextList& Edit() {
    if (!own_) own_ = std::make_unique<TextList>(Default());
    return *own_;
  }

  std::size_t size() const { return lines().size(); }
  bool empty() const { return lines().empty(); }
  const std::string& operator[](std::size_t i) const { return lines()[i]; }
  const std::string& front() const { return lines().front(); }
  const std::string& back() const { return lines().back(); }
  const_iterator begin() const { return lines().begin(); }
  const_iterator end() const { return lines().end(); }

  void push_back(std::string line) { Edit().push_back(std::move(line)); }
  void clear() {
    if constexpr (EntryZero)
      Edit().clear();
    else
      own_.reset();
  }
  template <class It>
  void assign(It first, It last) {
    *this = TextList(first, last);
  }

  friend bool operator==(const LazyTextList& a, const TextList& b) { return a.lines() == b; }
  friend bool operator==(const LazyTextList& a, const LazyTextList& b) { return a.lines() == b.lines(); }

 private:
  static const TextList& Default() {
    static const TextList kDefault = EntryZero ? TextList{std::string()} : TextList();
    return kDefault;
  }

  std::unique_ptr<TextList> own_;
};

// A text that is usually empty (the name as read, kept only once a field
// has been renamed): when set, one block of exactly its length.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(const OptionalText&) = delete;
  OptionalText& operator=(const OptionalText& other) { return *this = other.str(); }
  OptionalText& operator=(std::string_view text) {
    if (text.empty()) {
      own_.reset();
    } else {
      // Filled before the old block goes: text may lie in it.
      const std::size_t n = text.size();
      auto block = std::make_unique<char[]>(sizeof n + n);
      std::memcpy(block.get(), &n, sizeof n);
      std::memcpy(block.get() + sizeof n, text.data(), n);
      own_ = std::move(block);
    }
    return *this;
  }
  OptionalText& operator=(const std::string& text) { return *this = std::string_view(text); }

  std::string_view str() const {
    if (!own_) return {};
    std::size_t n;
    std::memcpy(&n, own_.get(), sizeof n);
    return {own_.get() + sizeof n, n};
  }
  bool empty() const { return !own_; }
  void clear() { own_.reset(); }

 private:
  std::unique_ptr<char[]> own_;
};

}  // namespace veltrana
