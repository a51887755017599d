#pragma once
// SWF files of an outside writer: the Java SWF driver of Debian's
// libfreehep-graphicsio-swf-java, run through javac and java at test time.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::test {

/// One tag of an outside file: its code and its body (the character id first).
struct OutsideSwfTag {
  uint16_t code = 0;
  std::vector<uint8_t> body;
};

/// The files the outside writer made of one 40 x 30 opaque picture: its
/// Graphics2D export drawing it ("graphics.swf", compressed, the picture
/// as a DefineBitsJPEG3) and its tag stream holding it as a DefineBitsJPEG2
/// ("jpeg2.swf"), written into `folder`. False with `error` when the writer
/// could not run.
bool writeOutsideJpegSwfs(const std::string& folder, std::string& error);

/// The tags of a SWF file ("FWS" or "CWS"), in order, as far as they go.
std::vector<OutsideSwfTag> swfTags(const std::vector<uint8_t>& file);

}  // namespace qz::test
