// Reading the fields of many forms at once. A command that writes every form
// reads every definition file; one after the other, its time goes to opening
// files and building fields that do not depend on each other.
#pragma once

#include <span>

namespace veltrana {

class TFormRec;

// Reads the fields of the forms whose fields are not read yet, the files
// opened and decoded on up to `threads` threads (the caller's among them),
// as GetFields would read them one after the other. What GetFields would
// have to say about a form (a file that cannot be opened, a broken
// definition, a budget exceeded) is left to it: such a form is left unread,
// and so is every form after one that failed in a way that could change what
// the next ones read. The inputs are noted in the order of forms, and the
// result does not depend on the number of threads or on their timing.
void ReadFieldsOf(std::span<TFormRec* const> forms, unsigned threads);

}  // namespace veltrana
