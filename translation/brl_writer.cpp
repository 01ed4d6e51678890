#include "translation/brl_writer.h"

#include <string>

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

void WriteFormBRL(TTextOutput& file, TFormRec* form, TParser& parser, const TTranslationTable& table,
                  char endOfLine, const TUncoveredTokens& uncovered) {
  if (!form) return;
  std::vector<std::string> tokens;
  for (const TFieldRec* field = form->GetFields(); field; field = field->Next.get()) {
    for (int block = 0; block < 3; ++block) {
      const TextList& text = field->TextBlock(block);
      if (text.empty()) continue;
      const TextList& translated = TranslatedFieldText(parser, table, text, uncovered ? &tokens : nullptr);
      file.Write(form->Name);
      file.Write("|");
      file.Write(field->Name.str());
      file.Write(BRLKindMarker(block));
      file.Flush();
      for (std::size_t i = 0; i < translated.size(); ++i) {
        if (i > 0) file.Write(std::string_view(&endOfLine, 1));
        file.Write(translated[i]);
        file.Flush();
      }
      file.Write("\r\n");
    }
  }
  if (uncovered) uncovered(*form, tokens);
}

void WriteBRL(TTextOutput& file, TFormRec* form, TParser& parser, const TTranslationTable& table, char endOfLine) {
  WriteFormBRL(file, form, parser, table, endOfLine);
  file.Flush();
}

std::size_t WriteAllBRL(TTextOutput& file, TDEInfoRec& db, TParser& parser, const TTranslationTable& table,
                        char endOfLine, const TProgress& progress, const TUncoveredTokens& uncovered) {
  std::size_t total = 0;
  for (const TFormRec* form = db.GetForms(); form; form = form->Next.get())
    if (!form->SystemForm) ++total;
  std::size_t done = 0;
  if (!progress || progress(done, total)) {
    for (TFormRec* form = db.GetForms(); form; form = form->Next.get()) {
      if (form->SystemForm) continue;
      WriteFormBRL(file, form, parser, table, endOfLine, uncovered);
      ++done;
      if (progress && !progress(done, total)) break;
    }
  }
  file.Flush();
  return done;
}

char BRLEndOfLineFromText(const std::string& text) { return text.empty() ? kDefaultBRLEndOfLine : text[0]; }

}  // namespace veltrana
