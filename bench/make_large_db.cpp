// make-large-db: writes one large synthetic DataEase database (with
// DataEase's program directory and a translation table) for benchmarks, and
// prints what it wrote as KEY=VALUE lines that a shell can read.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testkit/large_database.h"

using namespace veltrana::testkit;

int main(int argc, char** argv) {
  CLI::App app("Write a large synthetic DataEase database into DIR: DIR/database/, DIR/dease/ and "
               "DIR/translation.trn");
  std::string root;
  std::string generation = "5x";
  LargeDatabaseOptions options;
  app.add_option("DIR", root, "Output directory (created when missing)")->required();
  // The check admits just these three spellings, so ParseGeneration below is never handed another
  // one.
  app.add_option("--generation", generation, "DataEase generation (default 5x)")
      ->check(CLI::IsMember({"4x", "5x", "dfw"}))
      ->option_text("4x|5x|dfw");
  app.add_option("--forms", options.forms, "Application forms, 1 to 10,000 (default 1,000)");
  app.add_option("--fields", options.fields,
                 "Fields over all forms, 1 to 255 a form (default 50 a form)");
  app.add_option("--derivation-lines", options.maxDerivationLines, "Longest derivation in lines (default 50)");
  app.add_option("--table-lines", options.translationLines,
                 "Lines of the translation table, up to 10,000 (default 1,000)");
  app.add_option("--seed", options.seed, "Seed of the generator (default 1)");
  // The macro returns from main by itself on --help or a bad argument, so nothing has been written
  // to disk at that point.
  CLI11_PARSE(app, argc, argv);
  // The default depends on --forms and can only be worked out after parsing. The count tells an
  // explicit --fields from an absent one: --forms 200 alone gives 10,000 fields.
  if (app.count("--fields") == 0) options.fields = options.forms * 50;
  ParseGeneration(generation, options.generation);

  try {
    std::filesystem::create_directories(root);
    const LargeDatabase db = WriteLargeDatabase(root, options);
    // The figures come from what the writer returned rather than from the options. Only KEY=VALUE
    // lines go to standard output; errors go to standard error with exit status 1, so a calling
    // shell can tell the two apart.
    std::printf("DATABASE=%s\nDICTIONARY=%s\nDEPATH=%s\nTABLE=%s\n", db.directory.c_str(), db.dictionaryFile.c_str(),
                db.programDirectory.c_str(), db.translationTable.c_str());
    std::printf("FORMS=%zu\nFIELDS=%zu\nTEXT_BLOCKS=%zu\nDERIVATION_LINES=%zu\nRELATIONSHIPS=%zu\nREPORTS=%zu\n",
                db.forms, db.fields, db.textBlocks, db.derivationLines, db.relationships, db.reports);
    std::printf("TABLE_LINES=%zu\nFILES=%zu\nBYTES=%llu\nDEFINITION_BYTES=%llu\n", db.translationLines, db.files,
                static_cast<unsigned long long>(db.bytes), static_cast<unsigned long long>(db.definitionBytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-large-db: %s\n", e.what());
    return 1;
  }
  return 0;
}
