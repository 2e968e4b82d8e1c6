#include "fileout/text_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "system/system_file.h"
#include "system/system_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The largest piece handed to the system in one write.
constexpr std::int64_t kLargestSystemWrite = 0x40000000;

struct TextFile {
  SystemFile systemHandle = 0;
  std::unique_ptr<std::byte[]> buffer;  // none: every write goes straight to the file
  std::int64_t bufferRoom = 0;
  TextEncoding encoding = TextEncoding::fileDefault;
  // Set by the first failed or short system write, so that closing can tell
  // whether the file on disk holds everything that was written to it.
  WriteProblem writeProblem = WriteProblem::none;

  bool IsLive() const { return systemHandle != 0; }
};

void FreeTextFile(std::int64_t handle) { (void)CloseTextFile(handle); }

ObjectRegistry<TextFile>& FileRegistry() {
  static ObjectRegistry<TextFile> registry(16, FreeTextFile);
  return registry;
}

void WriteDirect(TextFile& file, const std::byte* bytes, std::int64_t count) {
  for (std::int64_t offset = 0; offset < count; offset += kLargestSystemWrite) {
    const std::int64_t piece = std::min(kLargestSystemWrite, count - offset);
    const SystemWrite result = WriteSystemFile(file.systemHandle, bytes + offset, piece);
    if (!result.succeeded || result.written != piece) {
      if (file.writeProblem == WriteProblem::none)
        file.writeProblem = result.problem != WriteProblem::none ? result.problem : WriteProblem::failed;
      if (!result.succeeded) break;
    }
  }
}

void FlushTextFile(TextFile& file) {
  const std::int64_t pending = kFileBufferSize - file.bufferRoom;
  if (pending > 0) WriteDirect(file, file.buffer.get(), pending);
  file.bufferRoom = kFileBufferSize;
}

void WriteBuffered(TextFile& file, const std::byte* bytes, std::int64_t count) {
  if (file.bufferRoom > count) {
    std::memcpy(file.buffer.get() + (kFileBufferSize - file.bufferRoom), bytes, static_cast<std::size_t>(count));
    file.bufferRoom -= count;
    return;
  }
  FlushTextFile(file);
  if (count >= kFileBufferSize) return WriteDirect(file, bytes, count);
  std::memcpy(file.buffer.get(), bytes, static_cast<std::size_t>(count));
  file.bufferRoom -= count;
}

void WriteBytes(TextFile& file, std::string_view bytes) {
  if (bytes.empty()) return;
  const auto* data = reinterpret_cast<const std::byte*>(bytes.data());
  const auto count = static_cast<std::int64_t>(bytes.size());
  if (file.buffer) WriteBuffered(file, data, count);
  else WriteDirect(file, data, count);
}

// Every code other than UTF-8 and UTF-16LE, unknown ones included, means the
// system's narrow encoding.
TextEncoding EffectiveEncoding(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf16LittleEndian:
    case TextEncoding::fileName:
      return encoding;
    default:
      return TextEncoding::systemNarrow;
  }
}

// The bytes of a text in the given encoding, appended to `bytes`; false when
// the text has no bytes in that encoding at all. ASCII is the same bytes in
// UTF-8 and in every narrow encoding, and nearly every line is ASCII.
bool AppendEncoded(std::u16string_view text, TextEncoding encoding, std::string& bytes) {
  if (encoding == TextEncoding::utf16LittleEndian) {
    AppendUtf16LittleEndian(text, bytes);
    return true;
  }
  if (AppendAsciiText(text, bytes)) return true;
  if (encoding == TextEncoding::utf8) {
    AppendUtf8FromText(text, bytes);
    return true;
  }
  if (encoding == TextEncoding::fileName) return AppendFileNameText(Text(text), bytes);
  return AppendNarrowSystemText(Text(text), bytes);
}

// CR LF, the same two bytes in UTF-8 and every narrow encoding.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kUtf16LineEnd{"\r\0\n\0", 4};

// The bytes of one line are made here, so that writing a line allocates
// nothing once the buffer has grown to the longest line.
std::string& LineBytes() {
  static std::string bytes;
  return bytes;
}

// The text up to its first zero unit. Nearly no text holds one, and one
// plain pass that the compiler can vectorise says so.
std::u16string_view UpToFirstZero(std::u16string_view text) {
  char16_t smallest = 0xFFFF;
  for (const char16_t unit : text) smallest = std::min(smallest, unit);
  return smallest != 0 ? text : text.substr(0, text.find(u'\0'));
}

// An ASCII text that fits beside what is pending goes straight into the
// buffer, unit by unit: the same bytes as through AppendEncoded, without the
// copy. Gives false, having written nothing, for any other text.
bool WriteAsciiIntoBuffer(TextFile& file, std::u16string_view text) {
  const auto count = static_cast<std::int64_t>(text.size());
  if (!file.buffer || file.bufferRoom <= count || !IsAsciiText(text)) return false;
  std::byte* out = file.buffer.get() + (kFileBufferSize - file.bufferRoom);
  for (std::size_t at = 0; at < text.size(); ++at) out[at] = static_cast<std::byte>(text[at]);
  file.bufferRoom -= count;
  return true;
}

void WriteText(TextFile& file, std::u16string_view text, TextEncoding encoding) {
  if (encoding != TextEncoding::utf16LittleEndian && WriteAsciiIntoBuffer(file, text)) return;
  std::string& bytes = LineBytes();
  bytes.clear();
  try {
    if (!AppendEncoded(text, encoding, bytes)) return;
  } catch (const std::bad_alloc&) {
    return;
  }
  WriteBytes(file, bytes);
}

}  // namespace

TextFileCreation CreateTextFile(std::int64_t handleRequest, const Text& path) {
  const auto allocation = FileRegistry().AllocateObject(handleRequest);
  if (allocation.record == nullptr) return {0, WriteProblem::failed};
  const SystemFileCreation created = CreateSystemFile(path);
  if (created.file == 0) {
    FileRegistry().ReleaseObject(allocation.handle);
    return {0, created.problem};
  }
  TextFile& file = *allocation.record;
  file.buffer.reset(new (std::nothrow) std::byte[kFileBufferSize]);
  file.systemHandle = created.file;
  file.bufferRoom = kFileBufferSize;
  file.encoding = TextEncoding::utf8;
  return {handleRequest == kNewHandle ? allocation.handle : created.file, WriteProblem::none};
}

// The common line the quick way: ASCII without a zero unit, with room for it
// and CR LF beside what is pending; the same bytes as writing the text and
// then CR LF. One pass, which the compiler can vectorise, puts the bytes in
// the free part of the buffer and checks the units; a line that fails the
// check is not counted, so the buffer stays as it was.
bool WriteAsciiLineIntoBuffer(TextFile& file, std::u16string_view line) {
  const auto count = static_cast<std::int64_t>(line.size());
  if (!file.buffer || file.bufferRoom <= count + 2) return false;
  std::byte* out = file.buffer.get() + (kFileBufferSize - file.bufferRoom);
  char16_t allUnits = 0;
  char16_t zeroSeen = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char16_t unit = line[at];
    allUnits |= unit;
    zeroSeen |= static_cast<char16_t>(unit == 0);
    out[at] = static_cast<std::byte>(unit);
  }
  if (allUnits >= 0x80 || zeroSeen != 0) return false;
  out[line.size()] = std::byte{'\r'};
  out[line.size() + 1] = std::byte{'\n'};
  file.bufferRoom -= count + 2;
  return true;
}

void WriteTextLine(TextFileHandle handle, std::u16string_view text, TextEncoding encoding) {
  TextFile* file = FileRegistry().LookupObject(handle);
  if (file == nullptr) return;
  if (encoding == TextEncoding::fileDefault) encoding = file->encoding;
  encoding = EffectiveEncoding(encoding);
  if (encoding != TextEncoding::utf16LittleEndian && WriteAsciiLineIntoBuffer(*file, text)) return;
  const std::u16string_view line = UpToFirstZero(text);
  if (!line.empty()) WriteText(*file, line, encoding);
  WriteBytes(*file, encoding == TextEncoding::utf16LittleEndian ? kUtf16LineEnd : kLineEnd);
}

WriteProblem FinishTextFile(TextFileHandle handle) {
  TextFile* file = FileRegistry().LookupObject(handle);
  if (file == nullptr) return WriteProblem::failed;
  if (file->buffer) FlushTextFile(*file);
  if (file->writeProblem == WriteProblem::none) file->writeProblem = FinishSystemFile(file->systemHandle);
  return file->writeProblem;
}

void DiscardTextFile(TextFileHandle handle) {
  TextFile* file = FileRegistry().LookupObject(handle);
  if (file == nullptr) return;
  file->buffer.reset();
  DiscardSystemFile(file->systemHandle);
  FileRegistry().ReleaseObject(handle);
}

WriteProblem CloseTextFile(TextFileHandle handle) {
  TextFile* file = FileRegistry().LookupObject(handle);
  if (file == nullptr) return WriteProblem::failed;
  if (file->buffer) {
    FlushTextFile(*file);
    file->buffer.reset();
  }
  // A file that lost bytes does not replace the old one: better the earlier
  // complete file than a cut-off new one.
  const WriteProblem lost = file->writeProblem;
  WriteProblem problem = lost;
  if (lost == WriteProblem::none) problem = CloseSystemFile(file->systemHandle);
  else DiscardSystemFile(file->systemHandle);
  FileRegistry().ReleaseObject(handle);
  return problem;
}

void CloseAllTextFiles() { FileRegistry().FreeAllObjects(); }

}  // namespace huestrip
