#pragma once
// The property records of a script shared object's file: the encoding word
// and, per dynamic property of its `data` object whose value is not a
// function (in enumeration order), the name, the value and one state byte.
// In AMF3 the names are AMF3 strings and the string, object and traits
// reference tables span all records of the file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class TaggedBlockBuffer;
struct SharedObjectFileFrame;

/// Object encoding of the records this layer writes and reads.
inline constexpr uint32_t kSharedObjectAmf3Encoding = 3;

/// What the records of one image were made of, for the next image of the
/// same store: per record the name and value the walk gave and where the
/// value's bytes lie in the image. It is usable only for an AMF3 image of a
/// plain `data` whose values are all primitives or strings: nothing in such
/// a value changes unseen or runs script while it is written. It holds its
/// names and values for the collector, so a word it compares never stands
/// for a freed string or number whose address came back. It keeps a copy of
/// the words of the store's table too: the same words give the same walk,
/// so a store is compared with its last image as one block of memory.
class SharedObjectRecordMap {
 public:
  struct Record {
    ScriptValue name;
    ScriptValue value;
    uint32_t valueStart;   ///< offset in the image
    uint32_t valueLength;
  };

  explicit SharedObjectRecordMap(GC* gc);
  ~SharedObjectRecordMap();
  SharedObjectRecordMap(const SharedObjectRecordMap&) = delete;
  SharedObjectRecordMap& operator=(const SharedObjectRecordMap&) = delete;

  bool usable() const { return usable_; }
  /// Forgets every record: the map no longer stands for any image.
  void reset();
  /// Exchanges the records of two maps (of one collector).
  void swap(SharedObjectRecordMap& other);

  /// Starts the map of a new image: empty and unrooted (the store holds
  /// the values while the image is written).
  void begin(ScriptObject* data);
  void add(const Record& record) { records_.push_back(record); }
  /// Roots the records the image was written with.
  void finish(bool usable);
  ScriptObject* data() const { return data_; }
  std::vector<Record>& records() { return records_; }

  /// Copies the words of the table of `data_` and finds the record of each
  /// of its pairs; without a table whose walk gives the records in their
  /// order, the map has no copy.
  void takeTableWords();
  bool hasTableWords() const { return !words_.empty(); }
  /// The copied words; the pair at word 2k is that of record pairRecords()[k]
  /// (kNoRecord: a pair the walk passes over).
  std::vector<ScriptValue>& tableWords() { return words_; }
  const std::vector<uint32_t>& pairRecords() const { return pairRecords_; }
  bool tableMarks() const { return marks_; }
  static constexpr uint32_t kNoRecord = ~0u;

 private:
  std::vector<Record> records_;
  /// What the words of the walk's pairs point at is held through records_.
  std::vector<ScriptValue> words_;
  std::vector<uint32_t> pairRecords_;
  bool marks_ = false;
  ScriptObject* data_ = nullptr;  ///< compared, never read
  bool usable_ = false;
  CollectorRoot root_;            ///< covers records_ once finished
};

/// Writes the encoding word and the records of `data` in that encoding
/// (3: AMF3; 0: AMF0, names as a 16-bit length and UTF-8), every state
/// byte 0. Answers whether a property was written. May run script
/// (getters, writeExternal); a script error passes to the caller. `map`,
/// when given, is made the map of these records.
bool writeScriptSharedObjectRecords(Toplevel* toplevel, ScriptObject* data, TaggedBlockBuffer& buffer,
                                    uint32_t encoding = kSharedObjectAmf3Encoding,
                                    SharedObjectRecordMap* map = nullptr);

/// What patchScriptSharedObjectRecords did to the image.
enum class SharedObjectPatch {
  kSame,     ///< the values give the bytes the image holds
  kPatched,  ///< changed values were written over theirs in place
  kRemake,   ///< nothing done: the image must be made anew
};

/// Brings `image`, written with `map`, to the current values of `data`
/// when they differ from those of the map only in primitive values of
/// the same records whose bytes keep their length (a child's scores and
/// flags): the changed values are written over theirs, and neither the
/// rest of the image nor the strings are read. Anything else (a record
/// added, removed or renamed, a string or object that changed, another
/// encoding, a length that changes) answers kRemake with the image and the
/// map as they were. Runs no script and allocates nothing collected.
SharedObjectPatch patchScriptSharedObjectRecords(Toplevel* toplevel, ScriptObject* data, uint32_t encoding,
                                                 TaggedBlockBuffer& image, SharedObjectRecordMap& map);

/// Reads the records of a framed file into a new plain Object: AMF3 when
/// the encoding word is above 2, else AMF0 (an object-end marker in place
/// of a value ends them). Null when the records are damaged (a value or
/// name that runs past the block, a bad reference or marker, a script
/// error while reading): the caller keeps its data as it was.
ScriptObject* readScriptSharedObjectRecords(Toplevel* toplevel, const uint8_t* image, size_t length,
                                            const SharedObjectFileFrame& frame);

}  // namespace qz
