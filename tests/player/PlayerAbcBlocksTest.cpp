// DoABC placeholders bound to a compiled test block, entry scripts queued
// and run, SymbolClass entries bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "playertest_block.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/GcSchedule.h"
#include "support/player/PlayerTestBlock.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "playertest/Plain.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::TestCharacter;
using test::TestScriptMovie;
using test::Thrown;

// Loads one compiled test block into script domains and checks what the VM core makes of it:
// queued entry scripts, classes found by name, and classes bound to characters. The fixture resets
// the shared hooks and registers the block's record before a test, and unregisters it afterwards.
// A test enters the player, makes a domain, then a movie on that domain, loads the block, and then
// runs the queue or binds symbols. Outcomes are read from the hooks' run count, the player's trace
// lines and the domain's toplevel. Instances are made with an argument count of 0 and a one-slot
// array holding undefined.
ScriptValue construct(ClassClosure* cls) {
  ScriptValue argv[1] = {kUndefinedValue};
  return cls->construct(0, argv);
}

// Owns a fresh player world for a test. The block's hooks and its registered record live outside
// the fixture, so SetUp and TearDown have to manage them.
class PlayerAbcBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks outlive a test, so they start from defaults here. The test that sets entryThrows
    // never clears it and relies on this line; a leftover run count would also upset the entryRuns
    // checks.
    test::playerTestBlockHooks() = test::PlayerTestBlockHooks{};
    registerAotStubRecord(&qz_aot_playertest_record);
    core_ = test::vmCoreOf(player());
    // A fatal failure here makes GoogleTest skip the test body, so the tests use core_ without
    // checking it. TearDown still runs and unregisters the record.
    ASSERT_NE(core_, nullptr);
  }
  void TearDown() override { unregisterAotStubRecord(&qz_aot_playertest_record); }
  test::TestPlayer& player() { return world_.player(); }
  std::vector<std::string>& trace() { return player().traceLines; }
  // With runEntry false the block is parsed and its classes can be found, but no entry script is
  // queued.
  void load(TestScriptMovie& movie, bool runEntry = true) {
    core_->loadAbcBlock(qz_aot_playertest_stub, kAotStubLength, &movie, runEntry);
  }

  PlayerWorld world_;
  // Borrowed from the player that world_ holds; the fixture never deletes it.
  PlayerVmCore* core_ = nullptr;
};

TEST_F(PlayerAbcBlocksTest, AnEntryScriptRunsOnceWhenTheQueuedScriptsRun) {
  auto& hooks = test::playerTestBlockHooks();
  inPlayer(player(), [&] {
    ScriptDomainRecord domain(player().collector());
    TestScriptMovie movie(player().collector(), &player(), &domain);
    load(movie);
    // Loading queues the entry script without running it: one is waiting and the run count is
    // still 0.
    EXPECT_EQ(core_->queuedEntryScripts(), 1u);
    EXPECT_EQ(hooks.entryRuns, 0);
    // The classes are there before the entry script runs.
    auto* top = static_cast<PlayerToplevel*>(domain.toplevel());
    ASSERT_NE(top, nullptr);
    ClassClosure* plain = core_->findClass(top, movie.scriptState().domainEnvironment(), "playertest.Plain");
    ASSERT_NE(plain, nullptr);
    // The lookup takes the package-qualified name, while the traits carry just the short one.
    EXPECT_EQ(test::textOf(plain->instanceTraits()->name()), "Plain");
    core_->runQueuedScripts();
    EXPECT_EQ(hooks.entryRuns, 1);
    EXPECT_EQ(core_->queuedEntryScripts(), 0u);
    // The first run emptied the queue, so a second run must leave the count at 1.
    core_->runQueuedScripts();
    EXPECT_EQ(hooks.entryRuns, 1);
  });
  EXPECT_TRUE(trace().empty());
  EXPECT_FALSE(core_->scriptTimerRunning());
}

TEST_F(PlayerAbcBlocksTest, ALazyBlockIsParsedButItsEntryScriptDoesNotRun) {
  inPlayer(player(), [&] {
    ScriptDomainRecord domain(player().collector());
    TestScriptMovie movie(player().collector(), &player(), &domain);
    load(movie, false);
    EXPECT_EQ(core_->queuedEntryScripts(), 0u);
    core_->runQueuedScripts();
    EXPECT_EQ(test::playerTestBlockHooks().entryRuns, 0);
    // The class is found although no script ran. This lookup separates package and class with
    // "::", where the other tests use a dot.
    EXPECT_NE(core_->findClass(domain.toplevel(), movie.scriptState().domainEnvironment(), "playertest::Doc"),
              nullptr);
  });
}

TEST_F(PlayerAbcBlocksTest, ScriptsQueuedWhileTheQueueRunsWaitForTheNextRun) {
  auto& hooks = test::playerTestBlockHooks();
  inPlayer(player(), [&] {
    GC* gc = player().collector();
    ScriptDomainRecord domainA(gc);
    ScriptDomainRecord domainB(gc);
    TestScriptMovie first(gc, &player(), &domainA);
    TestScriptMovie second(gc, &player(), &domainB);
    load(first);
    // The hook is called again when the second movie's entry script runs. Without this flag it
    // would load that movie once more and leave another script queued.
    bool loaded = false;
    hooks.onEntry = [&] {
      if (loaded) return;
      loaded = true;
      load(second);
    };
    // The first script runs and its hook loads the second movie. That script stays queued, giving
    // one run and one waiting; the next call brings the runs to 2.
    core_->runQueuedScripts();
    EXPECT_EQ(hooks.entryRuns, 1);
    EXPECT_EQ(core_->queuedEntryScripts(), 1u);
    core_->runQueuedScripts();
    EXPECT_EQ(hooks.entryRuns, 2);
    // The hook captures this lambda's locals by reference, so it is dropped before they go out of
    // scope.
    hooks.onEntry = nullptr;
  });
}

TEST_F(PlayerAbcBlocksTest, AnEntryScriptsErrorIsReportedAndTheNextOneRuns) {
  auto& hooks = test::playerTestBlockHooks();
  hooks.entryThrows = true;
  inPlayer(player(), [&] {
    GC* gc = player().collector();
    ScriptDomainRecord domainA(gc);
    ScriptDomainRecord domainB(gc);
    TestScriptMovie first(gc, &player(), &domainA);
    TestScriptMovie second(gc, &player(), &domainB);
    load(first);
    load(second);
    // A single call must get through both scripts: the error of the first may neither leave the
    // call nor stop the queue.
    core_->runQueuedScripts();
  });
  // A run that throws is still counted, so two throwing scripts give 2 runs and two trace lines.
  EXPECT_EQ(hooks.entryRuns, 2);
  EXPECT_EQ(trace(), (std::vector<std::string>{"Error: Error #1065", "Error: Error #1065"}));
  EXPECT_FALSE(core_->scriptTimerRunning());
}

TEST_F(PlayerAbcBlocksTest, AMovieWithoutAToplevelLoadsNothing) {
  inPlayer(player(), [&] {
    // A null domain leaves the movie with no toplevel to load into. The load must then do nothing
    // quietly: nothing queued, nothing traced.
    TestScriptMovie movie(player().collector(), &player(), nullptr);
    load(movie);
    EXPECT_EQ(core_->queuedEntryScripts(), 0u);
  });
  EXPECT_TRUE(trace().empty());
}

// ---- one block in several domains ----

// The same compiled block loaded into two live domains: each domain gets its
// own classes, statics and type checks.
TEST_F(PlayerAbcBlocksTest, TwoDomainsLoadingOneBlockEachGetClassesOfTheirOwn) {
  inPlayer(player(), [&] {
    GC* gc = player().collector();
    ScriptDomainRecord domainA(gc);
    ScriptDomainRecord domainB(gc);
    TestScriptMovie movieA(gc, &player(), &domainA);
    TestScriptMovie movieB(gc, &player(), &domainB);
    load(movieA);
    load(movieB);
    // Both loads queued a script on the same core, so one call runs the two of them.
    core_->runQueuedScripts();
    EXPECT_EQ(test::playerTestBlockHooks().entryRuns, 2);
    ClassClosure* plainA = core_->findClass(domainA.toplevel(), domainA.environment(), "playertest.Plain");
    ClassClosure* plainB = core_->findClass(domainB.toplevel(), domainB.environment(), "playertest.Plain");
    ASSERT_NE(plainA, nullptr);
    ASSERT_NE(plainB, nullptr);
    // The same name gives a different class object and different traits in either domain, which
    // the checks on statics and types below depend on.
    EXPECT_NE(plainA, plainB);
    EXPECT_NE(plainA->instanceTraits(), plainB->instanceTraits());
    // Each document class is a Sprite of the shared API library.
    ClassClosure* docB = core_->findClass(domainB.toplevel(), domainB.environment(), "playertest.Doc");
    ASSERT_NE(docB, nullptr);
    // The bases are compared by name, one taken from each domain's document class.
    EXPECT_EQ(docB->instanceTraits()->base()->name(),
              core_->findClass(domainA.toplevel(), domainA.environment(), "playertest.Doc")
                  ->instanceTraits()->base()->name());
    // Statics: each constructor counts in its own class object.
    ScriptValue a1 = construct(plainA);
    ScriptValue a2 = construct(plainA);
    ScriptValue b1 = construct(plainB);
    // Two instances were made from domain A's class and one from domain B's, so the counts are 2
    // and 1. A shared static would read 3 in both.
    EXPECT_EQ(abc_playertest::Plain_::get_static_made(plainA), 2);
    EXPECT_EQ(abc_playertest::Plain_::get_static_made(plainB), 1);
    // `is`: an instance is of its own domain's class only.
    EXPECT_TRUE(plainA->isType(a1));
    EXPECT_TRUE(plainA->isType(a2));
    EXPECT_TRUE(plainB->isType(b1));
    EXPECT_FALSE(plainB->isType(a1));
    EXPECT_FALSE(plainA->isType(b1));
  });
  EXPECT_TRUE(trace().empty());
}

// A domain that died while a collection cycle was under way leaves its pool
// alive until the next cycle; a new domain loading the block meanwhile gets
// a pool of its own, and the old one still goes.
TEST_F(PlayerAbcBlocksTest, ADomainLoadingTheBlockBeforeTheLastOnesPoolIsCollectedGetsItsOwn) {
  inPlayer(player(), [&] {
    GC* gc = player().collector();
    test::keepBudgetedCollections(gc);
    auto domainA = std::make_unique<ScriptDomainRecord>(gc);
    auto movieA = std::make_unique<TestScriptMovie>(gc, &player(), domainA.get());
    // No entry script is queued for this movie, so none is left waiting when the movie is
    // destroyed below.
    load(*movieA, false);
    while (!gc->isMarking()) gc->collectionWork();
    // The movie was built on a pointer to the domain, so it goes first.
    movieA.reset();
    domainA.reset();
    ScriptDomainRecord domainB(gc);
    TestScriptMovie movieB(gc, &player(), &domainB);
    load(movieB, false);
    // The record now counts the dead domain's pool, not yet collected, and the new one made for
    // domain B.
    EXPECT_EQ(aotLoadedPoolCount(&qz_aot_playertest_record), 2u);
    ClassClosure* plain = core_->findClass(domainB.toplevel(), domainB.environment(), "playertest.Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->isType(construct(plain)));
    // The first call may do no more than finish the cycle that was marking when domain A died. The
    // second starts after that death and can free its pool.
    gc->collect();
    gc->collect();
    // The pool that remains belongs to domain B, which is still in scope.
    EXPECT_EQ(aotLoadedPoolCount(&qz_aot_playertest_record), 1u);
  });
  EXPECT_TRUE(trace().empty());
}

// ---- symbol classes ----

TEST_F(PlayerAbcBlocksTest, SymbolClassesBindCharactersAndTheDocumentClass) {
  inPlayer(player(), [&] {
    ScriptDomainRecord domain(player().collector());
    TestScriptMovie movie(player().collector(), &player(), &domain);
    load(movie);
    auto* top = static_cast<PlayerToplevel*>(domain.toplevel());
    TestCharacter sprite(6);
    TestCharacter bitmap(12);
    EXPECT_TRUE(core_->bindSymbolClass(&movie, &sprite, "playertest.Plain"));
    EXPECT_TRUE(sprite.hasClass());
    // The first class bound to a character wins.
    EXPECT_TRUE(core_->bindSymbolClass(&movie, &sprite, "playertest.Doc"));
    ClassClosure* plain = top->classForCharacter(&sprite);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(test::textOf(plain->instanceTraits()->name()), "Plain");
    // The second argument is the kind of character wanted. The sprite was made with kind 6, so 6
    // finds it, and -1 finds it without naming a kind.
    EXPECT_EQ(top->findSymbolCharacter(plain->instanceTraits(), 6), &sprite);
    EXPECT_EQ(top->findSymbolCharacter(plain->instanceTraits(), -1), &sprite);
    // The document class, a Sprite, goes to the root's character only.
    EXPECT_TRUE(core_->bindSymbolClass(&movie, nullptr, "playertest.Doc"));
    EXPECT_TRUE(movie.root.hasClass());
    ClassClosure* doc = top->classForCharacter(&movie.root);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(test::textOf(doc->instanceTraits()->name()), "Doc");
    // Doc's first character is the sprite it was bound to second (the
    // character kept its first class); the document binding adds none.
    EXPECT_EQ(top->findSymbolCharacter(doc->instanceTraits(), -1), &sprite);
    // This character was never bound, and asking for its class gives null rather than an error.
    EXPECT_EQ(top->classForCharacter(&bitmap), nullptr);
    // Unbinding clears the character's flag and both entries.
    movie.scriptState().symbolClasses()->unbind(&sprite);
    EXPECT_FALSE(sprite.hasClass());
    EXPECT_EQ(top->classForCharacter(&sprite), nullptr);
    EXPECT_EQ(top->findSymbolCharacter(plain->instanceTraits(), -1), nullptr);
    // After this the toplevel no longer counts the movie as a live one of its domain.
    top->unregisterDomainMovie(&movie);
    EXPECT_FALSE(top->hasLiveDomainMovie());
  });
  EXPECT_TRUE(trace().empty());
  EXPECT_FALSE(player().checkContentAborted());
}

// A binary-data character with its bytes.
class BinaryCharacter : public TestCharacter {
 public:
  explicit BinaryCharacter(std::vector<uint8_t> bytes) : TestCharacter(13), bytes_(std::move(bytes)) {}
  // Hands out a pointer into this object's own vector, so the character must outlive any use of
  // it.
  bool binaryData(const uint8_t*& data, uint32_t& length) const override {
    data = bytes_.data();
    length = uint32_t(bytes_.size());
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

TEST_F(PlayerAbcBlocksTest, AByteArrayClassBoundToBinaryDataStartsWithItsBytes) {
  inPlayer(player(), [&] {
    ScriptDomainRecord domain(player().collector());
    TestScriptMovie movie(player().collector(), &player(), &domain);
    load(movie);
    auto* top = static_cast<PlayerToplevel*>(domain.toplevel());
    // The zero in the middle shows that the length decides how much is copied: stopping at a zero
    // byte would give 2 bytes instead of 5.
    BinaryCharacter data({0xDE, 0xAD, 0x00, 0xBE, 0xEF});
    ASSERT_TRUE(core_->bindSymbolClass(&movie, &data, "playertest.Bytes"));
    ClassClosure* bytes = top->classForCharacter(&data);
    ASSERT_NE(bytes, nullptr);
    // Copies the bytes into a vector, so the comparison works on a snapshot of the array.
    auto contents = [](ByteArrayObject* a) {
      return std::vector<uint8_t>(a->core().bytes(), a->core().bytes() + a->core().length());
    };
    ByteArrayObject* first = ByteArrayObject::ofValue(construct(bytes));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(contents(first), (std::vector<uint8_t>{0xDE, 0xAD, 0x00, 0xBE, 0xEF}));
    // A new array starts at position 0, so the one-byte write below replaces the first byte
    // instead of appending.
    EXPECT_EQ(first->core().position(), 0u);
    // Each instance has its own copy: a write to one leaves the next alone.
    uint8_t x = 0x11;
    first->core().write(&x, 1);
    // Made after the write, so it would begin with 0x11 if instances shared the bound bytes.
    ByteArrayObject* second = ByteArrayObject::ofValue(construct(bytes));
    EXPECT_EQ(contents(first)[0], 0x11);
    EXPECT_EQ(contents(second)[0], 0xDE);
    // A ByteArray class bound to nothing starts empty.
    ClassClosure* plainBytes = top->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    EXPECT_EQ(ByteArrayObject::ofValue(construct(plainBytes))->core().length(), 0u);
    top->unregisterDomainMovie(&movie);
  });
  EXPECT_TRUE(trace().empty());
  EXPECT_FALSE(player().checkContentAborted());
}

TEST_F(PlayerAbcBlocksTest, AClassAskedForWithTheWrongKindAbortsTheContent) {
  // Declared outside the lambda because the error is examined after the player has been left.
  Thrown t;
  inPlayer(player(), [&] {
    ScriptDomainRecord domain(player().collector());
    TestScriptMovie movie(player().collector(), &player(), &domain);
    load(movie);
    auto* top = static_cast<PlayerToplevel*>(domain.toplevel());
    TestCharacter bitmap(12);
    ASSERT_TRUE(core_->bindSymbolClass(&movie, &bitmap, "playertest.Plain"));
    ClassClosure* plain = top->classForCharacter(&bitmap);
    // The bound character has kind 12 and kind 6 is asked for. The mismatch throws instead of
    // returning null, and it also marks the content aborted.
    t = test::thrownIn(player(), [&] { top->findSymbolCharacter(plain->instanceTraits(), 6); });
    top->unregisterDomainMovie(&movie);
  });
  EXPECT_EQ(t.className, "InvalidSWFError");
  EXPECT_EQ(t.id, 2136);
  EXPECT_TRUE(player().checkContentAborted());
}

TEST_F(PlayerAbcBlocksTest, RefusedBindingsAreReported) {
  struct Case {
    int32_t kind;  ///< -1: the document class
    const char* name;
    const char* line;
    bool aborts;
  };
  const Case cases[] = {
      {-1, "playertest.Nope", "ReferenceError: Error #1014", false},
      {8, "playertest.Plain", "Error: Error #2136", true},  // a font cannot carry a class (the error keeps the name "Error")
      {-1, "playertest.Plain", "TypeError: Error #2023", true},       // a document class must be a Sprite
  };
  inPlayer(player(), [&] {
    ScriptDomainRecord domain(player().collector());
    TestScriptMovie movie(player().collector(), &player(), &domain);
    load(movie);
    for (const Case& c : cases) {
      // The cases share one movie and player, so the trace, the abort flag and the root's class
      // flag are cleared before each bind.
      player().traceLines.clear();
      player().setContentAborted(false);
      TestCharacter character(c.kind);
      movie.root.setHasClass(false);
      // A kind of -1 selects the document binding by passing null; the character made for that row
      // is then unused and keeps no class.
      bool bound = core_->bindSymbolClass(&movie, c.kind < 0 ? nullptr : &character, c.name);
      EXPECT_FALSE(bound) << c.name;
      EXPECT_FALSE(character.hasClass()) << c.name;
      EXPECT_FALSE(movie.root.hasClass()) << c.name;
      // Exactly one line is expected per refusal. A missing class is reported and the content goes
      // on, while the two classes of the wrong sort also abort it.
      EXPECT_EQ(trace(), std::vector<std::string>{c.line}) << c.name;
      EXPECT_EQ(player().checkContentAborted(), c.aborts) << c.name;
    }
    static_cast<PlayerToplevel*>(domain.toplevel())->unregisterDomainMovie(&movie);
  });
}

}  // namespace
}  // namespace qz
