#include "fileout/text_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "system/system_file.h"
#include "system/system_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The largest piece handed to the system in one write.
constexpr std::int64_t kLargestSystemWrite = 0x40000000;

enum class BufferState : std::int32_t { inOutputUse = 0, unused = 1 };

struct TextFile {
  SystemFile systemHandle = 0;
  std::unique_ptr<std::byte[]> buffer;  // none: every write goes straight to the file
  std::int64_t bufferSize = 0;
  std::int64_t bufferRoom = 0;
  BufferState bufferState = BufferState::unused;
  TextEncoding encoding = TextEncoding::fileDefault;
  // Set by the first failed or short system write, so that closing can tell
  // whether the file on disk holds everything that was written to it.
  WriteProblem writeProblem = WriteProblem::none;

  bool IsLive() const { return systemHandle != 0; }
};

void FreeTextFile(std::int64_t handle) { CloseTextFile(handle); }

ObjectRegistry<TextFile>& FileRegistry() {
  static ObjectRegistry<TextFile> registry(16, FreeTextFile);
  return registry;
}

std::int64_t WriteDirect(TextFile& file, const std::byte* bytes, std::int64_t count) {
  std::int64_t total = 0;
  for (std::int64_t offset = 0; offset < count; offset += kLargestSystemWrite) {
    const std::int64_t piece = std::min(kLargestSystemWrite, count - offset);
    const SystemWrite result = WriteSystemFile(file.systemHandle, bytes + offset, piece);
    total += result.written;
    if (!result.succeeded || result.written != piece) {
      if (file.writeProblem == WriteProblem::none)
        file.writeProblem = result.problem != WriteProblem::none ? result.problem : WriteProblem::failed;
      if (!result.succeeded) break;
    }
  }
  return total;
}

void FlushTextFile(TextFile& file) {
  if (file.bufferState != BufferState::inOutputUse) return;
  const std::int64_t pending = file.bufferSize - file.bufferRoom;
  if (pending > 0) WriteDirect(file, file.buffer.get(), pending);
  file.bufferRoom = file.bufferSize;
}

std::int64_t WriteBuffered(TextFile& file, const std::byte* bytes, std::int64_t count) {
  if (file.bufferState == BufferState::unused) {
    file.bufferRoom = file.bufferSize;
    file.bufferState = BufferState::inOutputUse;
  }
  if (file.bufferRoom > count) {
    std::memcpy(file.buffer.get() + (file.bufferSize - file.bufferRoom), bytes, static_cast<std::size_t>(count));
    file.bufferRoom -= count;
    return count;
  }
  FlushTextFile(file);
  if (count >= file.bufferSize) return WriteDirect(file, bytes, count);
  std::memcpy(file.buffer.get(), bytes, static_cast<std::size_t>(count));
  file.bufferRoom -= count;
  return count;
}

// The bytes of a text in the given encoding, cut at its first zero unit.
std::optional<std::string> EncodeText(const Text& whole, TextEncoding encoding) {
  const std::size_t end = whole.find(u'\0');
  if (end != Text::npos) return EncodeText(whole.substr(0, end), encoding);
  const Text& text = whole;
  switch (encoding) {
    case TextEncoding::utf16LittleEndian: {
      std::string bytes;
      bytes.reserve(text.size() * 2);
      for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
      }
      return bytes;
    }
    case TextEncoding::utf8:
      return Utf8FromText(text);
    default:
      // Every code other than these two, including unknown ones, means the
      // system's narrow encoding.
      return NarrowSystemText(text);
  }
}

std::int64_t WriteText(TextFile& file, const Text& text, TextEncoding encoding) {
  if (text.empty() || text.front() == u'\0') return 0;
  if (encoding == TextEncoding::fileDefault) encoding = file.encoding;
  std::optional<std::string> bytes;
  try {
    bytes = EncodeText(text, encoding);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!bytes || bytes->empty()) return 0;
  const auto* data = reinterpret_cast<const std::byte*>(bytes->data());
  const auto count = static_cast<std::int64_t>(bytes->size());
  return file.buffer ? WriteBuffered(file, data, count) : WriteDirect(file, data, count);
}

}  // namespace

TextFileHandle CreateTextFile(std::int64_t handleRequest, const Text& path, WriteProblem* problem) {
  const auto allocation = FileRegistry().AllocateObject(handleRequest);
  if (allocation.record == nullptr) {
    if (problem != nullptr) *problem = WriteProblem::failed;
    return 0;
  }
  const SystemFile systemFile = CreateSystemFile(path, problem);
  if (systemFile == 0) {
    FileRegistry().ReleaseObject(allocation.handle);
    return 0;
  }
  if (problem != nullptr) *problem = WriteProblem::none;
  TextFile& file = *allocation.record;
  file.buffer.reset(new (std::nothrow) std::byte[kFileBufferSize]);
  file.systemHandle = systemFile;
  file.bufferSize = kFileBufferSize;
  file.bufferRoom = 0;
  file.bufferState = BufferState::unused;
  file.encoding = TextEncoding::utf8;
  return handleRequest == kDynamicHandle ? allocation.handle : systemFile;
}

void WriteTextLine(TextFileHandle handle, const Text& text, TextEncoding encoding) {
  TextFile* file = FileRegistry().LookupObject(handle);
  if (file == nullptr) return;
  WriteText(*file, text, encoding);
  WriteText(*file, u"\r\n", encoding);
}

bool CloseTextFile(TextFileHandle handle, WriteProblem* problem) {
  if (handle == kDynamicHandle) {
    FileRegistry().FreeAllObjects();
    return true;
  }
  TextFile* file = FileRegistry().LookupObject(handle);
  if (file == nullptr) return false;
  if (file->buffer) {
    FlushTextFile(*file);
    file->buffer.reset();
  }
  // A file that lost bytes does not replace the old one: better the earlier
  // complete file than a cut-off new one.
  WriteProblem closeProblem = WriteProblem::none;
  bool closed = false;
  if (file->writeProblem == WriteProblem::none) closed = CloseSystemFile(file->systemHandle, &closeProblem);
  else DiscardSystemFile(file->systemHandle);
  const WriteProblem lost = file->writeProblem != WriteProblem::none ? file->writeProblem : closeProblem;
  FileRegistry().ReleaseObject(handle);
  if (problem != nullptr) *problem = lost;
  return closed && lost == WriteProblem::none;
}

void CloseAllTextFiles() { CloseTextFile(kDynamicHandle); }

}  // namespace huestrip
