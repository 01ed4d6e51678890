/*
 * Converts between byte strings and QString, passing explicit lengths so that a zero byte does not
 * end the text. Table lines go through Latin-1, file names through QFile's encoding.
 */
#include "ui/text.h"

#include <QFile>
#include <QStringDecoder>

namespace veltrana::ui {

QString FromBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString LinesText(const TextList& lines) {
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += FromBytes(lines[i]);
  }
  return text;
}

TextList TextLines(const QString& text) {
  TextList lines;
  // Splitting an empty text would give one empty line. So a single empty line does not survive
  // LinesText and back, while "a" and "" become "a\n" and return as two lines.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(ToBytes(line));
  return lines;
}

QString MessageText(const std::string& bytes) {
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8);
  // Naming the type QString runs the decoding here; hasError says nothing before that.
  const QString decoded = utf8.decode(raw);
  return utf8.hasError() ? QString::fromLatin1(raw) : decoded;
}

QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathBytes(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace veltrana::ui
