// The display-object classes as scripts see them: building the child list,
// the errors of every check (before any change), the display-list events
// and whom they reach, and the 2D geometry in pixels, degrees and fractions.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayMovieClips.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/api/NodeEffects.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/render/HitTest.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/driver/PlayerStage.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"
#include "support/DeadStack.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::Thrown;
using namespace abc_apilib;

// Drives the display-object classes as script code would, inside a live player. Most tests pass a
// lambda to inScript, which builds a world, a core and a toplevel and hands them over as a Script;
// its helpers construct objects and get, set and call members by name. Expected errors go through
// thrown, which turns a raised script error into a class name and an id, and events go through
// listen and heard, which log into a script Array. Where nodes matter, node() steps down to the
// DisplayNode behind a script object, and node geometry is in twips, 20 to a pixel. Many row
// tables share one set of objects, so the order of their rows matters.
struct Script {
  PlayerVmCore* core;
  PlayerToplevel* top;

  String* str(const char* t) { return core->internLatin1Chars(t); }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  // Slot 0 of argv carries the class itself as the receiver and the arguments follow from slot 1,
  // while argc counts the arguments alone. The array has ten slots, so a call can pass at most
  // nine arguments; the longest one here is a ColorTransform with eight.
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args = {}) {
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    ScriptValue argv[10] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  // The name goes in through the script-visible setter and not straight to the node. Without a
  // name the object keeps whatever the constructor gave it.
  ScriptValue sprite(const char* name = nullptr) {
    ScriptValue o = make(kClass_Sprite);
    if (name) set(o, "name", s(name));
    return o;
  }
  // Array is a builtin and comes from the toplevel's builtin class table, so make, which looks in
  // the API class table, cannot build it.
  ScriptValue array() {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    return c->construct(0, argv);
  }
  ScriptValue get(ScriptValue o, const char* name) { return top->getPublicProperty(o, str(name)); }
  double number(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  // A null value and the string "null" give the same text here, so a test that must tell them
  // apart has to use isNullValue.
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core, v)); }
  // The lookup uses the public namespace of the current API and the object's own dispatch table,
  // so an accessor's checks and side effects run as they do for script, errors included.
  void set(ScriptValue o, const char* name, ScriptValue v) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    top->setProperty(o, &m, v, top->dispatchTableOf(o));
  }
  // The receiver sits in slot 0 and argc leaves it out. With eight slots a call can carry at most
  // seven arguments.
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[8] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }
  // Runs the body under a native try frame and describes what it raised. When nothing is raised
  // the result stays as default-constructed, with thrown false; tables that list an error of 0 for
  // a step that must succeed rely on that default id.
  template <class Body>
  Thrown thrown(Body&& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
    return t;
  }
  // The names of the container's children in index order, "," between.
  std::string names(ScriptValue container) {
    // Reads the children through numChildren and getChildAt, so it shows the list as script sees
    // it and needs a real container; for a button use nodeNames.
    std::string out;
    int32_t n = static_cast<int32_t>(number(container, "numChildren"));
    for (int32_t i = 0; i < n; ++i) {
      if (i) out += ",";
      out += text(get(call(container, "getChildAt", {intToValue(i)}), "name"));
    }
    return out;
  }
  // The names of the object's child nodes (any display object), "," between.
  std::string nodeNames(ScriptValue o) {
    std::string out;
    // Walks the nodes' sibling links directly. That works for an object such as SimpleButton,
    // whose shown state is a child node although the class offers script no child list.
    for (DisplayNode* c = node(o)->firstChild(); c; c = c->nextSibling()) {
      if (!out.empty()) out += ",";
      out += c->name();
    }
    return out;
  }
  // Every event `o` hears of the given types, its type and phase, in order.
  ScriptValue listen(ScriptValue o, std::initializer_list<const char*> types) {
    ScriptValue log = array();
    // The AS3 method read off the Array: a function bound to the log.
    Namespace* as3 = core->uniqueNamespace(core->makeNamespace(str("urn:ombrix:AS3"), 0, 0));
    Multiname m(as3, str("push"));
    ScriptValue push = top->getProperty(log, &m, top->dispatchTableOf(log));
    // The value read must be a closure already bound to the log. Dispatch then calls push with the
    // event as its argument, and the event lands in this Array whatever object is being listened
    // to.
    EXPECT_NE(dynamic_cast<MethodClosure*>(valueObject(push)), nullptr);
    // One closure serves every type, so events of different types land in the same Array in the
    // order they were sent.
    for (const char* t : types) call(o, "addEventListener", {s(t), push});
    return log;
  }
  // Joins the event types with spaces and then empties the log, so each call reports just what
  // came since the call before. Tests also call it for the emptying alone, to forget the events of
  // a setup step.
  std::string heard(ScriptValue log) {
    std::string out;
    int32_t n = static_cast<int32_t>(number(log, "length"));
    for (int32_t i = 0; i < n; ++i) {
      // Array elements are read as public properties whose name is the decimal index, which is why
      // the index is turned into an interned string first.
      ScriptValue e = top->getPublicProperty(log, core->internUintString(static_cast<uint32_t>(i)));
      if (i) out += " ";
      out += text(get(e, "type"));
    }
    set(log, "length", intToValue(0));
    return out;
  }
  DisplayNode* node(ScriptValue o) { return DisplayObject::ofValue(o)->node(); }
  // Gives the object content of its own covering `r` (twips): a character
  // that hit tests count by its bounds.
  void content(ScriptValue o, SRECT r) {
    auto c = std::make_unique<CharacterRecord>();
    c->init(nullptr, 0, CharacterKind::BitmapData, 255);
    // Both rectangles get the same value, so getBounds and getRect agree for such content. The
    // test of strokes needs them to differ and builds its own record.
    c->bounds = c->edgeBounds = r;
    // The node must get the raw pointer before ownership moves: after std::move c is empty and
    // c.get() would be null. adoptCharacter then hands the record over to the node, so it outlives
    // this function.
    node(o)->setCharacter(c.get());
    node(o)->adoptCharacter(std::move(c));
  }
};

// The calculation step of a stage's frames over a script-made stage: it
// takes each node's effects as the frame draws them, which is when a scroll
// rectangle script sets starts to count.
struct StageFrames {
  // The tree is built over the given node and handed to the stage, so the node has to exist before
  // this object does and outlive it.
  explicit StageFrames(DisplayNode* stageNode) : tree(stageNode, nullptr) { stage.setTree(&tree); }
  // The order matters: the tree first passes the nodes' changes on to the stage, and calculate
  // then works from them. A scroll rectangle set after the last draw is not yet seen by measuring
  // or hit tests.
  void draw() {
    tree.noteChanges(stage);
    stage.calculate();
  }
  PlayerStage stage;
  NodeStageTree tree;  ///< Goes first: its layers hold the stage's records.
};

// Each call builds a fresh player world, so nothing a test sets on the toplevel or on a display
// list carries over to the next one. The body must finish inside inPlayer, since the Script's
// pointers belong to that world.
void inScript(const std::function<void(Script&)>& body) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Script s{core, core->makeToplevelForDomain(nullptr)};
    body(s);
  });
}

TEST(DisplayObjectClassesTest, AbstractClassesRefuseNewAndTheirSubclassesConstruct) {
  inScript([](Script& s) {
    struct Row {
      int32_t cls;
      const char* name;
    } rows[] = {{kClass_DisplayObject, "DisplayObject"},
                {kClass_InteractiveObject, "InteractiveObject"},
                {kClass_DisplayObjectContainer, "DisplayObjectContainer"},
                {kClass_Stage, "Stage"},
                {kClass_MorphShape, "MorphShape"}};
    // new on each of these classes must raise ArgumentError 2012, before any object reaches
    // script.
    for (const Row& r : rows) {
      Thrown t = s.thrown([&] { s.make(r.cls); });
      EXPECT_TRUE(t.thrown) << r.name;
      EXPECT_EQ(t.className, "ArgumentError") << r.name;
      EXPECT_EQ(t.id, 2012) << r.name;
    }
    for (int32_t cls : {kClass_Sprite, kClass_Shape}) {
      ScriptValue o = s.make(cls);
      ASSERT_NE(DisplayObject::ofValue(o), nullptr);
      // The link between script object and node has to hold both ways: the object names its node,
      // and ofNode on that node comes back to the same object.
      EXPECT_EQ(DisplayObject::ofNode(s.node(o)), DisplayObject::ofValue(o));
      EXPECT_TRUE(valueToBoolean(s.get(o, "visible")));
      EXPECT_EQ(s.number(o, "alpha"), 1);
      EXPECT_EQ(s.number(o, "scaleX"), 1);
      EXPECT_EQ(s.text(s.get(o, "parent")), "null");
      EXPECT_EQ(s.text(s.get(o, "stage")), "null");
      EXPECT_EQ(s.text(s.get(o, "blendMode")), "normal");
    }
  });
}

TEST(DisplayObjectClassesTest, ChildListOperationsKeepTheOrderScriptAskedFor) {
  inScript([](Script& s) {
    ScriptValue box = s.sprite("box");
    ScriptValue a = s.sprite("a"), b = s.sprite("b"), c = s.sprite("c"), d = s.sprite("d");
    // addChild returns the child it was given, so script can chain on the result.
    EXPECT_EQ(s.call(box, "addChild", {a}), a);
    s.call(box, "addChild", {b});
    s.call(box, "addChildAt", {c, intToValue(0)});
    s.call(box, "addChildAt", {d, intToValue(3)});  // numChildren appends
    // Traced: a and b are appended, c goes in at 0 and gives c,a,b, then d goes in at 3, which
    // equals numChildren and so counts as the end.
    EXPECT_EQ(s.names(box), "c,a,b,d");
    EXPECT_EQ(s.get(a, "parent"), box);
    EXPECT_EQ(valueToNumber(s.call(box, "getChildIndex", {b})), 2);

    // Every step works on the list the step before left behind, so a row cannot be moved or
    // dropped without changing those after it. For example, from a,b,d,c setting a to index 2
    // takes it out, leaving b,d,c, and puts it back at 2: b,d,a,c.
    struct Step {
      const char* what;
      std::function<void()> run;
      const char* after;
    } steps[] = {
        {"addChild of the last child keeps it last", [&] { s.call(box, "addChild", {d}); }, "c,a,b,d"},
        {"addChild of the first moves it to the end", [&] { s.call(box, "addChild", {c}); }, "a,b,d,c"},
        {"setChildIndex forward", [&] { s.call(box, "setChildIndex", {a, intToValue(2)}); }, "b,d,a,c"},
        {"setChildIndex to 0", [&] { s.call(box, "setChildIndex", {c, intToValue(0)}); }, "c,b,d,a"},
        {"swapChildren", [&] { s.call(box, "swapChildren", {c, a}); }, "a,b,d,c"},
        {"swapChildren of neighbours", [&] { s.call(box, "swapChildren", {b, d}); }, "a,d,b,c"},
        {"swapChildrenAt", [&] { s.call(box, "swapChildrenAt", {intToValue(0), intToValue(3)}); }, "c,d,b,a"},
        {"swapChildrenAt of one place", [&] { s.call(box, "swapChildrenAt", {intToValue(1), intToValue(1)}); },
         "c,d,b,a"},
        {"removeChildAt", [&] { EXPECT_EQ(s.call(box, "removeChildAt", {intToValue(1)}), d); }, "c,b,a"},
        {"removeChild", [&] { EXPECT_EQ(s.call(box, "removeChild", {c}), c); }, "b,a"},
        {"removeChildren with no arguments", [&] { s.call(box, "removeChildren"); }, ""},
    };
    for (Step& st : steps) {
      st.run();
      EXPECT_EQ(s.names(box), st.after) << st.what;
    }
    // The box is now empty, and a removed child must have lost its parent too, not just its place
    // in the list.
    EXPECT_EQ(s.text(s.get(d, "parent")), "null");

    for (ScriptValue o : {a, b, c, d}) s.call(box, "addChild", {o});
    // Both ends of the range count: 1 to 2 removes b and c out of a,b,c,d and leaves a,d.
    s.call(box, "removeChildren", {intToValue(1), intToValue(2)});
    EXPECT_EQ(s.names(box), "a,d");
    EXPECT_EQ(s.call(box, "getChildByName", {s.s("d")}), d);
    // Names are matched with their case, and a name that is not found gives null and no error.
    EXPECT_TRUE(isNullValue(s.call(box, "getChildByName", {s.s("D")})));
    // b was removed above, so this puts it below a, making it a grandchild of box. contains has to
    // look through the whole subtree, and an object counts as containing itself.
    s.call(a, "addChild", {b});
    EXPECT_TRUE(valueToBoolean(s.call(box, "contains", {b})));
    EXPECT_TRUE(valueToBoolean(s.call(box, "contains", {box})));
    EXPECT_FALSE(valueToBoolean(s.call(b, "contains", {box})));
  });
}

TEST(DisplayObjectClassesTest, EveryCheckRaisesItsErrorAndChangesNothing) {
  inScript([](Script& s) {
    ScriptValue box = s.sprite("box"), a = s.sprite("a"), b = s.sprite("b"), inner = s.sprite("inner");
    ScriptValue stranger = s.sprite("stranger");
    s.call(box, "addChild", {a});
    s.call(box, "addChild", {b});
    s.call(a, "addChild", {inner});
    // The stage comes from newStageObject because constructing the Stage class from script is
    // refused.
    ScriptValue stage = objectToValue(newStageObject(s.top));
    ScriptValue null = kNullObjectValue;
    // The rows fall into a few kinds: null where an object or string is needed (2007), an object
    // that is no direct child (2025), an index out of range (2006), a value that is not accepted
    // (2004, 2008) and a link that would make a loop (2024 for itself, 2150 for an ancestor). With
    // two children the reading calls accept 0 and 1, while addChildAt also accepts 2, so 3 is the
    // first index it refuses.
    struct Row {
      const char* what;
      std::function<void()> run;
      const char* cls;
      int32_t id;
    } rows[] = {
        {"addChild(null)", [&] { s.call(box, "addChild", {null}); }, "TypeError", 2007},
        {"addChildAt(null)", [&] { s.call(box, "addChildAt", {null, intToValue(0)}); }, "TypeError", 2007},
        {"removeChild(null)", [&] { s.call(box, "removeChild", {null}); }, "TypeError", 2007},
        {"getChildIndex(null)", [&] { s.call(box, "getChildIndex", {null}); }, "TypeError", 2007},
        {"contains(null)", [&] { s.call(box, "contains", {null}); }, "TypeError", 2007},
        {"getChildByName(null)", [&] { s.call(box, "getChildByName", {null}); }, "TypeError", 2007},
        {"name = null", [&] { s.set(a, "name", null); }, "TypeError", 2007},
        {"the stage as a child", [&] { s.call(box, "addChild", {stage}); }, "ArgumentError", 3783},
        {"a container into itself", [&] { s.call(box, "addChild", {box}); }, "ArgumentError", 2024},
        {"a container into its child", [&] { s.call(a, "addChild", {box}); }, "ArgumentError", 2150},
        {"a container into its grandchild", [&] { s.call(inner, "addChildAt", {box, intToValue(0)}); },
         "ArgumentError", 2150},
        {"removeChild of a grandchild", [&] { s.call(box, "removeChild", {inner}); }, "ArgumentError", 2025},
        {"getChildIndex of a stranger", [&] { s.call(box, "getChildIndex", {stranger}); }, "ArgumentError", 2025},
        {"setChildIndex of a stranger", [&] { s.call(box, "setChildIndex", {stranger, intToValue(0)}); },
         "ArgumentError", 2025},
        {"swapChildren with a stranger", [&] { s.call(box, "swapChildren", {a, stranger}); }, "ArgumentError", 2025},
        {"getChildAt(2)", [&] { s.call(box, "getChildAt", {intToValue(2)}); }, "RangeError", 2006},
        {"getChildAt(-1)", [&] { s.call(box, "getChildAt", {intToValue(-1)}); }, "RangeError", 2006},
        {"removeChildAt(2)", [&] { s.call(box, "removeChildAt", {intToValue(2)}); }, "RangeError", 2006},
        {"addChildAt past the end", [&] { s.call(box, "addChildAt", {stranger, intToValue(3)}); }, "RangeError", 2006},
        {"addChildAt(-1)", [&] { s.call(box, "addChildAt", {stranger, intToValue(-1)}); }, "RangeError", 2006},
        {"setChildIndex(2)", [&] { s.call(box, "setChildIndex", {a, intToValue(2)}); }, "RangeError", 2006},
        {"swapChildrenAt(0, 5)", [&] { s.call(box, "swapChildrenAt", {intToValue(0), intToValue(5)}); },
         "RangeError", 2006},
        {"removeChildren(1, 0)", [&] { s.call(box, "removeChildren", {intToValue(1), intToValue(0)}); },
         "RangeError", 2006},
        {"removeChildren(0, numChildren)", [&] { s.call(box, "removeChildren", {intToValue(0), intToValue(2)}); },
         "RangeError", 2006},
        {"removeChildren(-1)", [&] { s.call(box, "removeChildren", {intToValue(-1)}); }, "RangeError", 2006},
        {"blendMode of no mode", [&] { s.set(a, "blendMode", s.s("glow")); }, "ArgumentError", 2008},
        {"blendMode = null", [&] { s.set(a, "blendMode", null); }, "TypeError", 2007},
        {"blendShader = null", [&] { s.set(a, "blendShader", null); }, "TypeError", 2007},
        {"blendShader without data", [&] { s.set(a, "blendShader", s.make(abc_apilib::kClass_Shader)); }, "TypeError",
         2007},
        {"metaData of no object", [&] { s.set(a, "metaData", intToValue(5)); }, "TypeError", 2004},
        {"localToGlobal(null)", [&] { s.call(a, "localToGlobal", {null}); }, "TypeError", 2007},
    };
    for (Row& r : rows) {
      Thrown t = s.thrown(r.run);
      EXPECT_TRUE(t.thrown) << r.what;
      EXPECT_EQ(t.className, r.cls) << r.what;
      EXPECT_EQ(t.id, r.id) << r.what;
      // All rows share these objects, so a check that ran after part of the change would show here
      // as a different list, and would also upset the rows that follow.
      EXPECT_EQ(s.names(box), "a,b") << r.what;
      EXPECT_EQ(s.names(a), "inner") << r.what;
      // The stranger is the argument of several refused calls; it must not be left half attached
      // to a parent that refused it.
      EXPECT_EQ(s.text(s.get(stranger, "parent")), "null") << r.what;
    }
  });
}

TEST(DisplayObjectClassesTest, TheDisplayListEventsReachTheChildItsParentsAndOnStageTheSubtree) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    ScriptValue box = s.sprite("box"), other = s.sprite("other"), kid = s.sprite("kid"), leaf = s.sprite("leaf");
    // The leaf is attached before any listener exists, so its own "added" is in no log. The same
    // holds for box, which goes onto the stage on the next line.
    s.call(kid, "addChild", {leaf});
    s.call(stage, "addChild", {box});
    const std::initializer_list<const char*> all = {"added", "removed", "addedToStage", "removedFromStage"};
    ScriptValue onStage = s.listen(stage, all), onBox = s.listen(box, all), onOther = s.listen(other, all);
    ScriptValue onKid = s.listen(kid, all), onLeaf = s.listen(leaf, all);

    // Off stage: "added" reaches the child and bubbles; nothing of the stage.
    s.call(other, "addChild", {kid});
    EXPECT_EQ(s.heard(onKid), "added");
    EXPECT_EQ(s.heard(onOther), "added");
    // The event is sent to kid and bubbles upward, so leaf, which lies below kid, hears nothing.
    EXPECT_EQ(s.heard(onLeaf), "");
    EXPECT_EQ(s.text(s.get(kid, "stage")), "null");

    // Onto the stage from another parent: "removed" bubbles through the old
    // parent while still linked, then the new parents hear "added", then the
    // subtree hears "addedToStage".
    s.call(box, "addChild", {kid});
    // addChild on a child that already has a parent is a removal followed by an insertion, and
    // script sees both halves: "removed" through the old parent, "added" through the new one, then
    // the stage event.
    EXPECT_EQ(s.heard(onKid), "removed added addedToStage");
    EXPECT_EQ(s.heard(onOther), "removed");
    EXPECT_EQ(s.heard(onBox), "added");
    EXPECT_EQ(s.heard(onStage), "added");
    // The leaf stayed linked to kid the whole time, so it hears neither "added" nor "removed",
    // just that the branch it is in has come onto the stage.
    EXPECT_EQ(s.heard(onLeaf), "addedToStage");
    EXPECT_EQ(s.get(leaf, "stage"), stage);
    EXPECT_EQ(s.get(leaf, "root"), stage);

    // The same index again sends nothing.
    s.call(box, "setChildIndex", {kid, intToValue(0)});
    EXPECT_EQ(s.heard(onKid), "");

    // Off the stage: "removed" bubbles, then the subtree hears "removedFromStage".
    s.call(box, "removeChild", {kid});
    EXPECT_EQ(s.heard(onKid), "removed removedFromStage");
    EXPECT_EQ(s.heard(onBox), "removed");
    EXPECT_EQ(s.heard(onStage), "removed");
    EXPECT_EQ(s.heard(onLeaf), "removedFromStage");
    EXPECT_EQ(s.text(s.get(leaf, "stage")), "null");

    // Removing the whole branch tells every descendant.
    s.call(box, "addChild", {kid});
    // Reads and drops the events of putting kid back, so the checks below see those of the removal
    // alone.
    for (ScriptValue log : {onStage, onBox, onKid, onLeaf}) s.heard(log);
    s.call(stage, "removeChildAt", {intToValue(0)});
    EXPECT_EQ(s.heard(onBox), "removed removedFromStage");
    // Only box was taken out of its parent, so kid and leaf stay linked and hear the stage event
    // without a "removed" of their own.
    EXPECT_EQ(s.heard(onKid), "removedFromStage");
    EXPECT_EQ(s.heard(onLeaf), "removedFromStage");
  });
}

TEST(DisplayObjectClassesTest, ChildrenOnlyTheTreeHoldsSurviveACollection) {
  inScript([](Script& s) {
    ScriptValue box = s.sprite("box");
    // The three sprites are not kept in any variable here; after the calls the way to them is
    // through the tree under box.
    for (const char* n : {"a", "b", "c"}) s.call(box, "addChild", {s.sprite(n)});
    // And a pair nothing holds goes: the peer link keeps no garbage alive.
    GCWeakRef* gone = nullptr;
    // The pair is made in a function that must not be inlined, so that its locals live in a frame
    // that is gone when the collections start. Otherwise a leftover pointer in this frame could
    // keep the pair alive and fail the test for no fault of the tree.
    [&]() __attribute__((noinline)) {
      ScriptValue lost = s.sprite("lost");
      s.call(lost, "addChild", {s.sprite("inner")});
      gone = s.core->gc()->weakRefFor(valueObject(lost));
    }();
    // Each collection starts on a cleared stack: the previous one's frames
    // leave the addresses they traced below it.
    for (int i = 0; i < 3 && test::referentLives(gone); ++i) {
      test::clearDeadStack();
      s.core->gc()->collect();
    }
    // Reading the names goes through getChildAt to each script object, so it fails if a collection
    // took an object while its node stayed in the tree.
    EXPECT_EQ(s.names(box), "a,b,c");
    EXPECT_EQ(gone->get(), nullptr);
  });
}

TEST(DisplayObjectClassesTest, GeometryInPixelsDegreesAndFractions) {
  inScript([](Script& s) {
    ScriptValue o = s.sprite();
    // Each row sets one property and reads it back. Worked: 10.33 pixels are 206.6 twips, cut to
    // 206, which reads as 10.3; alpha 0.3 is 76.8 parts of 256, cut to 76, which reads as
    // 0.296875; a rotation of 270 less a full turn is -90, and -190 plus one is 170.
    struct Row {
      const char* property;
      double value;
      double readBack;
    } rows[] = {
        {"x", 10.33, 10.3},           // whole twips, truncated
        {"x", -10.33, -10.3},         //
        {"y", 7.5, 7.5},              //
        {"x", NAN, 0},                // NaN counts as 0
        {"rotation", 270, -90},       // kept in -180 .. 180
        {"rotation", -190, 170},      //
        {"rotation", 45, 45},         //
        {"scaleX", 2.5, 2.5},         //
        {"scaleY", -0.5, -0.5},       // the sign is kept
        {"alpha", 0.3, 0.296875},     // 8.8 multiplier
        {"alpha", 2, 2},              //
    };
    // The rows all act on the same sprite, so the scale rows run on an object already turned by 45
    // degrees. The checks after the loop depend on these last values.
    for (const Row& r : rows) {
      s.set(o, r.property, s.num(r.value));
      EXPECT_DOUBLE_EQ(s.number(o, r.property), r.readBack) << r.property << " " << r.value;
    }
    // Rotation and scales hold while each is changed alone.
    EXPECT_DOUBLE_EQ(s.number(o, "scaleX"), 2.5);
    EXPECT_DOUBLE_EQ(s.number(o, "scaleY"), -0.5);
    EXPECT_DOUBLE_EQ(s.number(o, "rotation"), 45);
    s.set(o, "visible", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(o, "visible")));
    s.set(o, "blendMode", s.s("opaque"));
    // The mode "opaque" has no name that script can read, so the getter gives null.
    EXPECT_EQ(s.text(s.get(o, "blendMode")), "null");
    s.set(o, "blendMode", s.s("hardlight"));
    EXPECT_EQ(s.text(s.get(o, "blendMode")), "hardlight");
    // A blend shader makes the mode "shader".
    ScriptValue code = objectToValue(ByteArrayClass::newByteArray(s.top));
    s.set(o, "blendShader", s.make(abc_apilib::kClass_Shader, {code}));
    EXPECT_EQ(s.text(s.get(o, "blendMode")), "shader");
    DisplayObject* object = DisplayObject::ofValue(o);
    EXPECT_NE(object->blendShader(), nullptr);
    // Dropping the shader is a step of its own in the native class; afterwards the object must
    // hold none.
    object->resetBlendShader();
    EXPECT_EQ(object->blendShader(), nullptr);
  });
}

TEST(DisplayObjectClassesTest, PointsAndBoundsThroughNestedTransformsMatchAnIndependentProduct) {
  inScript([](Script& s) {
    ScriptValue outer = s.sprite(), inner = s.sprite(), leaf = s.make(kClass_Shape);
    s.call(outer, "addChild", {inner});
    // The chain is outer, inner, leaf: outer moves by (100, 50) and doubles, inner turns a quarter
    // and moves by 10 in x, and the leaf has no transform of its own at first.
    s.call(inner, "addChild", {leaf});
    s.set(outer, "x", s.num(100));
    s.set(outer, "y", s.num(50));
    s.set(outer, "scaleX", s.num(2));
    s.set(outer, "scaleY", s.num(2));
    s.set(inner, "rotation", s.num(90));
    s.set(inner, "x", s.num(10));
    // The leaf's content: 0..30 by 0..10 pixels.
    s.content(leaf, SRECT{0, 600, 0, 200});

    // Independent product: p -> inner (rotate 90, +10,0) -> outer (scale 2, +100,50).
    auto global = [](double x, double y) {
      // A quarter turn sends (x, y) to (-y, x), and then inner's offset of 10 is added. For the
      // point (3, 4) this gives (6, 3), and outer makes it (2 * 6 + 100, 2 * 3 + 50) = (112, 56).
      double ix = -y + 10, iy = x;
      return std::pair<double, double>{2 * ix + 100, 2 * iy + 50};
    };
    ScriptValue p = s.call(leaf, "localToGlobal", {s.make(kClass_Point, {s.num(3), s.num(4)})});
    auto want = global(3, 4);
    // The tolerance of 0.05 pixel is one twip, the step in which positions are stored.
    EXPECT_NEAR(s.number(p, "x"), want.first, 0.05);
    EXPECT_NEAR(s.number(p, "y"), want.second, 0.05);
    // globalToLocal has to undo the same chain, so the result of the first call goes straight back
    // in and must give the starting point.
    ScriptValue back = s.call(leaf, "globalToLocal", {p});
    EXPECT_NEAR(s.number(back, "x"), 3, 0.05);
    EXPECT_NEAR(s.number(back, "y"), 4, 0.05);

    // Bounds of the leaf in the outer space: the rotated 30x10 box, scaled by 2.
    ScriptValue r = s.call(leaf, "getBounds", {kNullObjectValue});
    // A null target measures in the leaf's own space, so none of the transforms count: 600 by 200
    // twips are 30 by 10 pixels.
    EXPECT_EQ(s.number(r, "width"), 30);
    EXPECT_EQ(s.number(r, "height"), 10);
    // The result is in outer's own coordinates, so outer's scale and offset stay out. The turned
    // box spans -10 to 0 in x, and inner's offset of 10 moves it to 0 to 10: width 10, height 30.
    ScriptValue inOuter = s.call(leaf, "getBounds", {outer});
    EXPECT_NEAR(s.number(inOuter, "x"), 0, 0.1);  // -10 .. 0 rotated, +10
    EXPECT_NEAR(s.number(inOuter, "width"), 10, 0.1);
    EXPECT_NEAR(s.number(inOuter, "height"), 30, 0.1);
    // width and height are in the parent's space; width set scales x.
    EXPECT_NEAR(s.number(inner, "width"), 10, 0.1);
    EXPECT_NEAR(s.number(inner, "height"), 30, 0.1);
    // The content is 30 pixels wide at scale 1, so a width of 60 has to come out as scaleX 2.
    s.set(leaf, "width", s.num(60));
    EXPECT_DOUBLE_EQ(s.number(leaf, "scaleX"), 2);
    EXPECT_NEAR(s.number(leaf, "width"), 60, 0.05);
    // Nothing to measure: width stays 0 and setting it changes no scale.
    ScriptValue empty = s.sprite();
    // With no content there is no width to divide by, so the setter has to leave the scale at 1
    // and must not store an infinite or zero scale.
    s.set(empty, "width", s.num(50));
    EXPECT_EQ(s.number(empty, "width"), 0);
    EXPECT_EQ(s.number(empty, "scaleX"), 1);
    ScriptValue none = s.call(empty, "getBounds", {kNullObjectValue});
    EXPECT_EQ(s.number(none, "width"), 0);
  });
}

TEST(DisplayObjectClassesTest, NamesMasksAndStoredValues) {
  inScript([](Script& s) {
    ScriptValue a = s.sprite("first");
    s.set(a, "name", s.s("renamed"));
    EXPECT_EQ(s.text(s.get(a, "name")), "renamed");
    // A shape the timeline placed keeps its name.
    DisplayNode* placed = DisplayNode::create(s.core->gc());
    auto shape = std::make_unique<CharacterRecord>();
    // The record gets the kind Shape and a name below, standing for an object placed by a timeline
    // and not created by script.
    shape->init(nullptr, 0, CharacterKind::Shape, 255);
    placed->setCharacter(shape.get());
    placed->adoptCharacter(std::move(shape));
    placed->setName("fromTimeline");
    // The next display object constructed takes this node as its own and makes no new one. Keep it
    // directly before the make it is meant for, because any display object built in between would
    // take the node.
    DisplayObject::setPendingNode(placed);
    ScriptValue t = s.make(kClass_Shape);
    EXPECT_EQ(s.node(t), placed);
    // Renaming an object that the timeline placed is refused with 2078, and the name must still be
    // the old one afterwards.
    Thrown th = s.thrown([&] { s.set(t, "name", s.s("other")); });
    EXPECT_EQ(th.className, "IllegalOperationError");
    EXPECT_EQ(th.id, 2078);
    EXPECT_EQ(s.text(s.get(t, "name")), "fromTimeline");

    ScriptValue m1 = s.sprite(), m2 = s.sprite(), b = s.sprite();
    s.set(a, "mask", m1);
    EXPECT_EQ(s.get(a, "mask"), m1);
    EXPECT_EQ(s.text(s.get(m1, "mask")), "null");  // a mask has none of its own
    s.set(b, "mask", m1);                           // a mask masks one object at a time
    // Giving m1 to b has to clear the link on a as well, or two objects would claim the same mask.
    EXPECT_EQ(s.text(s.get(a, "mask")), "null");
    EXPECT_EQ(s.get(b, "mask"), m1);
    s.set(b, "mask", m2);
    // When a mask is replaced, the old one loses its mask flag at the node, so it counts as an
    // ordinary object again.
    EXPECT_FALSE(s.node(m1)->hasFlag(nodeflag::kIsMask));
    s.set(b, "mask", kNullObjectValue);
    EXPECT_EQ(s.text(s.get(b, "mask")), "null");

    ScriptValue grid = s.make(kClass_Rectangle, {s.num(1.5), s.num(2), s.num(10.25), s.num(4)});
    s.set(a, "scale9Grid", grid);
    ScriptValue g = s.get(a, "scale9Grid");
    // The fractions are dropped on reading: 1.5 gives 1 and 10.25 gives 10.
    EXPECT_EQ(s.number(g, "x"), 1);  // whole pixels on the way out
    EXPECT_EQ(s.number(g, "width"), 10);
    s.set(a, "scale9Grid", kNullObjectValue);
    EXPECT_EQ(s.text(s.get(a, "scale9Grid")), "null");

    ScriptValue data = s.array();
    s.set(a, "metaData", data);
    // metaData gives back the very object that was stored and not a copy; hitArea below does the
    // same.
    EXPECT_EQ(s.get(a, "metaData"), data);
    s.set(a, "buttonMode", kTrueValue);
    EXPECT_TRUE(valueToBoolean(s.get(a, "buttonMode")));
    s.set(a, "hitArea", b);
    EXPECT_EQ(s.get(a, "hitArea"), b);
    s.set(a, "mouseChildren", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(a, "mouseChildren")));
  });
}

TEST(DisplayObjectClassesTest, TransformReadsAndWritesTheNodesMatricesAndColours) {
  inScript([](Script& s) {
    ScriptValue outer = s.sprite(), o = s.make(kClass_Shape);
    s.call(outer, "addChild", {o});
    s.set(outer, "x", s.num(100));
    // Outer scales x alone, so in the concatenated matrix only the terms that feed x change.
    s.set(outer, "scaleX", s.num(2));
    ScriptValue tr = s.get(o, "transform");
    EXPECT_NE(s.get(o, "transform"), tr);  // a new one each read

    // A Matrix goes to the node in whole twips and comes back in pixels.
    s.set(tr, "matrix", s.make(kClass_Matrix, {s.num(0), s.num(1), s.num(-1), s.num(0), s.num(5.33), s.num(-7)}));
    ScriptValue m = s.get(tr, "matrix");
    EXPECT_NEAR(s.number(m, "b"), 1, 1e-7);
    // 5.33 pixels are 106.6 twips, cut to 106, which reads back as 5.3. The -7 is a whole number
    // of twips and comes back unchanged.
    EXPECT_DOUBLE_EQ(s.number(m, "tx"), 5.3);
    EXPECT_DOUBLE_EQ(s.number(m, "ty"), -7);
    EXPECT_NEAR(s.number(o, "rotation"), 90, 1e-5);  // the cached rotation follows
    EXPECT_DOUBLE_EQ(s.number(o, "x"), 5.3);
    // Concatenated: the shape's matrix, then the parent's (scale 2, +100).
    ScriptValue cm = s.get(tr, "concatenatedMatrix");
    EXPECT_NEAR(s.number(cm, "b"), 1, 1e-7);
    // The shape's c of -1 feeds x and is doubled to -2, while b feeds y and stays 1. The offset
    // becomes 5.3 * 2 + 100 = 110.6.
    EXPECT_NEAR(s.number(cm, "c"), -2, 1e-7);
    EXPECT_NEAR(s.number(cm, "tx"), 110.6, 1e-9);
    ScriptValue out = s.make(kClass_Matrix);
    // This form writes into a Matrix the caller owns and returns nothing the test uses; it must
    // agree with the property read above.
    s.call(tr, "copyConcatenatedMatrixToOutput", {out});
    EXPECT_NEAR(s.number(out, "tx"), 110.6, 1e-9);

    // Colour: multipliers in 8.8, offsets truncated.
    s.set(tr, "colorTransform",
          s.make(kClass_ColorTransform, {s.num(1), s.num(0.5), s.num(0.3), s.num(1), s.num(255.9), s.num(-10.5),
                                         s.num(0), s.num(0)}));
    ScriptValue c = s.get(tr, "colorTransform");
    EXPECT_EQ(s.number(c, "redMultiplier"), 1);
    EXPECT_EQ(s.number(c, "greenMultiplier"), 0.5);
    // 0.3 of 256 is 76.8, kept as 76. The offsets are cut toward zero, so 255.9 becomes 255 and
    // -10.5 becomes -10.
    EXPECT_EQ(s.number(c, "blueMultiplier"), 76 / 256.0);
    EXPECT_EQ(s.number(c, "redOffset"), 255);
    EXPECT_EQ(s.number(c, "greenOffset"), -10);
    s.set(outer, "alpha", s.num(0.5));
    ScriptValue cc = s.get(tr, "concatenatedColorTransform");
    // The parent's alpha of 0.5 multiplies into the alpha alone, so the shape's own green
    // multiplier of 0.5 stays as it was.
    EXPECT_EQ(s.number(cc, "alphaMultiplier"), 0.5);
    EXPECT_EQ(s.number(cc, "greenMultiplier"), 0.5);

    // Pixel bounds: the 10 x 4 content rotated, scaled and moved.
    s.content(o, SRECT{0, 200, 0, 80});
    ScriptValue pb = s.get(tr, "pixelBounds");
    // Traced in twips: the 200 by 80 box turned a quarter spans x -80..0 and y 0..200; the offset
    // (106, -140) gives x 26..106 and y -140..60; outer's scale and 2000 give x 2052..2212. That
    // is 102.6 pixels, cut to 102, with a width of 8, y at -7 and a height of 10.
    EXPECT_EQ(s.number(pb, "x"), 102);  // 2052 twips, whole pixels
    EXPECT_EQ(s.number(pb, "width"), 8);
    EXPECT_EQ(s.number(pb, "y"), -7);
    EXPECT_EQ(s.number(pb, "height"), 10);

    // Another object takes the whole transform.
    ScriptValue copy = s.sprite();
    // Assigning a transform copies the matrix and the colours of the object it belongs to onto the
    // target; both are checked below.
    s.set(copy, "transform", tr);
    EXPECT_NEAR(s.number(copy, "rotation"), 90, 1e-5);
    EXPECT_EQ(s.number(s.get(s.get(copy, "transform"), "colorTransform"), "redOffset"), 255);

    struct Row {
      const char* what;
      std::function<void()> run;
    } rows[] = {
        {"colorTransform = null", [&] { s.set(tr, "colorTransform", kNullObjectValue); }},
        {"copyConcatenatedMatrixToOutput(null)", [&] { s.call(tr, "copyConcatenatedMatrixToOutput", {kNullObjectValue}); }},
        {"copyPixelBoundsToOutput(null)", [&] { s.call(tr, "copyPixelBoundsToOutput", {kNullObjectValue}); }},
        {"new Transform(null)", [&] { s.make(kClass_Transform, {kNullObjectValue}); }},
        {"transform = null", [&] { s.set(o, "transform", kNullObjectValue); }},
    };
    for (Row& r : rows) {
      Thrown t = s.thrown(r.run);
      EXPECT_EQ(t.className, "TypeError") << r.what;
      EXPECT_EQ(t.id, 2007) << r.what;
    }
    // From content of SWF 10 on a null matrix makes the object 3D.
    s.set(tr, "matrix", kNullObjectValue);
    // Clearing the 2D matrix moves the object over to 3D, so of the two properties matrix now
    // reads null and matrix3D does not.
    EXPECT_TRUE(isNullValue(s.get(tr, "matrix")));
    EXPECT_FALSE(isNullValue(s.get(tr, "matrix3D")));
  });
}

TEST(DisplayObjectClassesTest, InputPropertiesAndTheirChangeEvents) {
  inScript([](Script& s) {
    ScriptValue o = s.sprite();
    ScriptValue log = s.listen(o, {"tabIndexChange", "tabEnabledChange"});
    EXPECT_EQ(s.number(o, "tabIndex"), -1);
    s.set(o, "tabIndex", intToValue(3));
    s.set(o, "tabIndex", intToValue(3));  // the same index: no event
    EXPECT_EQ(s.number(o, "tabIndex"), 3);
    s.set(o, "tabIndex", intToValue(-1));  // -1 unsets
    // Two events for three settings: from -1 to 3 is a change, 3 to 3 is not, and 3 to -1 is again
    // a change.
    EXPECT_EQ(s.heard(log), "tabIndexChange tabIndexChange");
    // -1 is the lowest index accepted, since it means unset. -2 is refused, and the check after it
    // makes sure the old value stayed.
    Thrown t = s.thrown([&] { s.set(o, "tabIndex", intToValue(-2)); });
    EXPECT_EQ(t.className, "RangeError");
    EXPECT_EQ(t.id, 2027);
    EXPECT_EQ(s.number(o, "tabIndex"), -1);

    // A sprite's tabEnabled follows buttonMode until it is set; setting what
    // it already reads sends nothing.
    EXPECT_FALSE(valueToBoolean(s.get(o, "tabEnabled")));
    s.set(o, "buttonMode", kTrueValue);
    EXPECT_TRUE(valueToBoolean(s.get(o, "tabEnabled")));
    s.set(o, "tabEnabled", kTrueValue);
    // Turning buttonMode on changes what tabEnabled reads without an event, and setting true over
    // a value that already reads true is silent too. From that setting on, though, the object
    // holds a value of its own.
    EXPECT_EQ(s.heard(log), "");
    s.set(o, "tabEnabled", kFalseValue);
    EXPECT_EQ(s.heard(log), "tabEnabledChange");
    s.set(o, "buttonMode", kTrueValue);
    // The value set by script now wins: buttonMode is on and tabEnabled still reads false.
    EXPECT_FALSE(valueToBoolean(s.get(o, "tabEnabled")));

    // tabChildren: true until set; a change is announced.
    ScriptValue childLog = s.listen(o, {"tabChildrenChange"});
    EXPECT_TRUE(valueToBoolean(s.get(o, "tabChildren")));
    s.set(o, "tabChildren", kTrueValue);
    s.set(o, "tabChildren", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(o, "tabChildren")));
    EXPECT_EQ(s.heard(childLog), "tabChildrenChange");

    // focusRect: null unset, only the Boolean true is true.
    EXPECT_EQ(s.text(s.get(o, "focusRect")), "null");
    struct Row {
      ScriptValue set;
      const char* reads;
    } rows[] = {{kTrueValue, "true"}, {intToValue(1), "false"}, {kFalseValue, "false"}, {kNullObjectValue, "null"}};
    // The number 1 is not the Boolean true, so it reads as false and is not converted. The last
    // row sets null, which takes the property back to unset.
    for (const Row& r : rows) {
      s.set(o, "focusRect", r.set);
      EXPECT_EQ(s.text(s.get(o, "focusRect")), r.reads);
    }

    EXPECT_TRUE(valueToBoolean(s.get(o, "mouseEnabled")));
    s.set(o, "mouseEnabled", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(o, "mouseEnabled")));
    EXPECT_FALSE(valueToBoolean(s.get(o, "doubleClickEnabled")));
    s.set(o, "doubleClickEnabled", kTrueValue);
    EXPECT_TRUE(valueToBoolean(s.get(o, "doubleClickEnabled")));
    EXPECT_TRUE(valueToBoolean(s.get(o, "useHandCursor")));
    s.set(o, "useHandCursor", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(o, "useHandCursor")));
    // Without a keyboard nothing is requested.
    s.set(o, "needsSoftKeyboard", kTrueValue);
    EXPECT_TRUE(valueToBoolean(s.get(o, "needsSoftKeyboard")));
    EXPECT_FALSE(valueToBoolean(s.call(o, "requestSoftKeyboard")));
    ScriptValue area = s.make(kClass_Rectangle, {s.num(1), s.num(2), s.num(3), s.num(4)});
    s.set(o, "softKeyboardInputAreaOfInterest", area);
    // The rectangle comes back as the same object that was set, unlike scale9Grid, which gives
    // whole pixels.
    EXPECT_EQ(s.get(o, "softKeyboardInputAreaOfInterest"), area);
  });
}

TEST(DisplayObjectClassesTest, ASimpleButtonShowsTheObjectOfItsState) {
  inScript([](Script& s) {
    ScriptValue up = s.sprite("up"), over = s.sprite("over"), down = s.sprite("down"), hit = s.sprite("hit");
    // The constructor takes the states in the order up, over, down, hit. Only the up state is
    // shown at first, so the other three have no part in the button's child nodes.
    ScriptValue button = s.make(kClass_SimpleButton, {up, over, down, hit});
    // Up is shown as the button's only child.
    EXPECT_EQ(s.nodeNames(button), "up");
    EXPECT_EQ(s.get(button, "hitTestState"), hit);
    // Replacing the state shown shows the new object at once, with its events.
    ScriptValue up2 = s.sprite("up2");
    ScriptValue onUp = s.listen(up, {"added", "removed"}), onUp2 = s.listen(up2, {"added", "removed"});
    // The setter swaps the child node at once when the replaced state is the one on show, so the
    // old object hears "removed" and the new one "added" without waiting for a frame.
    s.set(button, "upState", up2);
    EXPECT_EQ(s.nodeNames(button), "up2");
    EXPECT_EQ(s.heard(onUp), "removed");
    EXPECT_EQ(s.heard(onUp2), "added");
    // States not shown change nothing visible.
    s.set(button, "downState", s.sprite("down2"));
    s.set(button, "hitTestState", s.sprite("hit2"));
    EXPECT_EQ(s.nodeNames(button), "up2");
    // A button cannot show itself or an ancestor: the error is the button's
    // own uncaught error, not the setter's.
    ScriptValue holder = s.sprite("holder");
    s.call(holder, "addChild", {button});
    Thrown t = s.thrown([&] { s.set(button, "upState", holder); });
    // holder is the button's parent, so showing it would make a loop. The error does not reach the
    // caller of the setter, so the helper sees nothing thrown.
    EXPECT_FALSE(t.thrown);
    // The old state had already been taken out and the new one could not go in, so the button is
    // left showing nothing, still in its place under holder.
    EXPECT_EQ(s.nodeNames(button), "");
    EXPECT_EQ(s.get(button, "parent"), holder);
    // An empty button shows nothing.
    EXPECT_EQ(s.nodeNames(s.make(kClass_SimpleButton)), "");

    // Defaults of a button: enabled, with a hand cursor and in the tab order. A plain sprite
    // differs there, since its tabEnabled starts out false.
    EXPECT_TRUE(valueToBoolean(s.get(button, "enabled")));
    EXPECT_TRUE(valueToBoolean(s.get(button, "useHandCursor")));
    EXPECT_FALSE(valueToBoolean(s.get(button, "trackAsMenu")));
    EXPECT_TRUE(valueToBoolean(s.get(button, "tabEnabled")));
    s.set(button, "enabled", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(button, "enabled")));
  });
}

TEST(DisplayObjectClassesTest, MovieClipNativesDriveTheTimelineOfTheClipsNode) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Script s{core, core->makeToplevelForDomain(nullptr)};
    PlayerSwfLink link(&world.player());
    DisplayList list(core->gc(), &link);
    // A sprite of five frames, the third labelled "mid", placed at depth 1.
    test::SwfBuilder swf(10, false);
    swf::TagStream body;
    // The label comes before the ShowFrame tag that ends its frame, so writing it at f == 2 labels
    // the third frame, which script counts as 3.
    for (int f = 0; f < 5; ++f) {
      if (f == 2) body.frameLabel("mid");
      body.showFrame();
    }
    swf.tags.defineSprite(2, 5, body);
    swf.tags.placeObject2({.depth = 1, .characterId = 2, .name = "clip"});
    swf.tags.showFrame();
    NodeTimeline movie(&link, &list);
    ASSERT_TRUE(swf.open(movie));
    // The first frame has to run before the clip can be looked up: the placement tag is in it, and
    // until then depth 1 is empty.
    movie.gotoFrame(0, false);
    DisplayNode* node = movie.node()->childAtDepth(1);
    ASSERT_NE(node, nullptr);
    // The MovieClip made next takes over the node the timeline placed, which is what gives its
    // natives a real timeline to drive.
    DisplayObject::setPendingNode(node);
    ScriptValue mc = s.make(kClass_MovieClip);
    // currentFrame counts from 1, while gotoFrame on the timeline and the frame script indexes
    // below count from 0.
    auto frame = [&] { return s.number(mc, "currentFrame"); };

    EXPECT_EQ(s.number(mc, "totalFrames"), 5);
    EXPECT_EQ(frame(), 1);
    EXPECT_FALSE(valueToBoolean(s.get(mc, "isPlaying")));
    // The rows run in order on one clip, and nextFrame and prevFrame start from where the row
    // before stopped: after "mid", frame 3, nextFrame gives 4 and two steps back give 2. Numbers
    // outside 1 to 5, even ones far beyond an int, are pulled to the nearest end without wrapping.
    struct Row {
      const char* what;
      std::function<void()> run;
      double frame;
    } rows[] = {
        {"gotoAndStop(4)", [&] { s.call(mc, "gotoAndStop", {intToValue(4)}); }, 4},
        {"gotoAndStop(\"2\") is a number", [&] { s.call(mc, "gotoAndStop", {s.s("2")}); }, 2},
        {"gotoAndStop(\"mid\") is a label", [&] { s.call(mc, "gotoAndStop", {s.s("mid")}); }, 3},
        {"nextFrame", [&] { s.call(mc, "nextFrame"); }, 4},
        {"prevFrame twice", [&] { s.call(mc, "prevFrame"); s.call(mc, "prevFrame"); }, 2},
        {"gotoAndPlay(0) is the first frame", [&] { s.call(mc, "gotoAndPlay", {intToValue(0)}); }, 1},
        {"a frame past the end is the last", [&] { s.call(mc, "gotoAndStop", {intToValue(9)}); }, 5},
        {"the lowest int", [&] { s.call(mc, "gotoAndStop", {intToValue(INT32_MIN)}); }, 1},
        {"a huge number as text", [&] { s.call(mc, "gotoAndStop", {s.s("1e300")}); }, 5},
        {"a huge negative number", [&] { s.call(mc, "gotoAndStop", {s.num(-1e300)}); }, 1},
    };
    for (Row& r : rows) {
      r.run();
      EXPECT_EQ(frame(), r.frame) << r.what;
    }
    s.call(mc, "gotoAndStop", {s.s("mid")});
    EXPECT_EQ(s.text(s.get(mc, "currentLabel")), "mid");
    EXPECT_EQ(s.text(s.get(mc, "currentFrameLabel")), "mid");
    // Frame 4 has no label itself. currentLabel therefore still names the last label passed, while
    // currentFrameLabel, which asks about this one frame, is null.
    s.call(mc, "nextFrame");
    EXPECT_EQ(s.text(s.get(mc, "currentLabel")), "mid");
    EXPECT_EQ(s.text(s.get(mc, "currentFrameLabel")), "null");

    // play and stop: isPlaying follows the natives, the timeline advances.
    s.call(mc, "gotoAndStop", {intToValue(1)});
    s.call(mc, "play");
    EXPECT_TRUE(valueToBoolean(s.get(mc, "isPlaying")));
    // Advances the movie's whole tree by one frame; the clip moves along because it is playing.
    list.advanceFrame(movie.node());
    EXPECT_EQ(frame(), 2);
    s.call(mc, "gotoAndStop", {intToValue(1)});  // stops, isPlaying still reads true
    EXPECT_TRUE(valueToBoolean(s.get(mc, "isPlaying")));
    // The goto stopped the clip, so this advance leaves it on frame 1 even though isPlaying still
    // reads true; stop is what turns that reading off.
    list.advanceFrame(movie.node());
    EXPECT_EQ(frame(), 1);
    s.call(mc, "stop");
    EXPECT_FALSE(valueToBoolean(s.get(mc, "isPlaying")));

    // The text "3x" is no number, so it is looked up as a label and not found. addFrameScript
    // takes pairs of frame index and function, so an odd count of arguments is refused.
    struct Bad {
      const char* what;
      std::function<void()> run;
      const char* cls;
      int32_t id;
    } bad[] = {
        {"an unknown label", [&] { s.call(mc, "gotoAndStop", {s.s("3x")}); }, "ArgumentError", 2109},
        {"a scene by name", [&] { s.call(mc, "gotoAndPlay", {intToValue(1), s.s("Scene 2")}); }, "ArgumentError", 2108},
        {"addFrameScript(1)", [&] { s.call(mc, "addFrameScript", {intToValue(1)}); }, "ArgumentError", 2001},
        {"addFrameScript of three", [&] { s.call(mc, "addFrameScript", {intToValue(1), kNullObjectValue, intToValue(2)}); },
         "ArgumentError", 2001},
    };
    for (Bad& b : bad) {
      Thrown t = s.thrown(b.run);
      EXPECT_EQ(t.className, b.cls) << b.what;
      EXPECT_EQ(t.id, b.id) << b.what;
      // A refused call must leave the clip where it was, on frame 1.
      EXPECT_EQ(frame(), 1) << b.what;
    }

    // Frame scripts (a bound pop of an Array shows each call); a goto
    // inside one waits for its end.
    ScriptValue log = s.array();
    // The log starts with three elements, and every run of the bound pop takes one away, so the
    // length shows how often a script ran: 3 to 2 after one run.
    s.call(log, "push", {intToValue(1), intToValue(2), intToValue(3)});
    Namespace* as3 = core->uniqueNamespace(core->makeNamespace(s.str("urn:ombrix:AS3"), 0, 0));
    Multiname pop(as3, s.str("pop"));
    ScriptValue f = s.top->getProperty(log, &pop, s.top->dispatchTableOf(log));
    // The frame indexes count from 0, so 0 and 3 belong to the frames script knows as 1 and 4.
    s.call(mc, "addFrameScript", {intToValue(0), f, intToValue(3), f});
    auto* clip = DisplayObject::ofValue(mc);
    EXPECT_TRUE(hasFrameScript(clip, 0));
    EXPECT_TRUE(hasFrameScript(clip, 3));
    EXPECT_FALSE(hasFrameScript(clip, 1));
    // The clip stands on frame 1, index 0, which has a script. The test depends on the clip not
    // having moved since the refused calls.
    EXPECT_TRUE(hasCurrentFrameScript(clip));
    runFrameScript(clip, 0);
    EXPECT_EQ(s.number(log, "length"), 2);
    runFrameScript(clip, 1);  // none there
    EXPECT_EQ(s.number(log, "length"), 2);
    s.call(mc, "addFrameScript", {intToValue(0), kNullObjectValue});  // null removes it
    EXPECT_FALSE(hasFrameScript(clip, 0));
    // Setting the flag by hand stands for being inside a running frame script. The goto is then
    // just remembered and the frame stays 1; once the flag is cleared, applyPendingGoto carries it
    // out and the clip lands on 4.
    clip->clip.inFrameScript = true;
    s.call(mc, "gotoAndStop", {intToValue(4)});
    EXPECT_EQ(frame(), 1);
    clip->clip.inFrameScript = false;
    applyPendingGoto(clip);
    EXPECT_EQ(frame(), 4);

    // A button showing the clip restarts it; stopAllMovieClips stops it.
    s.call(mc, "gotoAndStop", {intToValue(3)});
    s.call(mc, "stop");
    ScriptValue holder = s.sprite("holder");
    // The clip becomes the button's up state and is shown at once, which moves it out of the movie
    // and under holder. Being shown this way puts it back on frame 1 and starts it.
    s.call(holder, "addChild", {s.make(kClass_SimpleButton, {mc})});
    EXPECT_EQ(frame(), 1);
    EXPECT_TRUE(valueToBoolean(s.get(mc, "isPlaying")));
    // The advance now has to start from holder, since the clip no longer hangs below the movie's
    // node.
    list.advanceFrame(s.node(holder));
    EXPECT_EQ(frame(), 2);
    // The call has to reach the clip through the button, which is not itself a container, so it
    // must follow the nodes and not the script child lists.
    s.call(holder, "stopAllMovieClips");
    EXPECT_FALSE(valueToBoolean(s.get(mc, "isPlaying")));
    list.advanceFrame(s.node(holder));
    EXPECT_EQ(frame(), 2);

    // Without scene tables: one unnamed scene of every frame and every label.
    ScriptValue scenes = s.get(mc, "scenes");
    EXPECT_EQ(s.number(scenes, "length"), 1);
    ScriptValue only = s.get(mc, "currentScene");
    EXPECT_EQ(s.text(s.get(only, "name")), "");
    EXPECT_EQ(s.number(only, "numFrames"), 5);
    ScriptValue labels = s.get(mc, "currentLabels");
    // The one label of the timeline, "mid", belongs to the unnamed scene, and its frame number is
    // counted from 1.
    ASSERT_EQ(s.number(labels, "length"), 1);
    ScriptValue mid = s.top->getPublicProperty(labels, core->internUintString(0));
    EXPECT_EQ(s.text(s.get(mid, "name")), "mid");
    EXPECT_EQ(s.number(mid, "frame"), 3);

    // A clip made by script has no timeline of its own: the natives do nothing.
    ScriptValue plain = s.make(kClass_MovieClip);
    // On a clip with a timeline an unknown label raises 2109; here there is nothing to search, so
    // the call returns quietly.
    s.call(plain, "gotoAndStop", {s.s("nowhere")});
    EXPECT_EQ(s.number(plain, "totalFrames"), 0);
    EXPECT_EQ(s.text(s.get(plain, "scenes")), "null");
    // scenes is null for such a clip, yet currentLabels has to go through the current scene and so
    // raises the null reference error 1009.
    EXPECT_EQ(s.thrown([&] { s.get(plain, "currentLabels"); }).id, 1009);
  });
}

TEST(DisplayObjectClassesTest, ScenesNumberTheirOwnFramesAndHoldTheirLabels) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Script s{core, core->makeToplevelForDomain(nullptr)};
    PlayerSwfLink link(&world.player());
    DisplayList list(core->gc(), &link);
    // Scene "One" is frames 0-9, "Two" frames 10-24; labels at 0 and 12.
    test::SwfBuilder swf(10, false);
    // The table counts frames of the whole timeline from 0, while script sees frame numbers that
    // start again at 1 in every scene.
    swf.tags.sceneAndFrameLabels({{0, "One"}, {10, "Two"}}, {{0, "start"}, {12, "mid"}});
    for (int f = 0; f < 25; ++f) swf.tags.showFrame();
    NodeTimeline movie(&link, &list);
    ASSERT_TRUE(swf.open(movie));
    movie.gotoFrame(0, false);
    ASSERT_NE(movie.sceneData(), nullptr);
    // Here the script object takes over the movie's own root node, since the scene table belongs
    // to the main timeline.
    DisplayObject::setPendingNode(movie.node());
    ScriptValue mc = s.make(kClass_MovieClip);
    auto at = [&] {
      // Puts scene, frame within the scene and current label into one text, so each row below
      // checks all three at once.
      return s.text(s.get(s.get(mc, "currentScene"), "name")) + ":" + s.text(s.get(mc, "currentFrame")) + ":" +
             s.text(s.get(mc, "currentLabel"));
    };
    auto labelsOf = [&](ScriptValue scene) {
      // Each entry is name@frame followed by a space, which is why the expected texts end in one.
      std::string out;
      ScriptValue labels = s.get(scene, "labels");
      for (int32_t i = 0; i < static_cast<int32_t>(s.number(labels, "length")); ++i) {
        ScriptValue l = s.top->getPublicProperty(labels, core->internUintString(static_cast<uint32_t>(i)));
        out += s.text(s.get(l, "name")) + "@" + s.text(s.get(l, "frame")) + " ";
      }
      return out;
    };

    ScriptValue scenes = s.get(mc, "scenes");
    ASSERT_EQ(s.number(scenes, "length"), 2);
    ScriptValue one = s.top->getPublicProperty(scenes, core->internUintString(0));
    ScriptValue two = s.top->getPublicProperty(scenes, core->internUintString(1));
    EXPECT_EQ(s.text(s.get(one, "name")) + s.text(s.get(one, "numFrames")) + " " + labelsOf(one), "One10 start@1 ");
    // Scene "Two" starts at frame 10 of 25 and so has 15 frames. Its label at frame 12 is number
    // 12 - 10 + 1 = 3 within the scene.
    EXPECT_EQ(s.text(s.get(two, "name")) + s.text(s.get(two, "numFrames")) + " " + labelsOf(two), "Two15 mid@3 ");
    EXPECT_EQ(labelsOf(s.get(mc, "currentScene")), "start@1 ");
    EXPECT_EQ(at(), "One:1:start");
    EXPECT_EQ(s.number(mc, "totalFrames"), 25);

    // Plain numbers and labels are taken within the current scene unless a scene is named, so the
    // first row has to move to "Two" for the next ones to work. A refused row expects the position
    // of the row before it.
    struct Row {
      const char* what;
      std::function<void()> run;
      const char* at;
      int32_t error;
    } rows[] = {
        {"frame 5 of Two", [&] { s.call(mc, "gotoAndStop", {intToValue(5), s.s("Two")}); }, "Two:5:mid", 0},
        {"a label of the current scene", [&] { s.call(mc, "gotoAndStop", {s.s("mid")}); }, "Two:3:mid", 0},
        {"a label of another scene", [&] { s.call(mc, "gotoAndStop", {s.s("start")}); }, "Two:3:mid", 2109},
        {"a label named in the wrong scene", [&] { s.call(mc, "gotoAndStop", {s.s("mid"), s.s("One")}); },
         "Two:3:mid", 2109},
        {"a scene that is not there", [&] { s.call(mc, "gotoAndStop", {intToValue(1), s.s("Three")}); },
         "Two:3:mid", 2108},
        {"scene names count case", [&] { s.call(mc, "gotoAndStop", {intToValue(1), s.s("two")}); }, "Two:3:mid",
         2108},
        {"the next scene after the last", [&] { s.call(mc, "nextScene"); }, "Two:1:start", 0},
        {"the previous scene", [&] { s.call(mc, "prevScene"); }, "One:1:start", 0},
        {"the previous scene before the first", [&] { s.call(mc, "prevScene"); }, "One:1:start", 0},
        {"the next scene", [&] { s.call(mc, "nextScene"); }, "Two:1:start", 0},
        {"a frame past its scene runs into the timeline's end", [&] { s.call(mc, "gotoAndStop", {intToValue(99)}); },
         "Two:15:mid", 0},
    };
    for (Row& r : rows) {
      Thrown t = s.thrown(r.run);
      EXPECT_EQ(t.id, r.error) << r.what;
      // At the first frame of "Two" the label still reads "start": it is the last label at or
      // before that frame on the whole timeline, since "mid" comes two frames later. Frame 99 ends
      // at the last frame, number 15 of "Two".
      EXPECT_EQ(at(), r.at) << r.what;
    }
    // The scene calls play.
    s.call(mc, "stop");
    EXPECT_FALSE(valueToBoolean(s.get(mc, "isPlaying")));
    // The clip was stopped just above, so isPlaying can read true only because moving to another
    // scene starts playing.
    s.call(mc, "prevScene");
    EXPECT_TRUE(valueToBoolean(s.get(mc, "isPlaying")));

    ScriptValue label = s.make(kClass_FrameLabel, {s.s("a"), intToValue(4)});
    EXPECT_EQ(s.text(s.get(label, "name")) + s.text(s.get(label, "frame")), "a4");
  });
}

TEST(DisplayObjectClassesTest, HitTestsAgainstBoundsInTheTopSpace) {
  inScript([](Script& s) {
    ScriptValue outer = s.sprite(), a = s.make(kClass_Shape), b = s.make(kClass_Shape);
    s.call(outer, "addChild", {a});
    s.call(outer, "addChild", {b});
    s.set(outer, "x", s.num(100));
    s.content(a, SRECT{0, 200, 0, 200});  // 10 x 10 pixels at 100, 0
    s.content(b, SRECT{0, 200, 0, 200});
    // a covers 100 to 110 and b now 110 to 120 in the top space, so the two share just the edge at
    // 110.
    s.set(b, "x", s.num(10));                      // touches a's right edge
    struct Row {
      double x, y;
      // Both edges count as inside, hence the hits at (100, 0) and (110, 10), while a tenth of a
      // pixel outside misses. The point (5, 5) would lie in a's own space but not in the top
      // space, which is the one the method uses.
      bool hit;
    } rows[] = {{100, 0, true}, {110, 10, true}, {105, 5, true}, {99.9, 5, false}, {110.1, 5, false}, {5, 5, false}};
    for (const Row& r : rows) {
      EXPECT_EQ(valueToBoolean(s.call(a, "hitTestPoint", {s.num(r.x), s.num(r.y)})), r.hit) << r.x << "," << r.y;
      // The content counts by its bounds, so the shape flag must not change the answer for any
      // row.
      EXPECT_EQ(valueToBoolean(s.call(a, "hitTestPoint", {s.num(r.x), s.num(r.y), kTrueValue})), r.hit) << r.x;
    }
    // The container covers what its children cover, and only that with the shape flag.
    EXPECT_TRUE(valueToBoolean(s.call(outer, "hitTestPoint", {s.num(115), s.num(5)})));
    EXPECT_TRUE(valueToBoolean(s.call(outer, "hitTestObject", {a})));
    EXPECT_TRUE(valueToBoolean(s.call(a, "hitTestObject", {b})));  // edges touch
    // 10.05 pixels are 201 twips, which leaves a gap of one twip between the two, enough to end
    // the touch.
    s.set(b, "x", s.num(10.05));
    EXPECT_FALSE(valueToBoolean(s.call(a, "hitTestObject", {b})));
    // An empty sprite has no bounds, so it touches nothing, even though both objects could be
    // measured from the same origin.
    EXPECT_FALSE(valueToBoolean(s.call(s.sprite(), "hitTestObject", {a})));  // nothing to hit
    Thrown t = s.thrown([&] { s.call(a, "hitTestObject", {kNullObjectValue}); });
    EXPECT_EQ(t.id, 2007);
  });
}

TEST(DisplayObjectClassesTest, GetRectLeavesStrokesOutAndShapeTestsPassOverHiddenContent) {
  inScript([](Script& s) {
    ScriptValue box = s.sprite(), a = s.make(kClass_Shape);
    s.call(box, "addChild", {a});
    s.set(box, "x", s.num(100));
    // Content with a 1-pixel stroke around its edges: edges 1..9, strokes 0..10.
    auto c = std::make_unique<CharacterRecord>();
    c->init(nullptr, 0, CharacterKind::BitmapData, 255);
    // bounds takes in the strokes and edgeBounds leaves them out. getBounds uses the first and
    // getRect the second: 200 twips give a width of 10, 160 give 8.
    c->bounds = SRECT{0, 200, 0, 200};
    c->edgeBounds = SRECT{20, 180, 20, 180};
    s.node(a)->setCharacter(c.get());
    s.node(a)->adoptCharacter(std::move(c));
    struct Row {
      const char* method;
      double x, width;
    } rows[] = {{"getBounds", 100, 10}, {"getRect", 101, 8}};
    for (const Row& r : rows) {
      // With box at x 100, the edges that start at 20 twips lie at 101 pixels, and the strokes
      // start at 100.
      ScriptValue rect = s.call(a, r.method, {s.make(kClass_Sprite)});  // an off-tree target: top space
      EXPECT_EQ(s.number(rect, "x"), r.x) << r.method;
      EXPECT_EQ(s.number(rect, "width"), r.width) << r.method;
      // The container has no content of its own, so its width comes from the child, and the
      // difference between the two methods has to survive the way up.
      EXPECT_EQ(s.number(s.call(box, r.method, {box}), "width"), r.width) << r.method;
    }
    // Hidden content is still measured, but a shape test passes over it.
    s.set(a, "visible", kFalseValue);
    // Without the shape flag the test goes by bounds, which still count the hidden child; with the
    // flag it asks what is really shown.
    EXPECT_TRUE(valueToBoolean(s.call(box, "hitTestPoint", {s.num(105), s.num(5)})));
    EXPECT_FALSE(valueToBoolean(s.call(box, "hitTestPoint", {s.num(105), s.num(5), kTrueValue})));
  });
}

TEST(DisplayObjectClassesTest, ARegisteredListDecidesWhatIsOnStage) {
  inScript([](Script& s) {
    ScriptValue top = s.sprite("top"), kid = s.sprite("kid");
    ScriptValue log = s.listen(kid, {"added", "addedToStage", "removed", "removedFromStage"});
    // Without a stage object above, nothing is on stage.
    s.call(top, "addChild", {kid});
    EXPECT_EQ(s.heard(log), "added");
    s.call(top, "removeChild", {kid});
    EXPECT_EQ(s.heard(log), "removed");
    // The player's list names `top` its stage node: the stage events follow.
    DisplayList list(s.core->gc(), nullptr);
    // A list that knows its stage node is not enough by itself; it counts for the events once it
    // is registered on the next line.
    list.setStageNode(s.node(top));
    displaytree::registerList(&list);
    s.call(top, "addChild", {kid});
    EXPECT_EQ(s.heard(log), "added addedToStage");
    s.call(top, "removeChild", {kid});
    EXPECT_EQ(s.heard(log), "removed removedFromStage");
    // The list is a local, so it has to be taken out of the registry before it goes out of scope.
    // From here on top is no longer a stage, and adding kid sends just "added".
    displaytree::unregisterList(&list);
    s.call(top, "addChild", {kid});
    EXPECT_EQ(s.heard(log), "added");
  });
}

TEST(DisplayObjectClassesTest, InputPointsMapBetweenTheStageAndTheObject) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    ScriptValue box = s.sprite(), kid = s.sprite();
    s.call(box, "addChild", {kid});
    s.set(box, "x", s.num(100));
    s.set(box, "y", s.num(50));
    s.set(kid, "scaleX", s.num(2));
    s.set(kid, "scaleY", s.num(2));
    DisplayObject* k = DisplayObject::ofValue(kid);
    double x = 0, y = 0;
    // Off stage there is no stage point; the inverse mapping needs no stage.
    EXPECT_FALSE(k->localToStage(3, 4, &x, &y));
    // This direction takes and gives twips: (2120 - 2000) / 2 = 60 and (1160 - 1000) / 2 = 80.
    ASSERT_TRUE(k->stageToLocal(2120, 1160, &x, &y));
    EXPECT_DOUBLE_EQ(x, 60);
    EXPECT_DOUBLE_EQ(y, 80);
    s.call(stage, "addChild", {box});
    // Here the units are pixels on both sides: 3 * 2 + 100 = 106 and 4 * 2 + 50 = 58. Mixing up
    // the units of the two calls gives results wrong by a factor of 20.
    ASSERT_TRUE(k->localToStage(3, 4, &x, &y));
    EXPECT_DOUBLE_EQ(x, 106);
    EXPECT_DOUBLE_EQ(y, 58);
    // A flattened object has no inverse.
    s.set(kid, "scaleY", s.num(0));
    EXPECT_FALSE(k->stageToLocal(2120, 1160, &x, &y));
  });
}

TEST(DisplayObjectClassesTest, TheListReadsMouseFlagsHitAreasAndButtonStatesFromTheScriptObjects) {
  inScript([](Script& s) {
    NodeScriptHooks& hooks = NodeScriptHooks::current();
    ScriptValue stage = objectToValue(newStageObject(s.top));
    ScriptValue box = s.sprite("box"), a = s.sprite("a");
    s.call(stage, "addChild", {box});
    s.call(box, "addChild", {a});
    ScriptValue leaf = s.make(kClass_Shape);  // content, not itself a target
    s.call(a, "addChild", {leaf});
    s.content(leaf, SRECT{0, 200, 0, 200});
    DisplayNode* stageNode = s.node(stage);
    // The point is in twips, (5, 5) in pixels, inside the leaf's 10 by 10 content.
    SPOINT p{100, 100};
    // The shape that is hit cannot take mouse events, so the hit goes to its nearest parent that
    // can.
    EXPECT_EQ(findInteractiveTarget(stageNode, p), s.node(a));
    s.set(a, "mouseEnabled", kFalseValue);
    // Turning mouseEnabled off clears just that flag; the children may still be hit.
    EXPECT_EQ(hooks.mouseFlags(s.node(a)), mouseflag::kChildren);
    EXPECT_EQ(findInteractiveTarget(stageNode, p), s.node(box));  // the enabled parent takes the hit
    s.set(box, "mouseEnabled", kFalseValue);
    // With a and box both refusing the mouse, no target is left on the way up, and the result is
    // null, not the stage's node.
    EXPECT_EQ(findInteractiveTarget(stageNode, p), nullptr);
    s.set(box, "mouseEnabled", kTrueValue);
    s.set(a, "mouseEnabled", kTrueValue);
    s.set(box, "mouseChildren", kFalseValue);
    s.set(box, "buttonMode", kTrueValue);
    EXPECT_EQ(hooks.mouseFlags(s.node(box)), mouseflag::kEnabled | mouseflag::kButtonMode);
    // a is enabled again, but mouseChildren is off on box, so box takes the hit for everything
    // below it.
    EXPECT_EQ(findInteractiveTarget(stageNode, p), s.node(box));

    // A sprite's hitArea, a button's hit-test state.
    ScriptValue area = s.sprite("area");
    EXPECT_EQ(hooks.hitArea(s.node(box)), nullptr);
    s.set(box, "hitArea", area);
    EXPECT_EQ(hooks.hitArea(s.node(box)), s.node(area));
    ScriptValue up = s.sprite("up"), down = s.sprite("down"), hit = s.sprite("hit");
    // The over state may be null; the hit-test state is the fourth argument, and hitArea gives it
    // back for a button.
    ScriptValue button = s.make(kClass_SimpleButton, {up, kNullObjectValue, down, hit});
    EXPECT_EQ(hooks.hitArea(s.node(button)), s.node(hit));
    EXPECT_TRUE(hooks.buttonEnabled(s.node(button)));
    s.set(button, "enabled", kFalseValue);
    EXPECT_FALSE(hooks.buttonEnabled(s.node(button)));
    // The list asks the button to show a state: its state object becomes its child.
    hooks.showButtonState(s.node(button), 3);
    // State 3 is down and state 1 is up. The child node is swapped each time, so only the state
    // asked for is linked below the button.
    EXPECT_EQ(s.nodeNames(button), "down");
    hooks.showButtonState(s.node(button), 1);
    EXPECT_EQ(s.nodeNames(button), "up");
    EXPECT_TRUE(hooks.scriptButton(s.node(button)));
    EXPECT_FALSE(hooks.scriptButton(s.node(box)));
    // Its hit state, never placed, is hit in the button's space: under a button moved away from the box, not at
    // the stage's origin where the state would lie on its own.
    s.set(button, "enabled", kTrueValue);
    ScriptValue hitShape = s.make(kClass_Shape);
    s.call(hit, "addChild", {hitShape});
    // The hit state's content is 400 by 400 twips, 20 pixels square. It hangs below hit, which is
    // itself linked nowhere in the stage's tree.
    s.content(hitShape, SRECT{0, 400, 0, 400});
    s.call(stage, "addChild", {button});
    s.set(button, "x", s.num(100));
    s.set(button, "y", s.num(100));
    // The button lies at (2000, 2000) twips, so the offset (200, 200) falls inside the 400-twip
    // square and 500 beyond it misses.
    EXPECT_EQ(findInteractiveTarget(stageNode, SPOINT{2000 + 200, 2000 + 200}), s.node(button));
    EXPECT_EQ(findInteractiveTarget(stageNode, SPOINT{2000 + 500, 2000 + 200}), nullptr);
    // At the origin the hit state must not be found as if it lay there untransformed; box and its
    // content are what lies at that point.
    EXPECT_NE(findInteractiveTarget(stageNode, SPOINT{100, 100}), s.node(button));
  });
}

TEST(DisplayObjectClassesTest, TheStageKeepsTheFocusItIsGiven) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    ScriptValue a = s.sprite("a");
    s.call(stage, "addChild", {a});
    EXPECT_EQ(s.text(s.get(stage, "focus")), "null");
    s.set(stage, "focus", a);
    EXPECT_EQ(s.get(stage, "focus"), a);
    // The native side has to agree with script: the stage keeps the focus as a node that input
    // code can use.
    EXPECT_EQ(DisplayObject::ofValue(stage)->focusNode(), s.node(a));
    // A direction that is none of the known words raises 2004 before the focus is touched, so a
    // still has it afterwards.
    EXPECT_EQ(s.thrown([&] { s.call(stage, "assignFocus", {kNullObjectValue, s.s("sideways")}); }).id, 2004);
    EXPECT_EQ(s.get(stage, "focus"), a);
    s.call(stage, "assignFocus", {kNullObjectValue, s.s("none")});
    EXPECT_EQ(s.text(s.get(stage, "focus")), "null");
    EXPECT_FALSE(valueToBoolean(s.call(stage, "isFocusInaccessible")));
    // The constant is read off the class object itself, because it is a static of FocusDirection
    // and belongs to no instance.
    ClassClosure* directions = s.top->apiClasses()->get(static_cast<uint32_t>(kClass_FocusDirection));
    EXPECT_EQ(s.text(s.get(objectToValue(directions), "BOTTOM")), "bottom");
  });
}

// A view at x 10 scrolled to x 95 with a 10-pixel box shows its child's
// content at 100..110 as 15..20 on the stage, cut at the box's right side.
TEST(DisplayObjectClassesTest, ScrolledContentIsUnderThePointWhereItIsDrawn) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    StageFrames frames(s.node(stage));
    ScriptValue view = s.sprite("view"), box = s.sprite("box"), a = s.make(kClass_Shape);
    s.set(a, "name", s.s("a"));
    s.call(stage, "addChild", {view});
    s.call(view, "addChild", {box});
    s.call(box, "addChild", {a});
    s.set(view, "x", s.num(10));
    s.set(box, "x", s.num(100));
    s.content(a, SRECT{0, 200, 0, 200});
    // Counts the objects found when the search starts at the given container; the point is in
    // stage pixels.
    auto under = [&](ScriptValue from, double x, double y) {
      ScriptValue list = s.call(from, "getObjectsUnderPoint", {s.make(kClass_Point, {s.num(x), s.num(y)})});
      return static_cast<int32_t>(s.number(list, "length"));
    };
    auto target = [&](double x, double y) {
      return findInteractiveTarget(s.node(stage), SPOINT{int32_t(x * 20), int32_t(y * 20)});
    };
    struct Row {
      // Traced with the scroll rectangle: a is drawn from 10 + 100 - 95 = 15 on, ten pixels wide,
      // and cut at the box's right side, 20. So 17 hits, 12 is in the box but left of a, and 22 is
      // past the cut. Without it a lies at 110 to 120, and only 115 hits.
      double x, y;
      bool scrolled, plain;  // a under the point with the scroll rectangle, without it
    } rows[] = {{17, 5, true, false}, {12, 5, false, false}, {22, 5, false, false}, {115, 5, false, true}};
    // The middle pass sets the rectangle and the last one clears it, so anything the search
    // remembers about the tree has to be renewed in both directions.
    for (bool scrolled : {false, true, false}) {
      // Set after a search: the next search after a frame must see it.
      s.set(view, "scrollRect",
            scrolled ? s.make(kClass_Rectangle, {s.num(95), s.num(0), s.num(10), s.num(10)}) : kNullObjectValue);
      // The change counts from the next calculated frame on; without this call the checks would
      // still see the state of the pass before.
      frames.draw();
      for (const Row& r : rows) {
        const bool hit = scrolled ? r.scrolled : r.plain;
        SCOPED_TRACE(std::to_string(r.x) + (scrolled ? " scrolled" : " plain"));
        // a is a Shape and takes no mouse events, so the target is its parent box, while
        // getObjectsUnderPoint counts a itself.
        EXPECT_EQ(target(r.x, r.y), hit ? s.node(box) : nullptr);
        EXPECT_EQ(under(box, r.x, r.y), hit ? 1 : 0);
        EXPECT_EQ(under(view, r.x, r.y), hit ? 1 : 0);
        EXPECT_EQ(valueToBoolean(s.call(a, "hitTestPoint", {s.num(r.x), s.num(r.y), kTrueValue})), hit);
      }
    }
  });
}

// p at x 10 scaled 2 holds box at x 20, scrolled to (5, 5) with a 30 x 20
// box, which holds a 40-pixel square a at (30, 10). The box is all box and
// p show; a is drawn at (25 + u, 5 + v) in box's space, (100 + 2u, 10 + 2v)
// on the stage; a's own place in box (x, y, width) is not moved. The pixel
// bounds of box are its content's, a at its place, not cut to the box.
TEST(DisplayObjectClassesTest, AScrolledSpriteMeasuresAsItsBox) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    StageFrames frames(s.node(stage));
    ScriptValue p = s.sprite("p"), box = s.sprite("box"), a = s.make(kClass_Shape);
    s.call(stage, "addChild", {p});
    s.call(p, "addChild", {box});
    s.call(box, "addChild", {a});
    s.set(p, "x", s.num(10));
    s.set(p, "scaleX", s.num(2));
    s.set(p, "scaleY", s.num(2));
    s.set(box, "x", s.num(20));
    s.set(a, "x", s.num(30));
    s.set(a, "y", s.num(10));
    s.content(a, SRECT{0, 800, 0, 800});
    s.set(box, "scrollRect", s.make(kClass_Rectangle, {s.num(5), s.num(5), s.num(30), s.num(20)}));
    frames.draw();
    auto rect = [&](ScriptValue r) {
      return "(" + s.text(s.get(r, "x")) + ", " + s.text(s.get(r, "y")) + ", " + s.text(s.get(r, "width")) + ", " +
             s.text(s.get(r, "height")) + ")";
    };
    // Worked for a on the stage: in box it moves from (30, 10) to (25, 5) by the scroll, in p to
    // (45, 5), and on the stage to (10 + 2 * 45, 2 * 5) = (100, 10) with sides of 80. For box the
    // scroll rectangle's size counts and not a: 30 by 20, doubled to 60 by 40.
    struct Row {
      ScriptValue node, space;
      const char* bounds;
    } rows[] = {
        {box, box, "(0, 0, 30, 20)"},   {box, p, "(20, 0, 30, 20)"},  {box, stage, "(50, 0, 60, 40)"},
        {p, p, "(20, 0, 30, 20)"},      {p, stage, "(50, 0, 60, 40)"}, {a, a, "(0, 0, 40, 40)"},
        {a, box, "(25, 5, 40, 40)"},    {a, p, "(45, 5, 40, 40)"},    {a, stage, "(100, 10, 80, 80)"},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(s.text(s.get(r.node, "name")) + " in " + s.text(s.get(r.space, "name")));
      EXPECT_EQ(rect(s.call(r.node, "getBounds", {r.space})), r.bounds);
      // Content made by Script::content has equal bounds and edges, so getRect must give the same
      // texts as getBounds.
      EXPECT_EQ(rect(s.call(r.node, "getRect", {r.space})), r.bounds);
    }
    // width and height are in the parent's space: p is 30 by 20 doubled, while the scale of p does
    // not count for box itself.
    struct Size {
      ScriptValue node;
      double width, height;
    } sizes[] = {{box, 30, 20}, {p, 60, 40}, {a, 40, 40}};
    for (const Size& k : sizes) {
      EXPECT_EQ(s.number(k.node, "width"), k.width);
      EXPECT_EQ(s.number(k.node, "height"), k.height);
    }
    EXPECT_EQ(s.number(a, "x"), 30);
    struct Drawn {
      ScriptValue node;
      const char* matrix;
      // The two matrices differ by what the scroll does to children: box's own has tx 10 + 2 * 20
      // = 50 and no scroll, and a's has it. The pixels of box take a at its unscrolled place: 50 +
      // 2 * 30 = 110 and 2 * 10 = 20.
      const char* pixels;
    } drawn[] = {{box, "(a=2, b=0, c=0, d=2, tx=50, ty=0)", "(110, 20, 80, 80)"},
                 {a, "(a=2, b=0, c=0, d=2, tx=100, ty=10)", "(100, 10, 80, 80)"}};
    for (const Drawn& k : drawn) {
      ScriptValue t = s.get(k.node, "transform");
      EXPECT_EQ(s.text(s.get(t, "concatenatedMatrix")), k.matrix);
      EXPECT_EQ(rect(s.get(t, "pixelBounds")), k.pixels);
    }
    // Event points (stageX from localX, localX from the pointer) too: a's
    // (3, 4) is drawn at (106, 18) on the stage.
    DisplayObject* k = DisplayObject::ofValue(a);
    double x = 0, y = 0;
    ASSERT_TRUE(k->localToStage(3, 4, &x, &y));
    EXPECT_DOUBLE_EQ(x, 106);
    EXPECT_DOUBLE_EQ(y, 18);
    // The input is in twips, and so is the answer: the point drawn at (106, 18) pixels comes back
    // as 60 and 80 twips, which is (3, 4).
    ASSERT_TRUE(k->stageToLocal(106 * 20, 18 * 20, &x, &y));
    EXPECT_DOUBLE_EQ(x, 3 * 20);
    EXPECT_DOUBLE_EQ(y, 4 * 20);
    // Without the scroll rectangle everything measures by its content again
    // from the next frame on.
    s.set(box, "scrollRect", kNullObjectValue);
    // No frame has been calculated since the rectangle was cleared, so p still measures as the
    // scrolled box, 60 wide. After the draw the 40-pixel square counts again and gives 80.
    EXPECT_EQ(s.number(p, "width"), 60);
    frames.draw();
    EXPECT_EQ(rect(s.call(a, "getBounds", {stage})), "(110, 20, 80, 80)");
    EXPECT_EQ(s.number(p, "width"), 80);
  });
}

TEST(DisplayObjectClassesTest, ObjectsUnderAPointComeInHitOrder) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    ScriptValue box = s.sprite("box"), a = s.make(kClass_Shape), b = s.make(kClass_Shape);
    s.set(a, "name", s.s("a"));
    s.set(b, "name", s.s("b"));
    s.call(box, "addChild", {a});
    s.call(box, "addChild", {b});
    s.set(box, "x", s.num(100));
    s.content(a, SRECT{0, 200, 0, 200});    // 100..110 on the stage
    s.content(b, SRECT{100, 300, 0, 200});  // 105..115
    auto under = [&](double x, double y) {
      ScriptValue list = s.call(box, "getObjectsUnderPoint", {s.make(kClass_Point, {s.num(x), s.num(y)})});
      std::string out;
      for (int32_t i = 0; i < static_cast<int32_t>(s.number(list, "length")); ++i) {
        if (i) out += ",";
        out += s.text(s.get(s.top->getPublicProperty(list, s.core->internUintString(uint32_t(i))), "name"));
      }
      return out;
    };
    // box is not on a stage yet, so the list is empty although the point lies over both shapes.
    EXPECT_EQ(under(107, 5), "");  // on no stage
    s.call(stage, "addChild", {box});
    struct Row {
      double x, y;
      const char* names;
    } rows[] = {{107, 5, "a,b"}, {102, 5, "a"}, {112, 9, "b"}, {200, 5, ""}, {107, 20, ""}};
    for (const Row& r : rows) EXPECT_EQ(under(r.x, r.y), r.names) << r.x << "," << r.y;
    s.set(a, "visible", kFalseValue);
    EXPECT_EQ(under(107, 5), "b");
    EXPECT_EQ(s.thrown([&] { s.call(box, "getObjectsUnderPoint", {kNullObjectValue}); }).id, 2007);
    EXPECT_FALSE(valueToBoolean(s.call(box, "areInaccessibleObjectsUnderPoint", {s.make(kClass_Point)})));
    // The hook takes the native script object and has to give the node behind it, the same one the
    // tests reach through node().
    EXPECT_EQ(NodeScriptHooks::current().nodeOfScriptObject(DisplayObject::ofValue(box)), s.node(box));
  });
}

TEST(DisplayObjectClassesTest, TheStageKeepsItsSettingsAndRefusesWhatAStageIsNot) {
  inScript([](Script& s) {
    ScriptValue stage = objectToValue(newStageObject(s.top));
    // The rows run in order and one depends on it: "nonsense" is not accepted and raises nothing,
    // so quality still reads "8X8" from the row before. The colour reads back with a full top
    // byte: 0xFF123456 is 4279383126.
    struct Setting {
      const char* property;
      ScriptValue value;
      const char* reads;
    } rows[] = {
        {"align", s.s("tl"), "TL"},          {"align", s.s("LT"), "TL"},         {"align", s.s("xyz"), ""},
        {"align", s.s("rb"), "BR"},          {"scaleMode", s.s("noScale"), "noScale"},
        {"quality", s.s("best"), "BEST"},    {"quality", s.s("8x8linear"), "8X8"},
        {"quality", s.s("nonsense"), "8X8"}, {"quality", s.s("low"), "LOW"},
        {"color", intToValue(0x123456), "4279383126"},
    };
    for (const Setting& r : rows) {
      s.set(stage, r.property, r.value);
      EXPECT_EQ(s.text(s.get(stage, r.property)), r.reads) << r.property;
    }
    EXPECT_EQ(s.text(s.get(stage, "colorCorrectionSupport")), "notSupported");
    // Reading x works; every refused setter raises 2071 and leaves the value.
    EXPECT_EQ(s.number(stage, "x"), 0);
    // The stage inherits these setters from the display object, and each has to refuse before
    // storing anything; x is read again after the loop to make sure.
    for (const char* p : {"x", "y", "rotation", "scaleX", "scaleY", "alpha", "width", "height"}) {
      Thrown t = s.thrown([&] { s.set(stage, p, s.num(5)); });
      EXPECT_EQ(t.className, "IllegalOperationError") << p;
      EXPECT_EQ(t.id, 2071) << p;
    }
    EXPECT_EQ(s.number(stage, "x"), 0);
    for (const char* p : {"visible", "tabEnabled", "mouseEnabled"}) {
      EXPECT_EQ(s.thrown([&] { s.set(stage, p, kFalseValue); }).id, 2071) << p;
    }
    EXPECT_EQ(s.thrown([&] { s.set(stage, "name", s.s("n")); }).id, 2071);
    EXPECT_EQ(s.thrown([&] { s.set(stage, "tabIndex", intToValue(1)); }).id, 2071);
    // Unlike align and quality, scaleMode is compared with its case, and an unknown word is an
    // error.
    struct Bad {
      const char* what;
      std::function<void()> run;
      const char* cls;
      int32_t id;
    } bad[] = {
        {"scaleMode in other case", [&] { s.set(stage, "scaleMode", s.s("NOSCALE")); }, "ArgumentError", 2008},
        {"scaleMode = null", [&] { s.set(stage, "scaleMode", kNullObjectValue); }, "TypeError", 2007},
        {"align = null", [&] { s.set(stage, "align", kNullObjectValue); }, "TypeError", 2007},
        {"quality = null", [&] { s.set(stage, "quality", kNullObjectValue); }, "TypeError", 2007},
        {"mouseLock", [&] { s.set(stage, "mouseLock", kTrueValue); }, "Error", 3708},
    };
    for (Bad& b : bad) {
      Thrown t = s.thrown(b.run);
      EXPECT_EQ(t.className, b.cls) << b.what;
      EXPECT_EQ(t.id, b.id) << b.what;
    }
    // Two refused settings came before this; the mode must still be the one set in the table
    // above.
    EXPECT_EQ(s.text(s.get(stage, "scaleMode")), "noScale");
    // Children still come and go.
    ScriptValue child = s.sprite("c");
    s.call(stage, "addChild", {child});
    EXPECT_EQ(s.names(stage), "c");
  });
}

TEST(DisplayObjectClassesTest, DisplayEffectsAreKeptForTheNodeAndReadBack) {
  inScript([](Script& s) {
    ScriptValue a = s.sprite("a");
    DisplayNode* n = s.node(a);
    // Tells whether the node was marked changed since the last call and clears the mark, so each
    // check answers for the settings made since the one before.
    auto changed = [&] {
      bool c = n->hasFlag(nodeflag::kChanged);
      n->clearFlags(nodeflag::kChanged);
      return c;
    };
    auto effects = [&] { return nodeEffects(n); };
    // A node has no effects record until one is set; code that reads nodeEffects must be ready for
    // null.
    EXPECT_EQ(effects(), nullptr);
    EXPECT_FALSE(valueToBoolean(s.get(a, "cacheAsBitmap")));
    EXPECT_EQ(s.text(s.get(a, "opaqueBackground")), "null");
    EXPECT_EQ(s.text(s.get(a, "scrollRect")), "null");
    EXPECT_EQ(s.number(s.get(a, "filters"), "length"), 0);
    // Clears the mark left over from making the sprite, or the first check below would pass
    // without any setting having worked.
    changed();

    s.set(a, "cacheAsBitmap", kTrueValue);
    EXPECT_TRUE(valueToBoolean(s.get(a, "cacheAsBitmap")));
    EXPECT_TRUE(changed());
    s.set(a, "cacheAsBitmap", kTrueValue);  // no change: nothing redrawn
    EXPECT_FALSE(changed());
    s.set(a, "cacheAsBitmap", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.get(a, "cacheAsBitmap")));

    // The colour keeps its three bytes; null and undefined clear it.
    s.set(a, "opaqueBackground", s.num(double(0x7F123456)));
    // The top byte 0x7F is dropped and 0x123456 is left; the record keeps its parts separately,
    // with red as 0x12.
    EXPECT_EQ(s.number(a, "opaqueBackground"), double(0x123456));
    EXPECT_EQ(effects()->red, 0x12);
    EXPECT_TRUE(changed());
    s.set(a, "opaqueBackground", kUndefinedValue);
    EXPECT_EQ(s.text(s.get(a, "opaqueBackground")), "null");

    // The expected sizes fit a rounding of the edges and not of the sizes: 10.4 and 10.4 + 30.5 =
    // 40.9 become 10 and 41, so the width is 31; 20.6 and 61.1 become 21 and 61, so the height is
    // 40. The limit 107374182 is the largest int divided by 20.
    struct Rect {
      double x, y, w, h;
      const char* readBack;
    } rects[] = {
        {10.4, 20.6, 30.5, 40.5, "(x=10, y=21, w=31, h=40)"},
        {5, 5, -10, 8, "(x=5, y=5, w=0, h=8)"},  // a negative width keeps 0
        // Far rectangles saturate at what twips hold instead of wrapping around.
        {4e9, -4e9, 1, 1, "(x=107374182, y=-107374182, w=0, h=0)"},
        {NAN, 1, 2, NAN, "(x=0, y=1, w=0, h=0)"},
    };
    for (const Rect& r : rects) {
      s.set(a, "scrollRect", s.make(kClass_Rectangle, {s.num(r.x), s.num(r.y), s.num(r.w), s.num(r.h)}));
      EXPECT_EQ(s.text(s.get(a, "scrollRect")), r.readBack) << r.x;
      // An empty rectangle is still a scroll rectangle and keeps its flag; only null takes it
      // away.
      EXPECT_TRUE(effects()->flags & NodeEffects::kScrollRect);
    }
    s.set(a, "scrollRect", kNullObjectValue);
    EXPECT_EQ(s.text(s.get(a, "scrollRect")), "null");

    // Filters are copied in and out: changing the object later changes neither.
    ScriptValue blur = s.make(kClass_BlurFilter, {s.num(4), s.num(6)});
    ScriptValue list = s.array();
    s.call(list, "push", {blur});
    s.set(a, "filters", list);
    // The filter is changed after it was assigned. The values read below must still be 4 and 6,
    // since the node holds its own copy.
    s.set(blur, "blurX", s.num(20));
    ScriptValue out = s.get(a, "filters");
    ASSERT_EQ(s.number(out, "length"), 1);
    ScriptValue first = s.get(out, "0");
    EXPECT_NE(first, blur);
    EXPECT_EQ(s.number(first, "blurX"), 4);
    EXPECT_EQ(s.number(first, "blurY"), 6);
    EXPECT_TRUE(valueToBoolean(s.get(a, "cacheAsBitmap")));  // filters cache the object
    // A bad element raises 2005 and keeps the filters there were.
    s.call(list, "push", {s.s("no filter")});
    Thrown t = s.thrown([&] { s.set(a, "filters", list); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 2005);
    // The list had one good and one bad element. The good one must not be stored on its own, so
    // the count stays at the single filter set before.
    EXPECT_EQ(effects()->filters.count(), 1);
    // A shader filter is refused too, since no shader yields a program here: without a shader (2171) and with
    // byte code (2004). No display object holds one, so none reaches a renderer.
    ByteArrayObject* code = ByteArrayClass::newByteArray(s.top);
    // Gives the shader some bytes of code, so that the second case fails on the code itself and
    // not for want of a shader.
    code->core().setLength(20);
    ScriptValue withCode = s.make(kClass_ShaderFilter, {s.make(kClass_Shader, {objectToValue(code)})});
    const std::pair<ScriptValue, int32_t> shaderFilters[] = {{s.make(kClass_ShaderFilter, {}), 2171},
                                                               {withCode, 2004}};
    for (const auto& [shaderFilter, id] : shaderFilters) {
      ScriptValue one = s.array();
      s.call(one, "push", {shaderFilter});
      Thrown refused = s.thrown([&] { s.set(a, "filters", one); });
      EXPECT_EQ(refused.className, "ArgumentError");
      EXPECT_EQ(refused.id, id);
      EXPECT_EQ(effects()->filters.count(), 1);
    }
    s.set(a, "filters", kNullObjectValue);
    EXPECT_EQ(s.number(s.get(a, "filters"), "length"), 0);
    // cacheAsBitmap was set to false early on and read true just because of the filters, so
    // clearing them brings the stored false back.
    EXPECT_FALSE(valueToBoolean(s.get(a, "cacheAsBitmap")));

    // A stage refuses every one of them.
    ScriptValue stage = objectToValue(newStageObject(s.top));
    // The value is null, which clears the effect on other objects, yet the stage still raises
    // 2071: it refuses the setter itself and not the value.
    for (const char* name : {"cacheAsBitmap", "opaqueBackground", "scrollRect", "filters"}) {
      Thrown r = s.thrown([&] { s.set(stage, name, kNullObjectValue); });
      EXPECT_EQ(r.id, 2071) << name;
    }
  });
}

// cacheAsBitmapMatrix keeps an invertible matrix (tx and ty in twips) and
// refuses a singular one (2004), which clears it; accessibilityProperties
// keeps what it is given.
TEST(DisplayObjectClassesTest, CacheMatricesAndAccessibilityPropertiesAreKept) {
  inScript([](Script& s) {
    ScriptValue o = s.sprite();
    EXPECT_TRUE(isNullValue(s.get(o, "cacheAsBitmapMatrix")));
    s.set(o, "cacheAsBitmapMatrix", s.make(kClass_Matrix, {s.num(2), s.num(0), s.num(0), s.num(0.5), s.num(10.5), s.num(-3)}));
    ScriptValue m = s.get(o, "cacheAsBitmapMatrix");
    EXPECT_EQ(s.number(m, "a"), 2);
    EXPECT_EQ(s.number(m, "d"), 0.5);
    // 10.5 pixels are exactly 210 twips, so nothing is lost on the way through the node.
    EXPECT_EQ(s.number(m, "tx"), 10.5);
    EXPECT_EQ(s.number(m, "ty"), -3);
    // The determinant is 1 * 4 - 2 * 2 = 0, so the matrix cannot be inverted. The valid one set
    // before is gone afterwards, unlike most refused settings here, which keep the old value.
    Thrown t = s.thrown([&] { s.set(o, "cacheAsBitmapMatrix", s.make(kClass_Matrix, {s.num(1), s.num(2), s.num(2), s.num(4)})); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 2004);
    EXPECT_TRUE(isNullValue(s.get(o, "cacheAsBitmapMatrix")));
    // Any object will do for this check, and an Array is at hand; the property must give back the
    // same object.
    ScriptValue props = s.array();
    s.set(o, "accessibilityProperties", props);
    EXPECT_EQ(s.get(o, "accessibilityProperties"), props);
    s.set(o, "accessibilityProperties", kNullObjectValue);
    EXPECT_TRUE(isNullValue(s.get(o, "accessibilityProperties")));
  });
}

// The display classes' hooks are process-wide, and every isolate's DisplayObject class init installs them again
// (the same ones) while the other players' threads read them. The thread sanitizer reports every pair of this
// test when the stores and loads are plain.
TEST(DisplayHooksTest, AnIsolatesClassInitInstallsTheHooksAgainWhileAnotherThreadReadsThem) {
  // The hooks are installed once before the thread starts, so the reading loop below finds them
  // set from its first pass and has a pointer to compare with.
  installDisplayScriptHooks();
  installBitmapDataResolvers();
  NodeScriptHooks* const installed = &NodeScriptHooks::current();
  // Stands for other players starting up: each pass repeats the installing calls while the main
  // thread reads.
  std::thread isolate([] {
    for (int i = 0; i < 200; ++i) {
      installDisplayScriptHooks();
      installBitmapDataResolvers();
      installBitmapSurfaceLookup();
    }
  });
  int same = 0;
  for (int i = 0; i < 200; ++i) {
    // Installing again has to leave the same hooks object in force. A pass that saw another
    // address would lower the count below 200.
    same += &NodeScriptHooks::current() == installed ? 1 : 0;
    // A null argument has nothing to look up, so the call mainly loads the installed function
    // while the other thread stores it, and gives null back.
    EXPECT_EQ(bitmap::drawableSubtreeOf(nullptr), nullptr);
    EXPECT_EQ(bitmap::symbolPixelsOf(nullptr).words, nullptr);
  }
  // The thread has to be joined before it goes out of scope, because destroying a joinable
  // std::thread ends the process.
  isolate.join();
  EXPECT_EQ(same, 200);
}

}  // namespace
}  // namespace qz
