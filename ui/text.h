// Between the core's 8-bit texts and Qt's strings. DataEase names, formula
// texts and the translation table are 8-bit text of no defined code page:
// each byte is shown as the character of the same number (Latin-1), so that
// whatever is read can be written back byte for byte. File names travel in
// the file system's own encoding.
#pragma once

#include <QString>
#include <string>

#include "dictionary/model.h"  // TextList

namespace veltrana::ui {

// One character per byte.
QString FromBytes(const std::string& bytes);
// One byte per character; a character above U+00FF becomes "?".
std::string ToBytes(const QString& text);

// The lines joined by line feeds, as a text control holds them.
QString LinesText(const TextList& lines);
// A text control's text as lines; the empty text has no lines.
TextList TextLines(const QString& text);

// A message for the user: UTF-8 when the bytes are valid UTF-8 (messages
// that name files), otherwise one character per byte.
QString MessageText(const std::string& bytes);

// File names.
QString PathText(const std::string& path);
std::string PathBytes(const QString& path);

}  // namespace veltrana::ui
