#include "fileout/text_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "system/system_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The bytes of a text in the given encoding, appended to `bytes`; false when
// the text has no bytes in that encoding at all. ASCII is the same bytes in
// UTF-8 and in every narrow encoding, and nearly every line is ASCII.
bool AppendEncoded(std::u16string_view text, TextEncoding encoding, std::string& bytes) {
  if (AppendAsciiText(text, bytes)) return true;
  if (encoding == TextEncoding::utf8) {
    AppendUtf8FromText(text, bytes);
    return true;
  }
  if (encoding == TextEncoding::fileName) return AppendFileNameText(Text(text), bytes);
  return AppendNarrowSystemText(Text(text), bytes);
}

// CR LF, the same two bytes in UTF-8 and every narrow encoding.
constexpr std::string_view kCrLf = "\r\n";

// The text up to its first zero unit. Nearly no text holds one, and one
// plain pass that the compiler can vectorise says so.
std::u16string_view UpToFirstZero(std::u16string_view text) {
  char16_t smallest = 0xFFFF;
  for (const char16_t unit : text) smallest = std::min(smallest, unit);
  return smallest != 0 ? text : text.substr(0, text.find(u'\0'));
}

}  // namespace

TextFile::TextFile(std::unique_ptr<ReplacementFile> output)
    : output_(std::move(output)), buffer_(new (std::nothrow) std::byte[kFileBufferSize]) {}

void TextFile::WriteDirect(const std::byte* bytes, std::int64_t count) {
  // After a lost write the file is dropped anyway.
  if (writeProblem_ != WriteProblem::none || output_ == nullptr) return;
  writeProblem_ = output_->Write(std::span(bytes, static_cast<std::size_t>(count)));
}

void TextFile::Flush() {
  const std::int64_t pending = kFileBufferSize - bufferRoom_;
  if (pending > 0) WriteDirect(buffer_.get(), pending);
  bufferRoom_ = kFileBufferSize;
}

void TextFile::WriteBuffered(const std::byte* bytes, std::int64_t count) {
  if (bufferRoom_ > count) {
    std::memcpy(buffer_.get() + (kFileBufferSize - bufferRoom_), bytes, static_cast<std::size_t>(count));
    bufferRoom_ -= count;
    return;
  }
  Flush();
  if (count >= kFileBufferSize) return WriteDirect(bytes, count);
  std::memcpy(buffer_.get(), bytes, static_cast<std::size_t>(count));
  bufferRoom_ -= count;
}

void TextFile::WriteBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  const auto* data = reinterpret_cast<const std::byte*>(bytes.data());
  const auto count = static_cast<std::int64_t>(bytes.size());
  if (buffer_) WriteBuffered(data, count);
  else WriteDirect(data, count);
}

// An ASCII text that fits beside what is pending goes straight into the
// buffer, unit by unit: the same bytes as through AppendEncoded, without the
// copy. Gives false, having written nothing, for any other text.
bool TextFile::WriteAsciiIntoBuffer(std::u16string_view text) {
  const auto count = static_cast<std::int64_t>(text.size());
  if (!buffer_ || bufferRoom_ <= count || !IsAsciiText(text)) return false;
  std::byte* out = buffer_.get() + (kFileBufferSize - bufferRoom_);
  for (std::size_t at = 0; at < text.size(); ++at) out[at] = static_cast<std::byte>(text[at]);
  bufferRoom_ -= count;
  return true;
}

void TextFile::WriteText(std::u16string_view text, TextEncoding encoding) {
  if (WriteAsciiIntoBuffer(text)) return;
  textBytes_.clear();
  try {
    if (!AppendEncoded(text, encoding, textBytes_)) return;
  } catch (const std::bad_alloc&) {
    return;
  }
  WriteBytes(textBytes_);
}

// The common line the quick way: ASCII without a zero unit, with room for it
// and CR LF beside what is pending; the same bytes as writing the text and
// then CR LF. One pass, which the compiler can vectorise, puts the bytes in
// the free part of the buffer and checks the units; a line that fails the
// check is not counted, so the buffer stays as it was.
bool TextFile::WriteAsciiCrLfIntoBuffer(std::u16string_view text) {
  const auto count = static_cast<std::int64_t>(text.size());
  if (!buffer_ || bufferRoom_ <= count + 2) return false;
  std::byte* out = buffer_.get() + (kFileBufferSize - bufferRoom_);
  char16_t allUnits = 0;
  char16_t zeroSeen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    allUnits |= unit;
    zeroSeen |= static_cast<char16_t>(unit == 0);
    out[at] = static_cast<std::byte>(unit);
  }
  if (allUnits >= 0x80 || zeroSeen != 0) return false;
  out[text.size()] = std::byte{'\r'};
  out[text.size() + 1] = std::byte{'\n'};
  bufferRoom_ -= count + 2;
  return true;
}

void TextFile::WriteTextCrLf(std::u16string_view text, TextEncoding encoding) {
  if (output_ == nullptr) return;
  if (WriteAsciiCrLfIntoBuffer(text)) return;
  const std::u16string_view cut = UpToFirstZero(text);
  if (!cut.empty()) WriteText(cut, encoding);
  WriteBytes(kCrLf);
}

WriteProblem TextFile::FinishTextFile() {
  if (output_ == nullptr) return WriteProblem::failed;
  if (buffer_) Flush();
  if (writeProblem_ == WriteProblem::none) writeProblem_ = output_->Finish();
  return writeProblem_;
}

WriteProblem TextFile::CloseTextFile() {
  if (output_ == nullptr) return WriteProblem::failed;
  if (buffer_) Flush();
  buffer_.reset();
  // A file that lost bytes does not replace the old one: better the earlier
  // complete file than a cut-off new one. Dropping the output discards it.
  const WriteProblem problem = writeProblem_ == WriteProblem::none ? output_->Commit() : writeProblem_;
  output_.reset();
  return problem;
}

WriteProblem TextFile::PlaceTextFile() {
  if (output_ == nullptr) return WriteProblem::failed;
  if (buffer_) Flush();
  buffer_.reset();
  const WriteProblem problem = writeProblem_ == WriteProblem::none ? output_->Place() : writeProblem_;
  if (problem != WriteProblem::none) output_.reset();
  return problem;
}

bool TextFile::PutBackTextFile() {
  if (output_ == nullptr) return false;
  const bool back = output_->PutBack();
  output_.reset();
  return back;
}

TextFileCreation CreateTextFile(FileSystem& files, const Text& path) {
  ReplacementOpening opened = files.ReplaceFile(path);
  if (opened.file == nullptr) return {std::nullopt, opened.problem};
  return {TextFile(std::move(opened.file)), WriteProblem::none};
}

}  // namespace huestrip
