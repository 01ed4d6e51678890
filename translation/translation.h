// The translation table: user-written lines "replacement = part1 \\ part2
// \\ part3" that rewrite runs of one to three formula tokens. This unit
// parses and checks the lines, reads and writes the table file, and finds
// the entry that matches the tokens ending at a position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/model.h"  // TextList

namespace veltrana {

// One parsed table line.
struct TTranslation {
  std::string Replacement;     // text before the first "=", trimmed, case kept
  std::uint8_t PartCount = 0;  // 0 to 3; 0: the line is no entry
  // The k-th part (counted from 1) is Parts[k - 1]: upper-cased, trimmed token
  // texts, in text order. Slots from PartCount on are not used.
  std::array<std::string, 3> Parts;
};

// Result codes of ParseTranslation.
enum : int {
  kTranslationOk = 0,             // an entry, or an empty line (PartCount 0)
  kTranslationNoEquals = 1,       // not empty and no "="
  kTranslationNoReplacement = 2,  // nothing before the "=" but blanks
  kTranslationNoParts = 3,        // nothing after the "=" but blanks
  kTranslationTooManyParts = 4,   // a third "\\" separator; PartCount is 2
};

// Parses one line into entry (always reset first) and returns its code.
int ParseTranslation(const std::string& line, TTranslation& entry);

// What is wrong with a line of that result code, for the user who mends
// it; empty for kTranslationOk.
std::string TranslationResultText(int code);

// The save check: one bubble pass that moves a line up by one place when it
// has more parts than the line above it. Returns the index at which the
// first illegal line stands after the pass, or -1 when every line is legal.
// The exchanges stay in lines either way.
int CheckTranslations(TextList& lines);

// The index of the first line that does not parse, in the order given (the
// user's numbering, before any reordering); -1 when every line is legal.
int FirstIllegalTranslation(const TextList& lines);

// Splits text into lines at CR LF, lone CR and lone LF. A line end after the
// last line adds no empty line; finalLineEnd tells whether there was one.
TextList SplitTextLines(const std::string& text, bool* finalLineEnd = nullptr);

// The cutting under SplitTextLines: line(view) for each line a line end
// closes (CR LF, lone CR, lone LF), in order; returns where the last line,
// which none closes, begins (text.size() when a line end ends the text).
template <class Line>
std::size_t CutTextLines(std::string_view text, Line&& line) {
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    line(text.substr(start, i - start));
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  return start;
}

// The table file's name: the executable's path with the extension of its
// file name replaced by ".trn" (".trn" appended when it has none), so that
// /usr/bin/veltrana gives /usr/bin/veltrana.trn.
std::string TranslationFileName(const std::string& executablePath);
// The same for the running program. Raises EInOutError when the system
// cannot tell the program's path.
std::string TranslationFileName();
std::string ExecutablePath();

// The program's directory in the user's configuration directory, ending in
// "/": $XDG_CONFIG_HOME/veltrana/ when that variable holds an absolute
// path, otherwise ~/.config/veltrana/.
std::string UserConfigDirectory();
// Whether the program may create files in dir (the current directory for
// the empty name).
bool DirectoryWritable(const std::string& dir);
// Where the table file of the program at executablePath lives: beside the
// program (TranslationFileName) when that file exists or the program may
// write there (executableDirWritable), otherwise under the same name in
// configDir. An installed program thus keeps a table it was shipped with,
// and a user who may not write beside it still gets a table of their own.
std::string TranslationFileLocation(const std::string& executablePath, bool executableDirWritable,
                                    const std::string& configDir);
// The same for the program at executablePath on this system.
std::string TranslationFileLocation(const std::string& executablePath);

// The table in effect: its lines in order, owned here and edited through
// this class (an editor hands over its text with SetText or SetLines at
// every change), so that every lookup sees the current lines. Lookups go
// through an index of the parsed lines, built on the first lookup after a
// change; it answers exactly as a first-to-last scan of the lines would.
// Lookups update the index, so one table is not for use by two threads.
class TTranslationTable {
 public:
  // Largest table file LoadFromFile accepts.
  static constexpr std::int64_t kMaxFileSize = 64 * 1024 * 1024;

  const TextList& Lines() const { return lines_; }
  // Whether the table's text ends with a line end (kept from the file so
  // that saving gives back the bytes loaded, line ends normalised).
  bool FinalLineEnd() const { return finalLineEnd_; }

  // Replaces the lines; the one-argument form keeps FinalLineEnd.
  void SetLines(TextList lines);
  void SetLines(TextList lines, bool finalLineEnd);
  // Replaces the lines with those of text (split like a loaded file).
  void SetText(const std::string& text);
  // The lines joined by CR LF, with a CR LF after the last one when
  // FinalLineEnd is set.
  std::string Text() const;
  void Clear();

  // Replaces the lines with those of the file. On failure (EInOutError
  // naming the file) the lines stay as they were.
  void LoadFromFile(const std::string& path);
  // Writes Text() to the file, replacing it as a whole; on failure
  // (EInOutError naming the file) the old file stays as it was.
  void SaveToFile(const std::string& path) const;

  // CheckTranslations over the table's lines.
  int CheckTranslations();

  // The first entry, in line order, whose parts equal the tokens ending at
  // position n (tokens numbered 1 to tokens.size(), so tokens[n - 1] is the
  // last one compared), letter case ignored for a-z only; nullptr when none
  // fits or n is outside 1 .. tokens.size(). The pointer stays valid until
  // the lines change.
  const TTranslation* MatchTranslation(const std::vector<std::string>& tokens, std::size_t n) const;
  // Builds the look-up index now (it is otherwise built on first use), so
  // that threads may share the table.
  void Index() const {
    if (!indexed_) BuildIndex();
  }

  // For a caller that looks up every position of one text: the hashes the
  // index finds tokens by (a-z taken as A-Z), computed once per token;
  // whether any entry ends with a token of that hash (when not, no entry
  // fits the tokens ending there); and the lookup with hashes[k] the hash
  // of tokens[k] given, which answers as the others do.
  static void TokenHashes(std::span<const std::string_view> tokens, std::vector<std::uint64_t>& hashes);
  bool MayEndEntry(std::uint64_t hash) const {
    if (!indexed_) BuildIndex();
    return lastParts_[hash & (lastParts_.size() - 1)] != 0;
  }
  const TTranslation* MatchTranslation(std::span<const std::string_view> tokens,
                                       std::span<const std::uint64_t> hashes, std::size_t n) const;

 private:
  void Invalidate() { indexed_ = false; }
  void BuildIndex() const;
  template <class TokenAt, class HashAt>
  const TTranslation* Match(TokenAt tokenAt, HashAt hashAt, std::size_t n) const;

  TextList lines_;
  bool finalLineEnd_ = true;

  // The index: the legal entries that can win, in line order, and for each
  // sequence of upper-cased parts the first of them with exactly those
  // parts. A later line with the same parts can never be the first fit.
  mutable bool indexed_ = false;
  mutable std::vector<TTranslation> entries_;
  // An open-addressed table over entries_, keyed by a hash of the parts
  // that ignores a-z letter case, so that tokens are looked up as they
  // stand, without an upper-cased copy or a key string.
  struct TSlot {
    std::uint64_t Hash = 0;
    std::size_t Entry = 0;  // index into entries_ plus one; 0: empty
  };
  mutable std::vector<TSlot> slots_;
  // For each bucket of last-part hashes (a power-of-two count), bit d - 1
  // set when an entry of d parts ends with a part in it: most tokens end no
  // entry and are passed over after hashing them.
  mutable std::vector<std::uint8_t> lastParts_;
};

}  // namespace veltrana
