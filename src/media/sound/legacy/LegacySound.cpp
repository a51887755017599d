// The older Sound class: each object names a target clip by path (none:
// the player's own sound), keeps the library sound attached to it, and
// reads and writes the sound transform the mixer applies to that target.
#include "media/sound/legacy/LegacySound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"
#include "media/codecs/Id3Reader.h"
#include "media/sound/IosAudioOutput.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::media {

namespace lg = legacy;

namespace {

constexpr uint32_t kPan = 0, kTransform = 1, kVolume = 2, kSetPan = 3, kSetTransform = 4, kSetVolume = 5, kStop = 6,
                   kAttach = 7, kStart = 8, kDuration = 9, kPosition = 11, kLoad = 13, kBytesLoaded = 14,
                   kBytesTotal = 15, kConstruct = 17, kCheckPolicy = 18, kSetCheckPolicy = 19, kId3 = 32;

struct SoundRecord {
  std::string target;     ///< empty: the player's own sound
  int32_t attached = -1;  ///< the attached library sound's character id
  bool checkPolicyFile = false;
};

void freeRecord(lg::LegacyObject*, void* data) { delete static_cast<SoundRecord*>(data); }

SoundRecord* recordOf(lg::LegacyObject* o) {
  if (!o || o->kind() != kLegacySoundKind || o->extension().finalizer != &freeRecord) return nullptr;
  return static_cast<SoundRecord*>(o->nativeData());
}

// What the object acts on: the target clip (null for the player's sound).
struct Target {
  SwfContent* clip = nullptr;
  bool found = false;
};

Target targetOf(lg::LegacyNativeCall* call, const SoundRecord& r) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (r.target.empty()) return Target{nullptr, true};
  SwfContent* clip = rt.clipFromTargetPath(static_cast<SwfContent*>(call->callingMovie), r.target);
  return Target{clip, clip != nullptr};
}

SoundTransformRecord* transformOf(lg::LegacyRuntime& rt, const Target& t) {
  if (t.clip) return &t.clip->soundState().transform;
  Player* player = rt.player();
  return player ? const_cast<SoundTransformRecord*>(&player->globalSoundTransform()) : nullptr;
}

// The movie whose library a target's sounds come from.
SwfContent* libraryOf(lg::LegacyRuntime& rt, const Target& t) {
  SwfContent* clip = t.clip ? t.clip : rt.currentRootClip();
  return clip ? clip->movie() : nullptr;
}

CharacterRecord* attachedSound(lg::LegacyRuntime& rt, const Target& t, const SoundRecord& r) {
  SwfContent* movie = libraryOf(rt, t);
  if (!movie || r.attached < 0) return nullptr;
  CharacterRecord* c = movie->findCharacter(uint16_t(r.attached));
  return c && c->kind == CharacterKind::Sound ? c : nullptr;
}

// A DefineSound body after its id: the format byte, the sample count, then
// the data (MP3 data after its two seek-sample bytes).
struct SoundBody {
  uint8_t format = 0, rate = 0;
  uint32_t samples = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
};

bool soundBody(const CharacterRecord* c, SoundBody* out) {
  if (!c || !c->body || c->bodyLength == 0x7FFFFFFF || c->bodyLength < 5) return false;
  const auto* b = static_cast<const uint8_t*>(c->body);
  out->format = b[0] >> 4;
  out->rate = (b[0] >> 2) & 3;
  out->samples = uint32_t(b[1]) | uint32_t(b[2]) << 8 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 24;
  const int32_t skip = out->format == 2 ? 7 : 5;
  out->data = b + std::min(skip, c->bodyLength);
  out->length = std::max(c->bodyLength - skip, 0);
  return true;
}

// The ID3 texts of MP3 data: a version 1 tag at its end, else a version 2
// tag at its start (each frame under its id, the common ones also under
// their names); undefined without a tag.
lg::LegacyValue id3Of(lg::LegacyRuntime& rt, const SoundBody& body) {
  if (body.format != 2) return lg::kLegacyUndefined;
  const Id3v1Fields v1 = readId3v1(body.data, body.length);
  Id3Reader v2;
  const bool hasV2 = !v1.present && v2.readHeader(body.data, body.length) > 0 && v2.majorVersion() > 2;
  if (!v1.present && !hasV2) return lg::kLegacyUndefined;
  lg::LegacyObject* o = rt.newObject();
  lg::LegacyValue out = rt.fromObject(o);
  rt.linkToGlobalClass(o, "Object");
  if (v1.present) {
    o->setMemberByCString("songname", rt.string(v1.songName));
    o->setMemberByCString("artist", rt.string(v1.artist));
    o->setMemberByCString("album", rt.string(v1.album));
    o->setMemberByCString("year", rt.string(v1.year));
    o->setMemberByCString("comment", rt.string(v1.comment));
    if (!v1.track.empty()) o->setMemberByCString("track", rt.string(v1.track));
    o->setMemberByCString("genre", rt.string(v1.genre));
    return out;
  }
  static const struct {
    const char* id;
    const char* name;
  } kNames[] = {{"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"}, {"TIT2", "songname"},
                {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"}};
  std::string id, text;
  while (v2.nextFrame(id, text)) {
    o->setMemberByCString(id.c_str(), rt.string(text));
    for (const auto& n : kNames)
      if (id == n.id) o->setMemberByCString(n.name, rt.string(text));
  }
  return out;
}

// "duration", "position" and "id3" on the prototype, each once.
void installProperties(lg::LegacyObject* self) {
  lg::LegacyObject* proto = self->getPrototype();
  if (!proto) return;
  struct Property {
    const char* name;
    uint32_t getter, setter;
  };
  for (const Property& p : {Property{"duration", kDuration, 10}, Property{"position", kPosition, 12},
                            Property{"id3", kId3, 0}}) {
    if (!proto->findMemberByCString(p.name))
      proto->addNativeProperty(p.name, &legacySoundDispatch, p.getter, p.setter, lg::LegacyAttribute::kDontEnum);
  }
}

int32_t roundedInt(double d) { return d == d ? int32_t(std::floor(d + 0.5)) : 0; }

void prepareArguments(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1) return;
  switch (call->index) {
    case kSetPan:
    case kSetVolume: rt.objectToNumberInPlace(&call->args[0]); break;
    case kStop:
    case kAttach:
    case kLoad: rt.objectToStringInPlace(&call->args[0]); break;
    case kStart:
      rt.objectToNumberInPlace(&call->args[0]);
      if (call->argc > 1) rt.objectToNumberInPlace(&call->args[1]);
      break;
    default: break;
  }
}

}  // namespace

void legacySoundDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  prepareArguments(call);
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self) return;
  if (call->index == kConstruct) {
    if (!call->construct || !self->isBareObject()) return;
    auto* r = new SoundRecord;
    if (call->argc > 0 && lg::legacyHeld(call->args[0]) != lg::kLegacyUndefined &&
        lg::legacyHeld(call->args[0]) != lg::kLegacyNull)
      r->target = rt.toText(call->args[0]);
    self->setNativeData(r);
    self->setNativeDataFinalizer(&freeRecord);
    self->setKind(kLegacySoundKind);
    self->setSoundId(-1);
    return;
  }
  SoundRecord* r = recordOf(self);
  if (!r) return;
  const Target target = targetOf(call, *r);
  if (!target.found) return;
  SoundTransformRecord* t = transformOf(rt, target);
  auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : lg::kLegacyUndefined; };
  switch (call->index) {
    case kPan:
      if (!t) return;
      call->result = rt.number(t->leftToLeft != 100 ? 100 - std::abs(t->leftToLeft)
                               : t->rightToRight == 100 ? 0
                                                        : std::abs(t->rightToRight) - 100);
      return;
    case kTransform: {
      if (!t) return;
      lg::LegacyObject* o = rt.newObject();
      call->result = rt.fromObject(o);
      o->setNumberMember("ll", t->leftToLeft);
      o->setNumberMember("lr", t->leftToRight);
      o->setNumberMember("rr", t->rightToRight);
      o->setNumberMember("rl", t->rightToLeft);
      rt.linkToGlobalClass(o, "Object");
      return;
    }
    case kVolume:
      if (t) call->result = rt.number(t->volume);
      return;
    case kSetPan: {
      if (!t) return;
      t->leftToLeft = 100, t->leftToRight = 0, t->rightToRight = 100, t->rightToLeft = 0;
      if (call->argc < 1) return;
      const int32_t p = rt.toInt(call->args[0]);
      if (p > 0) t->leftToLeft = 100 - p;
      if (p < 0) t->rightToRight = 100 + p;
      return;
    }
    case kSetTransform: {
      lg::LegacyObject* from = call->argc > 0 ? rt.legacyToObject(call->args[0]) : nullptr;
      if (!t || !from) return;
      const struct {
        const char* name;
        int32_t* field;
      } members[] = {{"ll", &t->leftToLeft}, {"lr", &t->leftToRight}, {"rr", &t->rightToRight}, {"rl", &t->rightToLeft}};
      for (const auto& m : members) {
        lg::LegacyValue v = lg::kLegacyUndefined;
        if (rt.getMemberByCString(from, m.name, &v)) *m.field = rt.toIntStrict(v);
      }
      return;
    }
    case kSetVolume:
      if (t) t->volume = call->argc > 0 ? rt.toInt(call->args[0]) : 0;
      return;
    case kStop: {
      IosAudioOutput* out = existingAudioOutput();
      if (!out) return;
      SwfContent* movie = libraryOf(rt, target);
      if (call->argc > 0 && lg::legacyHeld(call->args[0]) != lg::kLegacyUndefined) {
        const std::string name = rt.toText(call->args[0]);
        CharacterRecord* c = movie ? movie->findCharacterByName(name.c_str()) : nullptr;
        if (c && c->kind == CharacterKind::Sound && c->definition.soundBlock)
          out->stopBlock(static_cast<const SoundBlock*>(c->definition.soundBlock.get()));
      } else if (target.clip) {
        out->stopByOwner(target.clip, nullptr);
      } else if (Player* player = rt.player()) {
        out->stopPlayer(player);
      }
      return;
    }
    case kAttach: {
      if (call->argc < 1) return;
      SwfContent* movie = libraryOf(rt, target);
      const std::string name = rt.toText(call->args[0]);
      CharacterRecord* c = movie ? movie->findCharacterByName(name.c_str()) : nullptr;
      if (!c || c->kind != CharacterKind::Sound) return;
      r->attached = c->id;
      self->setSoundId(c->id);
      installProperties(self);
      return;
    }
    case kStart: {
      CharacterRecord* c = attachedSound(rt, target, *r);
      SwfContent* clip = target.clip ? target.clip : rt.currentRootClip();
      TimelineSoundHost* host = timelineSoundHost();
      if (!c || !clip || !host) return;
      double offset = call->argc > 0 ? rt.toNumber(arg(0)) : 0;
      if (!(offset > 0)) offset = 0;
      const int32_t loops = call->argc > 1 ? rt.toInt(arg(1)) : 0;
      SoundInfo info;
      info.loopCount = uint16_t(std::clamp(loops, 0, 0xFFFF));
      info.inPoint = uint32_t(std::min(offset * 44100, 4294967295.0));
      host->startEventSound(*clip, *c, info);
      return;
    }
    case kDuration: {
      SoundBody body;
      if (!soundBody(attachedSound(rt, target, *r), &body) || body.format != 2) return;
      // Samples at the sound's rate, in milliseconds of 44.1 kHz.
      const double samples44 = double(body.samples) * double(1 << (3 - body.rate));
      call->result = rt.number(roundedInt(samples44 * 1000 / 44100));
      return;
    }
    case kId3: {
      SoundBody body;
      if (soundBody(attachedSound(rt, target, *r), &body)) call->result = id3Of(rt, body);
      return;
    }
    case kLoad: {
      if (call->argc < 1) return;
      // Nothing here loads a sound for older content: the object is set up
      // as for a load, and content waiting on it hears that it failed
      // rather than nothing at all.
      r->attached = 1;
      self->setSoundId(1);
      installProperties(self);
      const lg::LegacyValue failed = lg::kLegacyFalse;
      lg::LegacyObjectRef keep(self);
      (void)rt.callMethod(rt.fromObject(self), "onLoad", &failed, 1);
      return;
    }
    case kBytesLoaded:
    case kBytesTotal: return;  // no loaded sound
    case kCheckPolicy: call->result = lg::legacyBooleanWord(r->checkPolicyFile); return;
    case kSetCheckPolicy:
      if (call->argc > 0) r->checkPolicyFile = rt.toBoolean(call->args[0]);
      return;
    default: return;
  }
}

void ensureLegacySoundNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLegacySoundClassId, &legacySoundDispatch); });
}

}  // namespace qz::media
