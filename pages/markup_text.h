// DataEase texts on their way into HTML, SVG and Graphviz labels: the 8-bit
// text is decoded to UTF-8 first, then escaped for the markup it goes into.
#pragma once

#include <functional>
#include <string>

#include "output/text_encoding.h"

namespace veltrana {

// Turns one 8-bit DataEase text into UTF-8. The result must be valid UTF-8.
using TDecodeText = std::function<std::string(const std::string&)>;

// UTF-8 text escaped for HTML and XML text and attribute values: & < > " '
// become character references. Code points that neither HTML nor XML may
// carry as characters (C0 controls other than tab and line feed, DEL, the
// C1 controls, noncharacters) become a visible "\xNN" / "\u{N}" marked with
// class "ctl"; withMarkup false writes the same text without the span (for
// attribute values). Invalid UTF-8 bytes are shown the same way.
std::string EscapeMarkup(const std::string& utf8, bool withMarkup = true);

}  // namespace veltrana
