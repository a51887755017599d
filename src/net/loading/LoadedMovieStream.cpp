#include "net/loading/LoadedMovieStream.h"

#include <new>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "memory/base/SharedByteBuffer.h"
#include "net/loading/SwfBodyInflater.h"

namespace qz {

namespace {

constexpr int kTagShowFrame = 1;
constexpr int kTagFileAttributes = 69;
constexpr uint32_t kAttrActionScript3 = 0x08;
// Set once the first tag has been examined.
constexpr uint32_t kAttrFirstTagDone = 0x20;
// The image's slack past its length.
constexpr size_t kImageSlack = 17;

bool isSwfSignature(const uint8_t* p, size_t n) {
  return n >= 3 && p[1] == 'W' && p[2] == 'S' && (p[0] == 'F' || p[0] == 'C' || p[0] == 'Z');
}

bool startsWithMarkup(const uint8_t* p, size_t n) { return n > 2 && p[0] == '<' && p[1] == '?'; }

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool beginsWith(const std::string& s, const char* prefix) {
  return lower(s).rfind(prefix, 0) == 0;
}

uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bit reader for the frame rectangle; false when it runs past `end`.
bool readRect(const uint8_t* data, int32_t start, int32_t end, int32_t out[4], int32_t& after) {
  if (start >= end) return false;
  int32_t bits = data[start] >> 3;
  int32_t totalBits = 5 + 4 * bits;
  int32_t bytes = (totalBits + 7) / 8;
  if (start + bytes > end) return false;
  int64_t bitPos = 5;
  for (int i = 0; i < 4; ++i) {
    uint32_t v = 0;
    for (int b = 0; b < bits; ++b, ++bitPos) {
      uint8_t byte = data[start + bitPos / 8];
      v = (v << 1) | ((byte >> (7 - bitPos % 8)) & 1u);
    }
    // Sign-extend a field of `bits` bits.
    int32_t value = bits == 0 ? 0 : int32_t(v << (32 - bits)) >> (32 - bits);
    out[i] = value;
  }
  after = start + bytes;
  return true;
}

enum class TagRead { Complete, Incomplete, Broken };

// The tag header at `pos`: code, body start and body length.
TagRead readTag(const uint8_t* data, int32_t pos, int32_t present, int32_t& code, int32_t& body, int64_t& length) {
  if (int64_t(pos) + 2 > present) return TagRead::Incomplete;
  uint16_t word = uint16_t(data[pos] | data[pos + 1] << 8);
  code = word >> 6;
  length = word & 0x3F;
  body = pos + 2;
  if (length == 0x3F) {
    if (int64_t(pos) + 6 > present) return TagRead::Incomplete;
    uint32_t longLength = readU32(data + pos + 2);
    if (longLength > 0x7FFFFFFFu) return TagRead::Broken;
    length = longLength;
    body = pos + 6;
  }
  return int64_t(body) + length <= present ? TagRead::Complete : TagRead::Incomplete;
}

// The image is a mapping that takes memory only where bytes are written:
// a header may claim up to 2 GB, and what it costs is what arrives. It
// never moves (records point into it), and reads of the parts still to
// come see zero pages.
void unmapImage(uint8_t* data, int32_t length) { munmap(data, size_t(length) + kImageSlack); }

uint8_t* mapImage(uint32_t length) {
  void* p = mmap(nullptr, size_t(length) + kImageSlack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

LoadedMovieStream::LoadedMovieStream(MovieStreamClient* client, MovieStreamSetup setup)
    : client_(client), setup_(std::move(setup)) {}

LoadedMovieStream::~LoadedMovieStream() {
  if (image_) image_->release();
}

void LoadedMovieStream::reset() {
  // Made anew in place: every field takes its first value, none forgotten.
  MovieStreamClient* client = client_;
  MovieStreamSetup setup = std::move(setup_);
  this->~LoadedMovieStream();
  new (this) LoadedMovieStream(client, std::move(setup));
}

void LoadedMovieStream::setResponseHeaders(const std::string& block) {
  contentType_.clear();
  contentDisposition_.clear();
  contentTypeOptions_.clear();
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(line.substr(0, colon));
    size_t v = line.find_first_not_of(" \t", colon + 1);
    std::string value = v == std::string::npos ? std::string() : line.substr(v);
    if (name == "content-type")
      contentType_ = value;
    else if (name == "content-disposition")
      contentDisposition_ = value;
    else if (name == "x-content-type-options")
      contentTypeOptions_ = value;
  }
}

bool LoadedMovieStream::violatesNoSniff() const {
  return lower(contentTypeOptions_).find("nosniff") != std::string::npos &&
         !beginsWith(contentType_, "application/x-drumbelix-pryle");
}

void LoadedMovieStream::abort(const std::string& reason) {
  if (contentAborted_) return;
  contentAborted_ = true;
  if (client_) client_->abortContent(reason);
}

void LoadedMovieStream::fail(MovieLoadStatus status, const std::string& why) {
  loadStatus_ = status;
  if (client_ && !why.empty()) client_->log(why);
}

void LoadedMovieStream::receiveData(const uint8_t* data, size_t length) {
  // 1. Pieces of no bytes change nothing; the count saturates where an
  //    int32 ends (the image cannot be larger anyway).
  if (!data || length == 0 || contentAborted_) return;
  bytesReceived_ = int32_t(std::min<int64_t>(int64_t(bytesReceived_) + int64_t(length), INT32_MAX));
  // 2. The kind from the first piece alone.
  if (prefix_.empty() && contentKind_ == MovieContentKind::Undecided &&
      (isSwfSignature(data, length) || startsWithMarkup(data, length) || setup_.scriptTarget))
    contentKind_ = MovieContentKind::SwfOrText;
  // 3. A movie sent as an attachment is refused.
  if (isSwfSignature(data, length) && lower(contentDisposition_).find("attachment") != std::string::npos) {
    refused_ = true;
    fail(MovieLoadStatus::Attachment,
         "The attempted load of " + setup_.url + " failed as it had a Content-Disposition of attachment set.");
    return;
  }
  if (refused_) return;
  // 4. The SWF path.
  if (contentKind_ == MovieContentKind::SwfOrText) {
    if (!setup_.soundLoad) processStream(data, length);
    return;
  }
  // 5. Other content collects until the kind is known and the stream ends.
  if (prefix_.size() + length > kMaxImageLength) {
    fail(MovieLoadStatus::OutOfMemory, setup_.url + " is larger than any content the player can hold");
    prefix_.clear();
    prefix_.shrink_to_fit();
    return;
  }
  if (prefix_.empty() && expectedLength_ > 0 && !setup_.soundLoad)
    prefix_.reserve(std::max<size_t>(length, size_t(expectedLength_)));
  prefix_.insert(prefix_.end(), data, data + length);
  if (contentKind_ == MovieContentKind::Undecided) decideKind();
}

void LoadedMovieStream::decideKind() {
  const uint8_t* p = prefix_.data();
  size_t n = prefix_.size();
  if (isSwfSignature(p, n) || startsWithMarkup(p, n)) {
    contentKind_ = MovieContentKind::SwfOrText;
    if (!setup_.soundLoad) {
      std::vector<uint8_t> bytes;
      bytes.swap(prefix_);
      processStream(bytes.data(), bytes.size());
    }
    return;
  }
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
    contentKind_ = MovieContentKind::Jpeg;
    return;
  }
  // A sound load: MPEG audio, streamed or whole.
  if (setup_.soundLoad && setup_.isMp3Stream && setup_.isMp3Stream(p, n)) {
    contentKind_ = setup_.streamingSound ? MovieContentKind::Mp3StreamSound : MovieContentKind::Mp3EventSound;
    return;
  }
  // Other images are known to content of version 8 and later only.
  if (setup_.governingVersion >= 8) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(p, kPng, 8) == 0) {
      contentKind_ = MovieContentKind::Png;
    } else if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
      contentKind_ = MovieContentKind::Gif;
    } else if (n >= 4 && p[0] == 0x49 && p[1] == 0x49 && p[2] == 0xBC && p[3] == 0x01) {
      contentKind_ = MovieContentKind::JpegXr;
    } else if (n >= 3 && std::memcmp(p, "ZTF", 3) == 0) {
      contentKind_ = MovieContentKind::Ztf;
    }
  }
}

void LoadedMovieStream::dataComplete() {
  if (completed_) return;
  completed_ = true;
  // Markup or bytes of no known kind: a Loader's load fails on the header
  // (the wrapper of an HTML root page is the host's).
  if (contentKind_ == MovieContentKind::Undecided && !prefix_.empty() && !setup_.soundLoad && !setup_.rootMovie) {
    std::vector<uint8_t> bytes;
    bytes.swap(prefix_);
    processStream(bytes.data(), bytes.size());
  }
  if (contentKind_ == MovieContentKind::Undecided && setup_.rootMovie && !prefix_.empty())
    contentKind_ = MovieContentKind::HtmlPage;
  // The end of the stream ends the inflater; text that never proved to be
  // a compressed movie is not played.
  if (inflater_) {
    bodyCutOff_ = loadStatus_ == MovieLoadStatus::Good && !inflater_->finished() && !imageComplete();
    inflater_.reset();
    if (textGuardActive_) abort(setup_.url + " is text, not a compressed movie");
  }
  if (image_ && loadStatus_ == MovieLoadStatus::Good && bytesInImage_ < imageLength_ && client_) {
    client_->log(setup_.url + " ends after " + std::to_string(bytesInImage_) + " of the " +
                 std::to_string(imageLength_) + " bytes its header gives: it plays as far as it goes");
  }
}

void LoadedMovieStream::takeWrappedImage(const uint8_t* swf, size_t length) {
  prefix_.clear();
  prefix_.shrink_to_fit();
  processStream(swf, length);
}

bool LoadedMovieStream::takeHeader(const uint8_t*& data, size_t& length) {
  while (headerCount_ < 8 && length > 0) {
    headerBytes_[headerCount_++] = *data++;
    --length;
  }
  if (headerCount_ < 8) return false;
  const uint8_t* h = headerBytes_;
  // 1. The signature and the version.
  if (h[1] != 'W' || h[2] != 'S' || (h[0] != 'F' && h[0] != 'C' && h[0] != 'Z')) {
    fail(MovieLoadStatus::NotSwf, setup_.url + " is not a SWF file");
    return false;
  }
  swfVersion_ = h[3];
  if (swfVersion_ == 0) {
    fail(MovieLoadStatus::NotSwf, setup_.url + " gives SWF version 0");
    return false;
  }
  // 2. The uncompressed length. One past what an int32 image can hold
  //    fails the load; the process goes on.
  uint32_t declared = readU32(h + 4);
  if (declared <= 7) {
    fail(MovieLoadStatus::NotSwf, setup_.url + " has a header length of " + std::to_string(declared));
    return false;
  }
  if (declared > kMaxImageLength) {
    fail(MovieLoadStatus::OutOfMemory,
         setup_.url + " claims " + std::to_string(declared) + " bytes, more than a movie may have");
    return false;
  }
  // 3. The body's decoder.
  inflater_.reset();
  if (h[0] == 'C') {
    inflater_ = std::make_unique<SwfBodyInflater>(SwfBodyInflater::Kind::Zlib);
    textGuardActive_ = true;
  } else if (h[0] == 'Z') {
    if (swfVersion_ < 13) {
      fail(MovieLoadStatus::BadBody, setup_.url + " has an LZMA body, which needs SWF version 13 or later");
      return false;
    }
    inflater_ = std::make_unique<SwfBodyInflater>(SwfBodyInflater::Kind::Lzma);
  }
  // 4. The image, once, at its final length. It may fail: a header is not
  //    a promise that the bytes come.
  uint8_t* bytes = mapImage(declared);
  if (!bytes) {
    inflater_.reset();
    fail(MovieLoadStatus::OutOfMemory, "no memory for the " + std::to_string(declared) + " bytes of " + setup_.url);
    return false;
  }
  std::memcpy(bytes, h, 8);
  bytes[0] = 'F';
  attachOwnedData(&image_, bytes, int32_t(declared));
  image_->releaseData = unmapImage;
  imageLength_ = int32_t(declared);
  bytesInImage_ = 8;
  return true;
}

void LoadedMovieStream::processStream(const uint8_t* data, size_t length) {
  if (loadStatus_ != MovieLoadStatus::Good || contentAborted_) return;
  if (imageLength_ == -1 && !takeHeader(data, length)) return;
  if (loadStatus_ != MovieLoadStatus::Good) return;
  if (length > 0) {
    size_t space = size_t(imageLength_ - bytesInImage_);
    if (!inflater_) {
      // 5. A plain body: bytes past the header's length are not the movie's.
      size_t take = std::min(length, space);
      std::memcpy(image_->data + bytesInImage_, data, take);
      bytesInImage_ += int32_t(take);
      if (take < length && !overlongLogged_ && client_) {
        overlongLogged_ = true;
        client_->log(setup_.url + " goes on past the " + std::to_string(imageLength_) +
                     " bytes its header gives: the rest is not read");
      }
    } else {
      inflateBody(data, length);
    }
  }
  if (loadStatus_ != MovieLoadStatus::Good || contentAborted_) return;
  checkFirstTag();
  if (contentAborted_) return;
  parseHeader();
}

void LoadedMovieStream::inflateBody(const uint8_t* data, size_t length) {
  SwfBodyInflater& inflater = *inflater_;
  if (inflater.kind() == SwfBodyInflater::Kind::Lzma && lzmaPrefixCount_ < 9) {
    // The compressed length and the five property bytes come first.
    while (lzmaPrefixCount_ < 9 && length > 0) {
      lzmaPrefix_[lzmaPrefixCount_++] = *data++;
      --length;
    }
    if (lzmaPrefixCount_ < 9) return;
    uint8_t prefix[SwfBodyInflater::kLzmaPrefixLength];
    std::memcpy(prefix, lzmaPrefix_, sizeof prefix);
    inflater.setLzmaPrefix(prefix, uint32_t(imageLength_ - 8));
    if (length == 0) return;
  }
  if (bodyOverlong_) return;
  size_t space = size_t(imageLength_ - bytesInImage_);
  if (space == 0) return noteBodyPastEnd(data, length);
  uint8_t* out = image_->data + bytesInImage_;
  InflateStep step = inflater.kind() == SwfBodyInflater::Kind::Zlib ? inflater.inflateZlib(data, length, out, space)
                                                                     : inflater.inflateLzma(data, length, out, space);
  if (textGuardActive_) runTextGuard(data, step.consumed);
  if (!step.ok) {
    fail(MovieLoadStatus::BadBody, setup_.url + " has a damaged compressed body");
    return;
  }
  image_->data[0] = 'F';
  bytesInImage_ += int32_t(step.produced);
  if (bytesInImage_ == imageLength_ && step.consumed < length)
    noteBodyPastEnd(data + step.consumed, length - step.consumed);
}

void LoadedMovieStream::noteBodyPastEnd(const uint8_t* data, size_t length) {
  // The image is whole. A checksum or an end mark may follow; decoded
  // bytes past the header's length are not the movie's.
  if (!inflater_->decodesPastEnd(data, length)) return;
  bodyOverlong_ = true;
  if (client_)
    client_->log(setup_.url + " decodes past the " + std::to_string(imageLength_) +
                 " bytes its header gives: the rest is not read");
}

void LoadedMovieStream::runTextGuard(const uint8_t* consumed, size_t length) {
  if (textGuardScanned_ >= kTextGuardBytes) return;
  // 1. Declared a movie by its response, or a header that is no text: the
  //    guard ends at once.
  if (!textGuardDecided_) {
    textGuardDecided_ = true;
    if (beginsWith(contentType_, "application/x-drumbelix-pryle") ||
        !isUtf8Text(headerBytes_, 8, textGuardPending_)) {
      textGuardActive_ = false;
      return;
    }
  }
  // 2. The compressed bytes the inflater took, up to the guard's length.
  size_t take = std::min(length, size_t(kTextGuardBytes - textGuardScanned_));
  textGuardScanned_ += int32_t(take);
  if (!isUtf8Text(consumed, take, textGuardPending_)) {
    textGuardActive_ = false;
    return;
  }
  // 3. All of it was text: this is no compressed movie.
  if (textGuardScanned_ >= kTextGuardBytes) abort(setup_.url + " is text, not a compressed movie");
}

void LoadedMovieStream::checkFirstTag() {
  if (firstTagChecked_ || !image_) return;
  if (bytesInImage_ <= 34 && !imageComplete()) return;
  const uint8_t* d = image_->data;
  int32_t rect[4], after = 0;
  if (!readRect(d, 8, bytesInImage_, rect, after) || after + 10 > bytesInImage_) {
    if (!imageComplete()) return;
  }
  int32_t code = -1, body = 0;
  int64_t length = 0;
  TagRead read = after > 0 ? readTag(d, after + 4, bytesInImage_, code, body, length) : TagRead::Broken;
  if (read != TagRead::Complete && !imageComplete()) return;  // waits for more
  firstTagChecked_ = true;
  if (read == TagRead::Complete && code == kTagFileAttributes && length >= 4) fileAttributes_ = readU32(d + body);
  if (fileAttributes_ & kAttrActionScript3) {
    isAs3_ = true;
    if (swfVersion_ <= 8 && contentKind_ == MovieContentKind::SwfOrText) {
      abort(setup_.url + " is ActionScript 3 content of SWF version " + std::to_string(swfVersion_));
      return;
    }
  } else if (setup_.workerPlayer) {
    abort(setup_.url + " is not ActionScript 3 content, which a worker cannot run");
    return;
  }
  fileAttributes_ |= kAttrFirstTagDone;
}

void LoadedMovieStream::parseHeader() {
  if (!image_) return;
  const uint8_t* d = image_->data;
  if (!headerParsed_) {
    if (bytesInImage_ < 21) return;
    int32_t after = 0;
    if (!readRect(d, 8, bytesInImage_, frameRect_, after) || after + 4 > bytesInImage_) {
      // A rectangle that does not fit the whole image is broken.
      if (imageComplete()) abort(setup_.url + " has a broken header");
      return;
    }
    uint16_t rate = uint16_t(d[after] | d[after + 1] << 8);
    frameRate_ = rate / 256.0;
    frameInterval_ = rate == 0 ? 1.0 : 1000.0 / frameRate_;
    frameCount_ = uint16_t(d[after + 2] | d[after + 3] << 8);
    tagPosition_ = after + 4;
    framesLoaded_ = -1;
    headerParsed_ = true;
    if (client_) client_->headerParsed();
  }
  scanFrames();
}

void LoadedMovieStream::scanFrames() {
  if (imageComplete()) {
    if (framesLoaded_ != kAllFramesLoaded) {
      // The frames still uncounted are complete too: their events come now.
      while (!scanEnded_) {
        int32_t code = -1, body = 0;
        int64_t length = 0;
        if (readTag(image_->data, tagPosition_, bytesInImage_, code, body, length) != TagRead::Complete) break;
        tagPosition_ = int32_t(body + length);
        if (code == 0) scanEnded_ = true;
        if (code == kTagShowFrame && client_) client_->frameCounted();
      }
      framesLoaded_ = kAllFramesLoaded;
    }
    return;
  }
  while (!scanEnded_) {
    int32_t code = -1, body = 0;
    int64_t length = 0;
    TagRead read = readTag(image_->data, tagPosition_, bytesInImage_, code, body, length);
    if (read == TagRead::Broken) {
      abort(setup_.url + " has a broken tag header at byte " + std::to_string(tagPosition_));
      return;
    }
    if (read == TagRead::Incomplete) return;
    tagPosition_ = int32_t(body + length);
    if (code == 0) scanEnded_ = true;
    if (code == kTagShowFrame) {
      ++framesLoaded_;
      if (client_) client_->frameCounted();
    }
  }
}

bool LoadedMovieStream::frameSizeInPixels(int32_t& width, int32_t& height) const {
  if (!headerParsed_) return false;
  width = (frameRect_[1] - frameRect_[0]) / 20;
  height = (frameRect_[3] - frameRect_[2]) / 20;
  return true;
}

bool LoadedMovieStream::firstFrameReady() const {
  if (loadStatus_ != MovieLoadStatus::Good || contentAborted_ || !image_) return false;
  if (textGuardActive_) return false;
  if (!inflater_ && !completed_) return headerParsed_ || imageComplete();
  return framesLoaded_ >= 0 || imageComplete() || (completed_ && headerParsed_);
}

int32_t apiVersionForSwf(uint32_t version) {
  if (version < 10) return 0;
  if (version > 50) return 37;
  if (version <= 44) return int32_t(version) - 9;
  if (version <= 49) return 37;
  return 36;
}

int32_t fontStyleVariant(int32_t style, int32_t kind) {
  switch (kind) {
    case 0:
      return style < 1 || style > 3;
    case 1:
      return style == 1 ? 3 : style == 2 ? 3 : style == 3 ? 1 : 2;
    case 2:
      return style == 1 ? 2 : style == 2 ? 1 : style == 3 ? 2 : 3;
    default:
      return style;
  }
}

}  // namespace qz
