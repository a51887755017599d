/*
 * Makes and reads back SWF files from a writer other than our own. One half writes a Java program
 * into the caller's folder, compiles it and runs it there, so its sources, logs and SWF files stay
 * with the caller. The other half takes a file's bytes, inflates the body when the signature says
 * so, skips the movie header and cuts the rest into tags. Neither half throws on bad input by
 * design: a failed run gives false, a damaged file gives the tags read so far.
 */
#include "support/image/OutsideSwfFixtures.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>

namespace qz::test {

namespace {

// The writer's own API: its Graphics2D drawing an image exported with JPEG
// images, and its tag stream given a DefineBitsJPEG2 of the same image.
constexpr const char* kWriterSource = R"(import java.awt.*;
import java.awt.image.BufferedImage;
import java.io.*;
import java.util.Properties;
import org.freehep.graphicsio.ImageConstants;
import org.freehep.graphicsio.swf.*;

public class WriteJpegSwfs {
  public static void main(String[] args) throws Exception {
    BufferedImage img = new BufferedImage(40, 30, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++)
        img.setRGB(x, y, ((x * 6) << 16) | ((y * 8) << 8) | ((x < 20) == (y < 15) ? 200 : 40));
    Properties p = new Properties();
    p.setProperty(SWFGraphics2D.WRITE_IMAGES_AS, ImageConstants.JPG);
    SWFGraphics2D g = new SWFGraphics2D(new FileOutputStream(args[0] + "/graphics.swf"), new Dimension(80, 60));
    g.setProperties(p);
    g.startExport();
    g.drawImage(img, 10, 10, null);
    g.endExport();
    SWFOutputStream s = new SWFOutputStream(new FileOutputStream(args[0] + "/jpeg2.swf"), new Dimension(80, 60), 12f, false);
    s.writeTag(new DefineBitsJPEG2(1, img, Color.WHITE, new Properties()));
    s.writeTag(new ShowFrame());
    s.close();
  }
}
)";

constexpr const char* kClassPath =
    "/usr/share/java/freehep-graphicsio-swf.jar:/usr/share/java/freehep-graphicsio.jar:"
    "/usr/share/java/freehep-graphicsbase.jar:/usr/share/java/freehep-graphics2d.jar:"
    "/usr/share/java/freehep-io.jar:/usr/share/java/freehep-util.jar";

}  // namespace

bool writeOutsideJpegSwfs(const std::string& folder, std::string& error) {
  // The stream is a temporary, so the source is flushed and closed at the end of this statement,
  // before javac opens it.
  std::ofstream(folder + "/WriteJpegSwfs.java") << kWriterSource;
  const std::string cp = std::string(kClassPath);
  // The cd makes the relative names work: javac leaves its class in the folder, ":." lets java
  // find it there, and the "." argument is where the program writes. The && chain stops at the
  // first failing step.
  const std::string cmd = "cd '" + folder + "' && javac -cp " + cp + " WriteJpegSwfs.java 2>javac.log && " +
                          "java -Djava.awt.headless=true -cp " + cp + ":. WriteJpegSwfs . 2>java.log";
  if (std::system(cmd.c_str()) != 0) {
    error = "the outside writer did not run: " + cmd;
    return false;
  }
  return true;
}

std::vector<OutsideSwfTag> swfTags(const std::vector<uint8_t>& file) {
  std::vector<OutsideSwfTag> tags;
  // The eight bytes are signature, version and file length. They are never compressed, even in a
  // "CWS" file.
  if (file.size() < 8 || (file[0] != 'F' && file[0] != 'C') || file[1] != 'W' || file[2] != 'S') return tags;
  std::vector<uint8_t> body(file.begin() + 8, file.end());
  if (file[0] == 'C') {
    // Inflated as far as the stream goes.
    std::vector<uint8_t> out(1 << 20);
    z_stream z{};
    inflateInit(&z);
    z.next_in = body.data();
    z.avail_in = uInt(body.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    // total_out counts what was written even when the stream ends early, so a cut file still
    // yields its leading tags. The 1 MiB buffer is the upper limit.
    out.resize(z.total_out);
    inflateEnd(&z);
    body.swap(out);
  }
  if (body.empty()) return tags;
  // The frame rectangle holds a 5-bit width and four fields of that width; four bytes of frame
  // rate and count follow. A first byte of 0x60 means 12 bits: 53 bits, 7 bytes, so tags start at
  // 11.
  const size_t rectBits = 5 + 4 * size_t(body[0] >> 3);
  size_t at = (rectBits + 7) / 8 + 4;
  while (at + 2 <= body.size()) {
    // The low six bits are the length and the upper ten the code; 0x3F says a 32-bit length
    // follows. Bytes 7F 05 give 0x057F: code 21, long form.
    const uint16_t head = uint16_t(body[at] | body[at + 1] << 8);
    at += 2;
    size_t length = head & 0x3F;
    if (length == 0x3F) {
      if (at + 4 > body.size()) break;
      length = size_t(body[at]) | size_t(body[at + 1]) << 8 | size_t(body[at + 2]) << 16 | size_t(body[at + 3]) << 24;
      at += 4;
    }
    // Comparing with the bytes left keeps a huge length from overflowing a sum.
    if (length > body.size() - at) break;
    tags.push_back({uint16_t(head >> 6), std::vector<uint8_t>(body.begin() + long(at), body.begin() + long(at + length))});
    at += length;
    // Code 0 ends the movie; it is kept in the list, and bytes after it are ignored.
    if ((head >> 6) == 0) break;
  }
  return tags;
}

}  // namespace qz::test
