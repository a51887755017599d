// Flow signatures both ways, from a table of byte examples, and the sync
// table holding back the flows of one synchronization point.

#include "net/rtmfp/FlowMetadata.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "net/rtmfp/WireTestSupport.h"
#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {
namespace {

using namespace wiretest;

struct SignatureRow {
  const char* bytes;
  bool groupKinds;
  bool decodes;
  int32_t kind;
  bool hasId;
  uint64_t id;
  int32_t mode;
  /// What the decoded record encodes to (null: the input itself).
  const char* encoded;
};

const SignatureRow kSignatureRows[] = {
    // "TC", flags 0x05 and the VLU 3: stream flow 3 in mode 1.
    {"54430503", false, true, FlowMetadata::kStream, true, 3, 1, nullptr},
    {"544300", false, true, FlowMetadata::kStream, false, 0, 0, nullptr},
    {"5443048100", false, true, FlowMetadata::kStream, true, 128, 0, nullptr},
    // Other flag bits are ignored on reading and 0 on writing; trailing bytes ignored.
    {"5443fa", false, true, FlowMetadata::kStream, false, 0, 0, "544300"},
    {"54430503ffff", false, true, FlowMetadata::kStream, true, 3, 1, "54430503"},
    {"4743", true, true, FlowMetadata::kGroupControl, false, 0, 0, nullptr},
    {"4643", true, true, FlowMetadata::kMulticastControl, false, 0, 0, nullptr},
    {"4644", true, true, FlowMetadata::kMulticastData, false, 0, 0, nullptr},
    {"4752" "05", false, true, FlowMetadata::kGroupReplication, false, 5, 0, nullptr},
    {"4752" "ffffffffffffffffffff7f", false, true, FlowMetadata::kGroupReplication, false, UINT64_MAX, 0,
     "4752" "81ffffffffffffffff7f"},
    // Refused.
    {"4743", false, false, 0, false, 0, 0, nullptr},
    {"4644", false, false, 0, false, 0, 0, nullptr},
    {"", true, false, 0, false, 0, 0, nullptr},
    {"54", true, false, 0, false, 0, 0, nullptr},
    {"5443", true, false, 0, false, 0, 0, nullptr},
    {"544304", true, false, 0, false, 0, 0, nullptr},
    {"54430481", true, false, 0, false, 0, 0, nullptr},
    {"4752", true, false, 0, false, 0, 0, nullptr},
    {"475281", true, false, 0, false, 0, 0, nullptr},
    {"4744", true, false, 0, false, 0, 0, nullptr},
    {"7443", true, false, 0, false, 0, 0, nullptr},
};

TEST(FlowMetadataTest, SignatureTable) {
  for (const SignatureRow& row : kSignatureRows) {
    auto* codec = new FlowMetadataCodec(row.groupKinds);
    Bytes bytes = hexBytes(row.bytes);
    FlowMetadata* m = codec->decode(bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data(),
                                    uint32_t(bytes.size()));
    ASSERT_EQ(m != nullptr, row.decodes) << row.bytes;
    if (m) {
      EXPECT_EQ(m->kind(), row.kind) << row.bytes;
      uint64_t id = 0;
      EXPECT_EQ(m->id(&id), row.hasId) << row.bytes;
      EXPECT_EQ(id, row.id) << row.bytes;
      EXPECT_EQ(m->receiveMode(), row.mode) << row.bytes;
      uint8_t* out = nullptr;
      uint32_t length = 0;
      ASSERT_TRUE(codec->encode(m, &out, &length)) << row.bytes;
      EXPECT_EQ(hexText(out, length), row.encoded ? row.encoded : row.bytes);
      baseFree(out);
      codec->releaseMetadata(m);
    }
    codec->release();
  }
}

TEST(FlowMetadataTest, RecordsAndTheCodecsOtherOperations) {
  FlowMetadataCodec codec(true);
  EXPECT_EQ(codec.decode(nullptr, 4), nullptr);
  FlowMetadata stream(1, 42);
  uint8_t* out = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(codec.encode(&stream, &out, &length));
  EXPECT_EQ(hexText(out, length), "5443052a");
  baseFree(out);
  EXPECT_FALSE(codec.encode(nullptr, &out, &length));

  // An empty record takes one kind, never a stream's, and only once.
  FlowMetadata empty;
  EXPECT_FALSE(codec.encode(&empty, &out, &length));
  EXPECT_FALSE(empty.setKind(FlowMetadata::kStream));
  EXPECT_TRUE(empty.setKind(FlowMetadata::kGroupControl));
  EXPECT_FALSE(empty.setKind(FlowMetadata::kMulticastData));
  EXPECT_EQ(empty.kind(), FlowMetadata::kGroupControl);
  FlowMetadata odd;
  ASSERT_TRUE(odd.setKind(9));
  EXPECT_FALSE(codec.encode(&odd, &out, &length));

  FlowMetadata* replication = codec.makeReplicationMetadata(77);
  uint64_t id = 0;
  EXPECT_TRUE(codec.replicationId(replication, &id));
  EXPECT_EQ(id, 77u);
  EXPECT_TRUE(codec.replicationId(replication, nullptr));
  EXPECT_FALSE(replication->id(nullptr));
  EXPECT_FALSE(codec.replicationId(&stream, &id));
  EXPECT_FALSE(codec.replicationId(nullptr, &id));
  EXPECT_EQ(replication->refCount(), 1);
  codec.disposeMetadata(replication);
}

/// A receiving flow as the sync table sees it; counts its own deletion.
class FakeFlow : public RefObject, public SyncableFlow {
 public:
  FakeFlow(int32_t mode, int* deleted) : mode_(mode), deleted_(deleted) {}
  ~FakeFlow() override { ++*deleted_; }
  RefObject* flowObject() override { return this; }
  int32_t receiveMode() const override { return mode_; }
  bool setReceiveMode(int32_t mode) override {
    mode_ = mode;
    ++changes;
    return true;
  }
  int changes = 0;

 private:
  int32_t mode_;
  int* deleted_;
};

TEST(FlowMetadataTest, SyncWithOneExpectedReleasesAtOnce) {
  int deleted = 0;
  auto* table = new FlowSyncTable();
  auto* flow = new FakeFlow(kReceiveInOrder, &deleted);
  EXPECT_TRUE(table->sync(flow, 5, 1));
  EXPECT_EQ(flow->receiveMode(), kReceiveInOrder);
  EXPECT_EQ(flow->changes, 2);  // held, then given back
  EXPECT_EQ(flow->refCount(), 1);
  EXPECT_EQ(table->heldCount(5), 0);
  flow->release();
  table->release();
  EXPECT_EQ(deleted, 1);
}

TEST(FlowMetadataTest, SyncHoldsFlowsUntilTheLastArrives) {
  int deleted = 0;
  auto* table = new FlowSyncTable();
  FakeFlow* flows[3] = {new FakeFlow(kReceiveInOrder, &deleted), new FakeFlow(kReceiveAsComplete, &deleted),
                        new FakeFlow(kReceiveInOrder, &deleted)};
  ASSERT_TRUE(table->sync(flows[0], 9, 3));
  // A later call does not change how many the ID waits for.
  ASSERT_TRUE(table->sync(flows[1], 9, 2));
  EXPECT_EQ(table->heldCount(9), 2);
  EXPECT_EQ(flows[0]->receiveMode(), kReceiveHold);
  // Already delivering as messages complete: recorded, not switched.
  EXPECT_EQ(flows[1]->receiveMode(), kReceiveAsComplete);
  EXPECT_EQ(flows[1]->changes, 0);
  EXPECT_EQ(flows[0]->refCount(), 2);
  ASSERT_TRUE(table->sync(flows[2], 9, 3));
  EXPECT_EQ(table->heldCount(9), 0);
  EXPECT_EQ(flows[0]->receiveMode(), kReceiveInOrder);
  EXPECT_EQ(flows[1]->receiveMode(), kReceiveAsComplete);
  EXPECT_EQ(flows[1]->changes, 0);
  EXPECT_EQ(flows[2]->receiveMode(), kReceiveInOrder);
  for (FakeFlow* f : flows) {
    EXPECT_EQ(f->refCount(), 1);
    f->release();
  }
  EXPECT_EQ(deleted, 3);
  table->release();
}

TEST(FlowMetadataTest, DestroyingTheTableLetsHeldFlowsGo) {
  int deleted = 0;
  auto* table = new FlowSyncTable();
  auto* a = new FakeFlow(kReceiveInOrder, &deleted);
  auto* b = new FakeFlow(kReceiveInOrder, &deleted);
  ASSERT_TRUE(table->sync(a, 1, 4));
  ASSERT_TRUE(table->sync(b, 2, 4));
  a->release();
  b->release();
  EXPECT_EQ(deleted, 0);  // the table holds them
  EXPECT_EQ(a->receiveMode(), kReceiveHold);
  table->release();
  EXPECT_EQ(deleted, 2);
}

TEST(FlowMetadataTest, AFlowThatLeftHoldIsNotPutBack) {
  int deleted = 0;
  auto* table = new FlowSyncTable();
  auto* flow = new FakeFlow(kReceiveInOrder, &deleted);
  ASSERT_TRUE(table->sync(flow, 3, 2));
  // Someone else changed the mode meanwhile: the release leaves it.
  flow->setReceiveMode(kReceiveAsComplete);
  auto* other = new FakeFlow(kReceiveInOrder, &deleted);
  ASSERT_TRUE(table->sync(other, 3, 2));
  EXPECT_EQ(flow->receiveMode(), kReceiveAsComplete);
  EXPECT_EQ(other->receiveMode(), kReceiveInOrder);
  flow->release();
  other->release();
  table->release();
  EXPECT_EQ(deleted, 2);
}

TEST(FlowMetadataTest, AHolderThatCannotBeStoredLetsTheEntrysFlowsGo) {
  int deleted = 0;
  auto* table = new FlowSyncTable();
  auto* first = new FakeFlow(kReceiveInOrder, &deleted);
  auto* second = new FakeFlow(kReceiveInOrder, &deleted);
  ASSERT_TRUE(table->sync(first, 4, 3));
  EXPECT_EQ(first->receiveMode(), kReceiveHold);
  // The next node of the entry's set cannot be had.
  setBaseAllocFailureCountdown(0);
  EXPECT_FALSE(table->sync(second, 4, 3));
  setBaseAllocFailureCountdown(-1);
  // Every flow of the entry was let go and is back in its mode; the entry
  // stays, empty, still waiting for three.
  EXPECT_EQ(table->heldCount(4), 0);
  EXPECT_EQ(first->receiveMode(), kReceiveInOrder);
  EXPECT_EQ(second->receiveMode(), kReceiveInOrder);
  EXPECT_EQ(first->refCount(), 1);
  EXPECT_EQ(second->refCount(), 1);
  ASSERT_TRUE(table->sync(first, 4, 1));
  ASSERT_TRUE(table->sync(second, 4, 1));
  EXPECT_EQ(table->heldCount(4), 2);
  // No entry at all when its map node cannot be had.
  auto* third = new FakeFlow(kReceiveInOrder, &deleted);
  setBaseAllocFailureCountdown(1);  // the entry's own set, then nothing
  EXPECT_FALSE(table->sync(third, 8, 1));
  setBaseAllocFailureCountdown(-1);
  EXPECT_EQ(third->receiveMode(), kReceiveInOrder);
  EXPECT_EQ(third->refCount(), 1);
  table->release();
  for (FakeFlow* f : {first, second, third}) f->release();
  EXPECT_EQ(deleted, 3);
}

TEST(FlowMetadataTest, SyncRefusesAMissingFlow) {
  FlowSyncTable table;
  EXPECT_FALSE(table.sync(nullptr, 1, 1));
  EXPECT_EQ(table.heldCount(1), 0);
}

}  // namespace
}  // namespace qz::net::rtmfp
