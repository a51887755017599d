// Compiled bodies of the recogniser worker's block: the document class takes
// its channels and templates, and answers each area list through the
// recogniser (qz_recogniser, plain C++).
#include <memory>
#include <mutex>
#include <vector>

#include "app/recogniser/Recogniser.h"
#include "vecl/RecogniserTemplates.h"
#include "vecl/RecogniserWorker.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_vecl {
using namespace as;

namespace {

// One recogniser for every worker of the process: the model is read once and
// recognise() keeps no state, so workers on several threads share it. A
// worker given other bytes gets its own model; one already answering keeps
// the one it holds.
struct SharedRecogniser {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  std::shared_ptr<const recogniser::Recogniser> recogniser;
};

SharedRecogniser& shared() {
  static SharedRecogniser s;
  return s;
}

std::shared_ptr<const recogniser::Recogniser> currentRecogniser() {
  std::lock_guard<std::mutex> g(shared().lock);
  return shared().recogniser;
}

bool isObject(ScriptValue v) { return isObjectValue(v) && valueObject(v) != nullptr; }

// Bounds on what one message may hold, far above what a board sends.
constexpr uint32_t kMaxAreas = 256, kMaxStrokes = 1024, kMaxNumbers = 1u << 20;

uint32_t lengthOf(AotBody& cx, ScriptValue list, uint32_t limit) {
  double n = cx.toNumber(cx.get(list, "length"_name));
  return n > 0 ? uint32_t(std::min(n, double(limit))) : 0;
}

// The area list as the board sends it: [[strokes, left, top, right, bottom, spriteIndex], ...], each stroke a
// Vector.<Number> of x, y pairs. False when it is not such a list. May run script (getters of what arrived).
bool readAreas(AotBody& cx, ScriptValue list, std::vector<recogniser::Area>& out) {
  if (!isObject(list)) return false;
  const uint32_t count = lengthOf(cx, list, kMaxAreas);
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue record = cx.at(list, i);
    if (!isObject(record)) return false;
    ScriptValue strokes = cx.at(record, 0);
    if (!isObject(strokes)) return false;
    recogniser::Area area;
    const uint32_t n = lengthOf(cx, strokes, kMaxStrokes);
    for (uint32_t k = 0; k < n; ++k) {
      ScriptValue stroke = cx.at(strokes, k);
      if (!isObject(stroke)) return false;
      std::vector<double> xy(lengthOf(cx, stroke, kMaxNumbers));
      for (uint32_t j = 0; j < xy.size(); ++j) xy[j] = cx.toNumber(cx.at(stroke, j));
      area.strokes.push_back(std::move(xy));
    }
    area.left = cx.toNumber(cx.at(record, 1));
    area.top = cx.toNumber(cx.at(record, 2));
    area.right = cx.toNumber(cx.at(record, 3));
    area.bottom = cx.toNumber(cx.at(record, 4));
    area.spriteIndex = uint32_t(cx.toInt(cx.at(record, 5)));
    out.push_back(std::move(area));
  }
  return true;
}

}  // namespace

void RecogniserTemplates_ctor(RecogniserTemplates self, MethodEnv* env) { AotBody(env).constructSuper(self); }

void RecogniserWorker_ctor(RecogniserWorker self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  // The application's Loader plays this file too, in the application's own isolate: there it does nothing.
  ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
  if (cx.get(current, "isPrimordial"_name) == kTrueValue) return;
  // The channels the application published before it started this worker.
  ScriptValue in = cx.call(current, "getSharedProperty"_name, "mainToWorker"_str);
  ScriptValue out = cx.call(current, "getSharedProperty"_name, "workerToMain"_str);
  cx.set(self, "mMainToWorker"_name, in);
  cx.set(self, "mWorkerToMain"_name, out);
  // The templates travel in this SWF as the binary character of RecogniserTemplates.
  ScriptValue templates = cx.construct(cx.lex("vecl::RecogniserTemplates"_name));
  self.mReady(RecogniserWorkerClass::of(cx).loadTemplates(ByteArrayObject::ofValue(templates)));
  if (!self.mReady()) cx.callValue(cx.lex("trace"_name), "RecogniserWorker: the templates are no digit model; every answer is 10"_str);
  // Messages sent before this listener existed are announced as it is added.
  if (isObject(in)) {
    cx.call(in, "addEventListener"_name, "channelMessage"_str, cx.get(self, "onAreaList"_name), false, 0, false);
  }
}

// One message per event: the whole area list in, one answer out.
void RecogniserWorker_onAreaList(RecogniserWorker self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue in = cx.get(self, "mMainToWorker"_name);
  ScriptValue out = cx.get(self, "mWorkerToMain"_name);
  if (!isObject(in) || !isObject(out)) return;
  if (cx.get(in, "messageAvailable"_name) != kTrueValue) return;
  ScriptValue areas = cx.call(in, "receive"_name, false);
  cx.call(out, "send"_name, cx.box(static_cast<ScriptObject*>(self.recognise(areas))), -1);
}

bool RecogniserWorker_static_loadTemplates(ClassClosure*, ByteArrayObject* bytes_, MethodEnv*) {
  if (!bytes_) return false;
  const ByteArrayCore& core = bytes_->core();
  std::vector<uint8_t> bytes(core.bytes(), core.bytes() + core.length());
  SharedRecogniser& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.recogniser && s.bytes == bytes) return true;
  auto r = std::make_shared<recogniser::Recogniser>();
  if (!r->loadModel(bytes.data(), bytes.size())) return false;
  s.recogniser = std::move(r);
  s.bytes = std::move(bytes);
  return true;
}

ArrayObject* RecogniserWorker_recognise(RecogniserWorker self, ScriptValue areas_, MethodEnv* env) {
  AotBody cx(env);
  std::vector<recogniser::Area> areas;
  std::shared_ptr<const recogniser::Recogniser> r = self.mReady() ? currentRecogniser() : nullptr;
  recogniser::Answer answer = r && readAreas(cx, areas_, areas) ? r->recognise(areas) : recogniser::notANumber();
  ScriptValue result = cx.newArray();
  for (uint32_t i = 0; i < answer.size(); ++i) cx.setAt(result, i, answer[i]);
  return static_cast<ArrayObject*>(valueObject(result));
}

}  // namespace qz::abc_vecl
