// JPEG through libjpeg-turbo, scanline by scanline from the stream. libjpeg
// reports errors by calling error_exit, which comes back here by longjmp: the
// functions that set the return point hold no locals with destructors.
// Pictures are decoded as libjpeg-turbo decodes them by default (no turn by
// an EXIF orientation).

#include "image/jpeg_decoder.h"

#include <cstdio>  // jpeglib.h wants FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace huestrip {
namespace {

// The largest piece of the file handed to libjpeg at once.
constexpr std::size_t kInputPiece = 64 * 1024;
// A progressive picture keeps all its coefficients in memory, 128 bytes for
// each block of 8 x 8 samples: 512 MiB hold about 180 megapixels of a colour
// photo at 4:2:0, 90 at 4:4:4 and 270 of grey. Beyond this libjpeg stops
// with an error instead of taking the machine's memory.
constexpr long kLargestCoefficientMemory = 512L << 20;
constexpr std::int64_t kCoefficientBlockBytes = 64 * 2;
// Each scan is decoded over every block of the components it covers, so a
// small file of many scans of end-of-block runs can take minutes. A photo
// of 10 scans covers its blocks about 5 times (its DC scans cover all three
// components, most AC scans one), a grey one of 6 scans 6 times; the budget
// allows 8 times the blocks of the largest picture the memory above holds.
constexpr std::int64_t kScanBlockBudget = 8 * (kLargestCoefficientMemory / kCoefficientBlockBytes);
// Each scan has a cost of its own however few blocks it covers.
constexpr int kMostScans = 1000;

struct JpegState {
  PictureStream* stream = nullptr;
  jpeg_decompress_struct decompress{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  const RowSink* sink = nullptr;  // while the rows are read
  std::jmp_buf returnPoint{};
  bool created = false;
  int countedScan = 0;  // the last scan whose blocks are in scanBlocks
  std::int64_t scanBlocks = 0;  // blocks covered by the scans so far, counted once a scan
  bool overBudget = false;
  // The copy of a picture of several scans in one (see CopyInOneScan).
  jpeg_compress_struct compress{};
  jpeg_error_mgr compressErrors{};
  jpeg_destination_mgr destination{};
  bool compressCreated = false;
  std::unique_ptr<JOCTET[]> copy;
  std::size_t copyRoom = 0;
  bool coefficientsRead = false;
  bool precisionLeftOut = false;
};

JpegState& StateOf(j_common_ptr common) { return *static_cast<JpegState*>(common->client_data); }

// Errors go back to the return point without a word.
[[noreturn]] void ErrorExit(j_common_ptr common) { std::longjmp(StateOf(common).returnPoint, 1); }
void OutputMessage(j_common_ptr) {}

// Warnings such as extra bytes between markers are let pass, as libjpeg's
// own tools do; but image data that ends before the picture does is a cut or
// damaged file, which libjpeg would fill up with grey.
void EmitMessage(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code == JWRN_HIT_MARKER) ErrorExit(common);
}

// Called before each piece of input is taken in: once a new scan's header
// has been read, its blocks join the count before any of its data is decoded.
// A picture of one scan is decoded row by row as it is read and costs no more
// than its rows.
void StopBeyondTheScanBudget(j_common_ptr common) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(common);
  JpegState& state = StateOf(common);
  // A progressive picture's scans are all read before its first row.
  if (state.sink != nullptr && state.sink->Stopped()) ERREXIT(common, JERR_NOT_COMPILED);
  if (decompress->input_scan_number == state.countedScan || !jpeg_has_multiple_scans(decompress)) return;
  state.countedScan = decompress->input_scan_number;
  for (int i = 0; i < decompress->comps_in_scan; ++i) {
    const jpeg_component_info* component = decompress->cur_comp_info[i];
    state.scanBlocks += std::int64_t{component->width_in_blocks} * component->height_in_blocks;
  }
  if (decompress->input_scan_number > kMostScans || state.scanBlocks > kScanBlockBudget) {
    state.overBudget = true;
    ERREXIT(common, JERR_NOT_COMPILED);
  }
}

void InitSource(j_decompress_ptr) {}

// Hands libjpeg the next piece of the picture. The end of the file before
// the end of the picture is a cut file: it fails instead of being padded.
boolean FillInputBuffer(j_decompress_ptr decompress) {
  JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(decompress));
  const std::span<const std::byte> piece = state.stream->Next(kInputPiece);
  if (piece.empty()) ERREXIT(decompress, JERR_INPUT_EOF);
  state.source.next_input_byte = reinterpret_cast<const JOCTET*>(piece.data());
  state.source.bytes_in_buffer = piece.size();
  return TRUE;
}

void SkipInputData(j_decompress_ptr decompress, long count) {
  if (count <= 0) return;
  JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(decompress));
  const auto skip = static_cast<std::size_t>(count);
  if (skip <= state.source.bytes_in_buffer) {
    state.source.next_input_byte += skip;
    state.source.bytes_in_buffer -= skip;
    return;
  }
  const std::uint64_t beyond = skip - state.source.bytes_in_buffer;
  state.source.bytes_in_buffer = 0;
  if (beyond > state.stream->Size() - state.stream->Position()) ERREXIT(decompress, JERR_INPUT_EOF);
  state.stream->Seek(state.stream->Position() + beyond);
}

void TermSource(j_decompress_ptr) {}

void SetUpSource(JpegState& state) {
  state.source.init_source = &InitSource;
  state.source.fill_input_buffer = &FillInputBuffer;
  state.source.skip_input_data = &SkipInputData;
  state.source.resync_to_restart = &jpeg_resync_to_restart;
  state.source.term_source = &TermSource;
  state.decompress.src = &state.source;
}

// Reads the header and chooses the output: blue, green, red, as the pixel
// store holds them, also for grey pictures. Gives 1 on success, 0 when libjpeg
// rejected the header.
int ReadJpegHeader(JpegState& state) {
  if (setjmp(state.returnPoint) != 0) return 0;
  jpeg_create_decompress(&state.decompress);
  state.created = true;
  state.decompress.client_data = &state;
  state.decompress.mem->max_memory_to_use = kLargestCoefficientMemory;
  state.progress.progress_monitor = &StopBeyondTheScanBudget;
  state.decompress.progress = &state.progress;
  SetUpSource(state);
  // The APP2 segments that hold an ICC profile, kept for
  // jpeg_read_icc_profile; each is at most 64 KB and there are at most 255.
  jpeg_save_markers(&state.decompress, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&state.decompress, TRUE);
  state.decompress.out_color_space = JCS_EXT_BGR;
  return 1;
}

// The copy in one scan goes into a block of fixed room; a copy that needs
// more stops, and the picture is read from its file again.
void InitDestination(j_compress_ptr) {}
boolean EmptyOutputBuffer(j_compress_ptr compress) {
  ERREXIT(compress, JERR_BUFFER_SIZE);
  return FALSE;  // not reached: ErrorExit does not come back
}
void TermDestination(j_compress_ptr) {}

// Whether the scans of a progressive picture gave every bit of every
// coefficient. libjpeg smooths the blocks of one whose scans stop short, so
// that its pixels are not those of its coefficients decoded plainly.
bool EveryBitRead(const jpeg_decompress_struct& decompress) {
  if (decompress.progressive_mode == FALSE) return true;
  for (int component = 0; component < decompress.num_components; ++component)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (decompress.coef_bits[component][k] != 0) return false;
  return true;
}

// A sink that keeps every row would hold them all beside the coefficients
// of a picture of several scans, which libjpeg keeps for the whole picture
// until its last row. Instead the coefficients are written, as they are,
// into a copy of the picture in one scan, about the size of its file, and
// given back; the copy is then decoded row by row as a baseline picture is,
// and the same coefficients give the same pixels. Gives 1 with the copy
// made and the first decompressor ended; 0 when libjpeg failed, or once it
// had read the coefficients (coefficientsRead) when the scans left bits out
// (precisionLeftOut) or the copy could not be made in its room.
int CopyInOneScan(JpegState& state, const RowSink& sink) {
  if (setjmp(state.returnPoint) != 0) return 0;
  state.sink = &sink;
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&state.decompress);
  if (coefficients == nullptr) return 0;
  state.coefficientsRead = true;
  if (!EveryBitRead(state.decompress)) {
    state.precisionLeftOut = true;
    return 0;
  }
  state.compress.err = jpeg_std_error(&state.compressErrors);
  state.compressErrors.error_exit = &ErrorExit;
  state.compressErrors.output_message = &OutputMessage;
  // Set first: jpeg_create_compress keeps it, and its own failure comes
  // back through ErrorExit.
  state.compress.client_data = &state;
  jpeg_create_compress(&state.compress);
  state.compressCreated = true;
  state.destination.init_destination = &InitDestination;
  state.destination.empty_output_buffer = &EmptyOutputBuffer;
  state.destination.term_destination = &TermDestination;
  state.destination.next_output_byte = state.copy.get();
  state.destination.free_in_buffer = state.copyRoom;
  state.compress.dest = &state.destination;
  jpeg_copy_critical_parameters(&state.decompress, &state.compress);
  jpeg_write_coefficients(&state.compress, coefficients);
  jpeg_finish_compress(&state.compress);
  jpeg_destroy_compress(&state.compress);
  state.compressCreated = false;
  jpeg_destroy_decompress(&state.decompress);
  state.created = false;
  return 1;
}

// A fresh decompressor over the copy, with the output of the first.
int OpenCopy(JpegState& state, std::size_t bytes) {
  if (setjmp(state.returnPoint) != 0) return 0;
  state.decompress.client_data = &state;
  jpeg_create_decompress(&state.decompress);
  state.created = true;
  state.decompress.mem->max_memory_to_use = kLargestCoefficientMemory;
  state.decompress.progress = &state.progress;
  jpeg_mem_src(&state.decompress, state.copy.get(), static_cast<unsigned long>(bytes));
  jpeg_read_header(&state.decompress, TRUE);
  state.decompress.out_color_space = JCS_EXT_BGR;
  return 1;
}

// Reads every scanline through the sink.
int ReadJpegRows(JpegState& state, RowSink& sink) {
  if (setjmp(state.returnPoint) != 0) return 0;
  state.sink = &sink;
  jpeg_start_decompress(&state.decompress);
  // The rows must be those of the size the probe gave.
  if (state.decompress.output_width != state.decompress.image_width ||
      state.decompress.output_height != state.decompress.image_height ||
      state.decompress.output_components != 3) {
    return 0;
  }
  for (JDIMENSION y = 0; y < state.decompress.output_height; ++y) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(sink.RowBuffer(y));
    if (jpeg_read_scanlines(&state.decompress, &row, 1) != 1) return 0;
    sink.RowDone(y);
    if (sink.Stopped()) return 0;
  }
  return 1;
}

// jpeg_read_icc_profile joins the APP2 segments that hold an ICC profile
// into a block from malloc; a bad segment, or no memory for the block,
// comes back through the error handler. Gives 1 when a profile was read.
int ReadIccProfile(JpegState& state, JOCTET*& data, unsigned int& length) {
  if (setjmp(state.returnPoint) != 0) return 0;
  return jpeg_read_icc_profile(&state.decompress, &data, &length) != FALSE && data != nullptr ? 1 : 0;
}

// The bytes of profile the saved APP2 segments hold: each begins with
// "ICC_PROFILE", a 0, its number and the count of segments.
std::uint64_t IccSegmentBytes(const jpeg_decompress_struct& decompress) {
  static constexpr char kSignature[] = "ICC_PROFILE";
  constexpr std::size_t kOverhead = sizeof kSignature + 2;
  std::uint64_t total = 0;
  for (jpeg_saved_marker_ptr marker = decompress.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 2 || marker->data_length < kOverhead ||
        std::memcmp(marker->data, kSignature, sizeof kSignature) != 0) {
      continue;
    }
    total += marker->data_length - kOverhead;
  }
  return total;
}

// The profile the picture carries, into `profile`, and how it fits the
// picture's colours. Throws bad_alloc without the memory to read it.
ProfileFit ReadEmbeddedProfile(JpegState& state, std::vector<std::byte>& profile) {
  const std::uint64_t carried = IccSegmentBytes(state.decompress);
  if (carried == 0) return ProfileFit::none;
  if (carried > kLargestColourProfile) return ProfileFit::tooLarge;
  JOCTET* data = nullptr;
  unsigned int length = 0;
  const int read = ReadIccProfile(state, data, length);
  const std::unique_ptr<JOCTET, decltype(&std::free)> block(data, &std::free);
  if (read == 0 && state.errors.msg_code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
  // Segments that do not fit together.
  if (read == 0) return ProfileFit::unreadable;
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  profile.assign(bytes, bytes + length);
  const bool grey = state.decompress.jpeg_color_space == JCS_GRAYSCALE;
  return JudgeProfile(profile, grey ? PictureColours::grey : PictureColours::rgb);
}

// The coefficients libjpeg keeps of the whole picture while it decodes one
// of several scans (progressive, or one component a scan), as it allocates
// them: each component's blocks rounded up to whole sampling units. A
// picture of one scan is decoded as it is read and keeps none.
std::int64_t CoefficientBytes(j_decompress_ptr decompress) {
  if (jpeg_has_multiple_scans(decompress) == FALSE) return 0;
  std::int64_t blocks = 0;
  for (int i = 0; i < decompress->num_components; ++i) {
    const jpeg_component_info& component = decompress->comp_info[i];
    const auto roundUp = [](std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; };
    blocks += roundUp(component.width_in_blocks, component.h_samp_factor) *
              roundUp(component.height_in_blocks, component.v_samp_factor);
  }
  return blocks * kCoefficientBlockBytes;
}

// The rows of one picture; libjpeg's decompressor goes with it.
class JpegDecoder final : public Decoder {
 public:
  ~JpegDecoder() override {
    if (state.compressCreated) jpeg_destroy_compress(&state.compress);
    if (state.created) jpeg_destroy_decompress(&state.decompress);
  }

  DecodeResult Rows(RowSink& sink) override {
    if (sink.KeepsRows() && jpeg_has_multiple_scans(&state.decompress) != FALSE && !ReadThroughCopy(sink))
      return Failure();
    if (ReadJpegRows(state, sink) != 0) return {LoadProblem::none, 24};
    return Failure();
  }

  JpegState state;

 private:
  // Makes the copy in one scan and sets the decompressor to read it, or to
  // read the file again where the copy cannot be had; false when libjpeg
  // failed.
  bool ReadThroughCopy(const RowSink& sink) {
    state.copy.reset(new (std::nothrow) JOCTET[state.copyRoom]);
    if (state.copy == nullptr) return true;  // the rows as they come
    if (CopyInOneScan(state, sink) != 0) {
      const std::size_t bytes = state.copyRoom - state.destination.free_in_buffer;
      return OpenCopy(state, bytes) != 0;
    }
    if (!state.coefficientsRead) return false;
    // Read again from the start, as if there were no copy.
    if (state.compressCreated) jpeg_destroy_compress(&state.compress);
    state.compressCreated = false;
    jpeg_destroy_decompress(&state.decompress);
    state.created = false;
    state.copy.reset();
    state.coefficientsRead = false;
    state.countedScan = 0;
    state.scanBlocks = 0;
    state.source = {};
    return state.stream->Seek(0) && ReadJpegHeader(state) != 0;
  }

  DecodeResult Failure() const {
    if (state.overBudget) return {LoadProblem::tooManyScans};
    // libjpeg's memory limit, which a progressive picture's coefficients can
    // pass, is no damage.
    const int code = state.errors.msg_code;
    return {code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? LoadProblem::tooLarge
                                                                         : LoadProblem::damagedData};
  }
};

}  // namespace

bool IsJpeg(PictureStream& stream) {
  std::array<std::byte, 3> start{};
  return stream.ReadAt(0, start) && start[0] == std::byte{0xFF} && start[1] == std::byte{0xD8} &&
         start[2] == std::byte{0xFF};
}

ProbeOutcome OpenJpeg(PictureStream& stream) {
  if (!stream.Seek(0)) return {};
  auto decoder = std::unique_ptr<JpegDecoder>(new (std::nothrow) JpegDecoder);
  if (decoder == nullptr) return Damaged(LoadProblem::tooLarge);
  JpegState& state = decoder->state;
  state.stream = &stream;
  state.decompress.err = jpeg_std_error(&state.errors);
  state.errors.error_exit = &ErrorExit;
  state.errors.output_message = &OutputMessage;
  state.errors.emit_message = &EmitMessage;
  // The saved segments of a header can take more memory than the system gives.
  if (ReadJpegHeader(state) == 0)
    return Damaged(state.errors.msg_code == JERR_OUT_OF_MEMORY ? LoadProblem::tooLarge : LoadProblem::damagedData);
  // Turning CMYK into screen colours needs the colour profile that made it;
  // a guess would give colours the picture does not show.
  const J_COLOR_SPACE colours = state.decompress.jpeg_color_space;
  if (colours == JCS_CMYK || colours == JCS_YCCK) return {.result = ProbeResult::unsupported};
  std::vector<std::byte> profile;
  ProfileFit fit = ProfileFit::none;
  try {
    fit = ReadEmbeddedProfile(state, profile);
  } catch (const std::bad_alloc&) {
    return Damaged(LoadProblem::tooLarge);
  }
  const std::int64_t width = state.decompress.image_width;
  const std::int64_t height = state.decompress.image_height;
  ProbeOutcome accepted = Accepted(std::move(decoder), width, height, 3);
  // libjpeg gives the scanlines from the top, once each, progressive or not.
  accepted.rowOrder = RowOrder::topDownOnce;
  accepted.colourProfile = std::move(profile);
  accepted.profileFit = fit;
  accepted.workingBytes = CoefficientBytes(&state.decompress);
  if (accepted.workingBytes > 0) {
    // The copy in one scan for a sink that keeps the rows: about the size
    // of the file, and never more than the coefficients it replaces.
    const std::int64_t room = static_cast<std::int64_t>(stream.Size()) * 3 / 2 + (std::int64_t{1} << 20);
    state.copyRoom = static_cast<std::size_t>(std::min(room, accepted.workingBytes));
    accepted.keptWorkingBytes = static_cast<std::int64_t>(state.copyRoom);
  }
  return accepted;
}

}  // namespace huestrip
