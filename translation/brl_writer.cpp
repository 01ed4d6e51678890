#include "translation/brl_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrana {

const char* BRLKindMarker(int block) {
  switch (block) {
    case 0:
      return "|Lower=";
    case 1:
      return "|Upper=";
    default:
      return "|Derivation=";
  }
}

namespace {

// The lines of form's fields in the pieces WriteFormBRL hands on: a line's
// head, then each value line (the end-of-line character before all but the
// first), each told with flush set, then the line end, told without (it goes
// with the next piece). put returns false to stop; so does this then.
template <class Put>
bool FormLines(const TFormRec& form, const TFieldRec* fields, TParser& parser, const TTranslationTable& table,
               char endOfLine, std::vector<std::string>* tokens, Put&& put) {
  std::string head;
  for (const TFieldRec* field = fields; field; field = field->Next.get()) {
    for (int block = 0; block < 3; ++block) {
      const TextList& lines = field->TextBlock(block);
      if (lines.empty()) continue;
      const TextList& translated = TranslatedFieldText(parser, table, lines, tokens);
      head.assign(form.Name).append(1, '|').append(field->Name.str()).append(BRLKindMarker(block));
      if (!put(std::string_view(head), true)) return false;
      for (std::size_t i = 0; i < translated.size(); ++i) {
        if (i > 0 && !put(std::string_view(&endOfLine, 1), false)) return false;
        if (!put(std::string_view(translated[i]), true)) return false;
      }
      if (!put(std::string_view("\r\n", 2), false)) return false;
    }
  }
  return true;
}

// The lines of form, whose fields are read, into text; false, with text cut
// short, when they come to more than limit bytes.
bool AppendFormLines(std::string& text, const TFormRec& form, const TFieldRec* fields, TParser& parser,
                     const TTranslationTable& table, char endOfLine, std::vector<std::string>* tokens,
                     std::size_t limit) {
  return FormLines(form, fields, parser, table, endOfLine, tokens, [&](std::string_view piece, bool) {
    if (piece.size() > limit - std::min(limit, text.size())) return false;
    text.append(piece);
    return true;
  });
}

// What the helpers make ahead of the writing: at most this many forms ahead,
// each at most this long (a longer one is written in its turn, piece by
// piece), so that the lines held wait within a few megabytes.
constexpr std::size_t kFormsAhead = 256;
// The helpers waiting for the writing to go on are woken once every so many
// forms written, not after each: each wake-up of every helper is a system
// call, which cost more than the writing of the form. Fewer than
// kFormsAhead, so that a helper is woken before the writing waits for it.
constexpr std::size_t kWrittenBetweenWakeUps = 32;
static_assert(kWrittenBetweenWakeUps < kFormsAhead);
constexpr std::size_t kMadeLimit = 64u << 10;

// One form's lines, made ahead of their turn by a helper thread.
struct TMadeForm {
  std::string Text;
  std::vector<std::string> Tokens;
  bool Made = false;    // under the lock
  bool Failed = false;  // the helper could not make them: the form is written in its turn
};

}  // namespace

void WriteFormBRL(TTextOutput& file, TFormRec* form, TParser& parser, const TTranslationTable& table,
                  char endOfLine, const TUncoveredTokens& uncovered) {
  if (!form) return;
  std::vector<std::string> tokens;
  FormLines(*form, form->GetFields(), parser, table, endOfLine, uncovered ? &tokens : nullptr,
            [&](std::string_view piece, bool flush) {
              file.Write(piece);
              if (flush) file.Flush();
              return true;
            });
  if (uncovered) uncovered(*form, tokens);
}

void WriteBRL(TTextOutput& file, TFormRec* form, TParser& parser, const TTranslationTable& table, char endOfLine) {
  WriteFormBRL(file, form, parser, table, endOfLine);
  file.Flush();
}

std::size_t WriteFormsBRL(TTextOutput& file, std::span<TFormRec* const> forms, TParser& parser,
                          const TTranslationTable& table, char endOfLine, const TProgress& progress,
                          const TUncoveredTokens& uncovered, unsigned threads) {
  std::size_t done = 0;
  if (progress && !progress(done, forms.size())) return done;
  // Helpers make the lines of the forms whose fields are read; a form whose
  // fields are still to be read is written here in its turn, so that one
  // that cannot be read stops the writing where it always did. Their table
  // is indexed before they share it.
  const std::unique_ptr<TMadeForm[]> made(new TMadeForm[forms.size()]);
  // Taken before the helpers start: the fields they may read. Here a form is
  // only read when it has none, and then no helper touches it.
  std::vector<const TFieldRec*> read(forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) read[i] = forms[i] ? forms[i]->Fields.get() : nullptr;
  // A lock and two conditions rather than waits on atomics: those of some
  // standard libraries (MinGW's among them) can miss a wake-up.
  std::mutex lock;
  std::condition_variable madeOne, writtenOne;
  std::atomic<std::size_t> next{0};
  std::size_t written = 0;  // forms written here so far; under the lock
  bool stop = false;        // under the lock
  auto help = [&] {
    const auto own = std::make_unique<TParser>();
    for (std::size_t i = next++; i < forms.size(); i = next++) {
      {
        std::unique_lock<std::mutex> held(lock);
        writtenOne.wait(held, [&] { return stop || i < written + kFormsAhead; });
        if (stop) return;
      }
      TMadeForm& m = made[i];
      m.Failed = true;
      if (const TFieldRec* fields = read[i]) {
        try {
          m.Failed = !AppendFormLines(m.Text, *forms[i], fields, *own, table, endOfLine,
                                      uncovered ? &m.Tokens : nullptr, kMadeLimit);
        } catch (...) {
        }
      }
      if (m.Failed) {
        std::string().swap(m.Text);
        m.Tokens.clear();
      }
      {
        const std::lock_guard<std::mutex> held(lock);
        m.Made = true;
      }
      madeOne.notify_all();
    }
  };
  std::vector<std::jthread> helpers;
  auto stopHelpers = [&] {
    {
      const std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    writtenOne.notify_all();
    helpers.clear();
  };
  if (threads > 1 && forms.size() > 1) {
    table.Index();
    try {
      for (unsigned k = 0; k < threads && k < forms.size(); ++k) helpers.emplace_back(help);
    } catch (const std::system_error&) {
      // those started do the work
    }
  }
  try {
    for (std::size_t i = 0; i < forms.size(); ++i) {
      TMadeForm& m = made[i];
      if (helpers.empty()) {
        WriteFormBRL(file, forms[i], parser, table, endOfLine, uncovered);
      } else {
        {
          std::unique_lock<std::mutex> held(lock);
          if (!m.Made) {
            // The helper making it may wait for the writing: it goes on
            // only here.
            writtenOne.notify_all();
            madeOne.wait(held, [&] { return m.Made; });
          }
        }
        if (m.Failed) {
          WriteFormBRL(file, forms[i], parser, table, endOfLine, uncovered);
        } else {
          file.Write(m.Text);
          file.Flush();
          if (uncovered) uncovered(*forms[i], m.Tokens);
        }
        std::string().swap(m.Text);
        bool wake = false;
        {
          const std::lock_guard<std::mutex> held(lock);
          wake = ++written % kWrittenBetweenWakeUps == 0;
        }
        if (wake) writtenOne.notify_all();
      }
      ++done;
      if (progress && !progress(done, forms.size())) break;
    }
  } catch (...) {
    stopHelpers();
    throw;
  }
  stopHelpers();
  return done;
}

std::size_t WriteAllBRL(TTextOutput& file, TDEInfoRec& db, TParser& parser, const TTranslationTable& table,
                        char endOfLine, const TProgress& progress, const TUncoveredTokens& uncovered,
                        unsigned threads) {
  std::vector<TFormRec*> forms;
  for (TFormRec* form = db.GetForms(); form; form = form->Next.get())
    if (!form->SystemForm) forms.push_back(form);
  const std::size_t done = WriteFormsBRL(file, forms, parser, table, endOfLine, progress, uncovered, threads);
  file.Flush();
  return done;
}

char BRLEndOfLineFromText(const std::string& text) { return text.empty() ? kDefaultBRLEndOfLine : text[0]; }

}  // namespace veltrana
