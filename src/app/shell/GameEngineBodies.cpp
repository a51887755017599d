// Compiled bodies of GameEngine, the progress store, and of LocalStore, its
// in-memory store while the runtime has no shared objects.
#include "app/Main.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/LocalStore.h"
#include "app/MainView.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

ArrayObject* asArray(ScriptValue v) { return static_cast<ArrayObject*>(valueObject(v)); }
ScriptValue arrayValue(ArrayObject* a) { return a ? objectToValue(a) : kNullObjectValue; }

void trace(AotBody& cx, ScriptValue line) { cx.callValue(cx.lex("trace"_name), line); }

// "key" followed by the digits of the storage suffix when it is not 0.
ScriptValue suffixedKey(AotBody& cx, PoolString key) {
  int32_t suffix = AppSettingsClass::of(cx).GAME_STORAGE_SUFFIX();
  return suffix == 0 ? cx.box(key) : cx.box(cx.concat({key, suffix}));
}

// store.data[key], store.data[key] = value, key in store.data.
ScriptValue dataOf(AotBody& cx, ScriptValue store) { return cx.get(store, "data"_name); }
ScriptValue readKey(AotBody& cx, ScriptValue store, ScriptValue key) {
  // NOTE: a dynamic lookup compares interned names; a key made by concatenation ("totalNumberOfStars5") is interned
  // first, or every suffixed key read back as undefined while `in` found it.
  if (isStringValue(key)) key = stringToValue(cx.core()->internString(valueString(key)));
  return valueObject(dataOf(cx, store))->getByValue(key);
}
void writeKey(AotBody& cx, ScriptValue store, ScriptValue key, ScriptValue value) {
  valueObject(dataOf(cx, store))->setByValue(key, value);
}
bool hasKey(AotBody& cx, ScriptValue store, ScriptValue key) {
  // `key in data`: a data object's only inherited names are Object's methods, which no key of the stores uses.
  return aotIn(cx, key, dataOf(cx, store)) != 0;
}

// The local shared object `name`, or an in-memory store of the same shape where the runtime has none.
ScriptValue openStore(AotBody& cx, String* name) {
  ScriptValue domain = cx.get(cx.lex("pryle.system::ApplicationDomain"_name), "currentDomain"_name);
  if (aotValueToBoolean(cx.call(domain, "hasDefinition"_name, "pryle.net.SharedObject"_str))) {
    ScriptValue shared = cx.call(domain, "getDefinition"_name, "pryle.net.SharedObject"_str);
    return cx.call(shared, "getLocal"_name, name);
  }
  trace(cx, cx.box(cx.concat({"GameEngine: no shared objects in this runtime; "_str, name,
                               " is kept for this run only"_str})));
  return cx.box(LocalStore::make(cx));
}

// A refused or failed write is reported in the log and, for the parent, on the screen; the old file stays and the
// data stay in memory for the next flush. The notice goes once the last flush of each store has succeeded.
void flushStore(AotBody& cx, GameEngine self, ScriptValue store) {
  bool saved = false;
  cx.tryCatch(
      [&] {
        String* result = cx.toStr(cx.call(store, "flush"_name, 0));
        saved = result->equalsCString("flushed") || result->equalsCString("pending");
        if (!saved) trace(cx, cx.box(cx.concat({"GameEngine: the progress was not saved ("_str, result, ")"_str})));
      },
      catchAs("Error"_name, [&](ScriptValue e) {
        trace(cx, cx.box(cx.concat({"GameEngine: the progress could not be saved: "_str, e})));
      }));
  if (store == self.mMultiAppSO()) {
    self.mSettingsSaveFailed(!saved);
  } else {
    self.mProgressSaveFailed(!saved);
  }
  Main app(valueObject(self.mApp()));
  if (!saved) {
    app.showSaveNotice(true);
  } else if (!self.mProgressSaveFailed() && !self.mSettingsSaveFailed()) {
    app.showSaveNotice(false);
  }
}

// Stored values of the wrong shape are replaced by the defaults at the next flush: the store's file is kept beside
// it first (once per opening), and the log says where.
String* keepDamagedStore(AotBody& cx, ScriptValue store, bool& kept) {
  if (kept) return cx.core()->newStringFromCString("");
  kept = true;
  auto* shared = isObjectValue(store) ? dynamic_cast<SharedObjectObject*>(valueObject(store)) : nullptr;
  const std::string copy = shared ? shared->keepDamagedCopy() : std::string();
  const std::string note =
      copy.empty() ? " (no copy of the file could be kept)" : " (the file is kept as " + copy + ")";
  return cx.core()->newStringFromCString(note.c_str());
}

bool isArrayOf(AotBody& cx, ScriptValue v, uint32_t length) {
  if (!aotInstanceOf(cx.env(), v, cx.lex("Array"_name))) return false;
  return uint32_t(cx.toInt(cx.get(v, "length"_name))) == length;
}
bool isNumber(ScriptValue v) { return isIntValue(v) || isDoubleValue(v); }

// The stored map has the shape the screens index: ranges of types of 15 level records [int, Boolean, int, int].
bool isGameProgress(AotBody& cx, GameEngine self, ScriptValue map) {
  uint32_t ranges = uint32_t(cx.toInt(cx.get(arrayValue(self.mTaskRanges()), "length"_name)));
  uint32_t types = uint32_t(cx.toInt(cx.get(arrayValue(self.mTaskTypes()), "length"_name)));
  if (!isArrayOf(cx, map, ranges)) return false;
  for (uint32_t r = 0; r < ranges; ++r) {
    ScriptValue range = cx.at(map, r);
    if (!isArrayOf(cx, range, types)) return false;
    for (uint32_t t = 0; t < types; ++t) {
      ScriptValue levels = cx.at(range, t);
      if (!isArrayOf(cx, levels, uint32_t(self.mTotalNumberOfButtons()))) return false;
      for (uint32_t k = 0; k < uint32_t(self.mTotalNumberOfButtons()); ++k) {
        ScriptValue level = cx.at(levels, k);
        if (!isArrayOf(cx, level, 4) || !isNumber(cx.at(level, 0)) || !isBooleanValue(cx.at(level, 1)) ||
            !isNumber(cx.at(level, 2)) || !isNumber(cx.at(level, 3))) {
          return false;
        }
      }
    }
  }
  return true;
}

bool isStarTotals(AotBody& cx, GameEngine self, ScriptValue totals) {
  uint32_t ranges = uint32_t(cx.toInt(cx.get(arrayValue(self.mTaskRanges()), "length"_name)));
  uint32_t types = uint32_t(cx.toInt(cx.get(arrayValue(self.mTaskTypes()), "length"_name)));
  if (!isArrayOf(cx, totals, ranges)) return false;
  for (uint32_t r = 0; r < ranges; ++r) {
    ScriptValue range = cx.at(totals, r);
    if (!isArrayOf(cx, range, types)) return false;
    for (uint32_t t = 0; t < types; ++t) {
      if (!isNumber(cx.at(range, t))) return false;
    }
  }
  return true;
}

// The record of `level` in the current map, and the current total.
ScriptValue levelRecord(AotBody& cx, GameEngine self, uint32_t level) {
  ScriptValue types = cx.at(arrayValue(self.mGameProgress()), uint32_t(self.mGameTaskRange()));
  return cx.at(cx.at(types, uint32_t(self.mGameTaskType())), level);
}
// NOTE: the map holds levels 0 to 14 only, but a restart plays the screen's current level, which can lie outside
// it; such a level has earned nothing and is of no special type, so its elements read as 0 (with a log line)
// instead of a TypeError 1010 on the missing record.
bool hasLevelRecord(AotBody& cx, GameEngine self, uint32_t level, PoolString what) {
  if (isObjectValue(levelRecord(cx, self, level))) return true;
  trace(cx, cx.box(cx.concat({"GameEngine: level "_str, double(level), " has no record; "_str, what})));
  return false;
}
int32_t recordInt(AotBody& cx, GameEngine self, uint32_t level, uint32_t element) {
  if (!hasLevelRecord(cx, self, level, "read as 0"_str)) return 0;
  return cx.toInt(cx.at(levelRecord(cx, self, level), element));
}
void addToTotal(AotBody& cx, GameEngine self, int32_t stars) {
  ScriptValue range = cx.at(arrayValue(self.mTotalNumberOfStars()), uint32_t(self.mGameTaskRange()));
  uint32_t type = uint32_t(self.mGameTaskType());
  cx.setAt(range, type, cx.toInt(cx.at(range, type)) + stars);
}

// The settings keys of the bundle's store, in the order they are read.
struct SettingsKey {
  PoolString key;
  enum Kind { SelectedApp, Math, Decimal, Bird, Gravity, TrickShot } kind;
};

}  // namespace

void LocalStore_ctor(LocalStore self, MethodEnv* env) {
  AotBody cx(env);
  self.data(cx.newObject());
}

String* LocalStore_flush(LocalStore, int32_t, MethodEnv* env) { return AotBody(env).str("flushed"_str); }

void GameEngine_ctor(GameEngine self, ScriptValue app_, MethodEnv* env) {
  AotBody cx(env);
  // 1. The task types and ranges in order, and the application object.
  ScriptValue types = cx.newArray(), ranges = cx.newArray();
  for (uint32_t i = 0; i < 4; ++i) cx.setAt(types, i, int32_t(i));
  for (uint32_t i = 0; i < 6; ++i) cx.setAt(ranges, i, int32_t(i));
  self.mTaskTypes(asArray(types));
  self.mTaskRanges(asArray(ranges));
  self.mApp(app_);
  // 2. The progress store.
  self.initSharedObject();
  // 3. The bundle's settings store.
  AppSettingsClass settings = AppSettingsClass::of(cx);
  self.mMultiAppSO(openStore(cx, cx.concat({"appConfig"_str, settings.UNIQUE_SHARED_OBJECT_SUFFIX()})));
  // 4. Each key read when present, else its default written.
  Main main(valueObject(app_));
  const SettingsKey keys[] = {{"selectedApp"_str, SettingsKey::SelectedApp},
                              {"mathLocalization"_str, SettingsKey::Math},
                              {"decimalLocalization"_str, SettingsKey::Decimal},
                              {"firstBirdLaunched"_str, SettingsKey::Bird},
                              {"firstGravityCompleted"_str, SettingsKey::Gravity},
                              {"firstTrickShotCompleted"_str, SettingsKey::TrickShot}};
  ScriptValue store = self.mMultiAppSO();
  bool missing = false;
  for (const SettingsKey& k : keys) {
    ScriptValue key = cx.box(k.key);
    if (hasKey(cx, store, key)) {
      ScriptValue v = readKey(cx, store, key);
      switch (k.kind) {
        case SettingsKey::SelectedApp: break;  // read by getSelectedApp
        case SettingsKey::Math: main.mMathLocalization(cx.toInt(v)); break;
        case SettingsKey::Decimal: main.mDecimalLocalization(cx.toInt(v)); break;
        case SettingsKey::Bird: self.mFirstBirdLaunched(aotValueToBoolean(v)); break;
        case SettingsKey::Gravity: self.mFirstGravityCompleted(aotValueToBoolean(v)); break;
        case SettingsKey::TrickShot: self.mFirstTrickShotCompleted(aotValueToBoolean(v)); break;
      }
      continue;
    }
    missing = true;
    switch (k.kind) {
      case SettingsKey::SelectedApp: writeKey(cx, store, key, cx.box(int32_t(1))); break;
      case SettingsKey::Math: writeKey(cx, store, key, cx.box(main.mMathLocalization())); break;
      case SettingsKey::Decimal: writeKey(cx, store, key, cx.box(main.mDecimalLocalization())); break;
      case SettingsKey::Bird: writeKey(cx, store, key, cx.box(self.mFirstBirdLaunched())); break;
      case SettingsKey::Gravity: writeKey(cx, store, key, cx.box(self.mFirstGravityCompleted())); break;
      case SettingsKey::TrickShot: writeKey(cx, store, key, cx.box(self.mFirstTrickShotCompleted())); break;
    }
  }
  // 5. Defaults reach the device at once.
  if (missing) flushStore(cx, self, store);
}

void GameEngine_initSharedObject(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1. The store of the current application.
  self.mSO(openStore(cx, cx.concat({settings.SHARED_OBJECT_NAME(), settings.UNIQUE_SHARED_OBJECT_SUFFIX()})));
  self.mSharedObjectInitialized(true);
  ScriptValue store = self.mSO();
  bool changed = false, kept = false;
  // 2, 3. The map and the totals, or fresh ones. A store whose values do not have the shape the screens index
  // starts again from the defaults, and says so.
  ScriptValue map = hasKey(cx, store, cx.box("gameProgress"_str)) ? readKey(cx, store, cx.box("gameProgress"_str))
                                                                   : kUndefinedValue;
  if (map != kUndefinedValue && isGameProgress(cx, self, map)) {
    self.mGameProgress(asArray(map));
  } else {
    if (map != kUndefinedValue) {
      trace(cx, cx.box(cx.concat({"GameEngine: the stored progress is damaged; starting again"_str,
                                  keepDamagedStore(cx, store, kept)})));
    }
    self.resetGameProgress(false);
    changed = true;
  }
  ScriptValue totals = hasKey(cx, store, cx.box("totalNumberOfStars"_str))
                           ? readKey(cx, store, cx.box("totalNumberOfStars"_str))
                           : kUndefinedValue;
  if (totals != kUndefinedValue && isStarTotals(cx, self, totals)) {
    self.mTotalNumberOfStars(asArray(totals));
  } else {
    if (totals != kUndefinedValue) {
      trace(cx, cx.box(cx.concat({"GameEngine: the stored star totals are damaged; starting again"_str,
                                  keepDamagedStore(cx, store, kept)})));
    }
    self.resetTotalNumberOfStars();
    changed = true;
  }
  // 4. Defaults reach the device at once.
  if (changed) flushStore(cx, self, store);
}

void GameEngine_inializeForBundle(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  ScriptValue store = self.mSO();
  bool changed = false, kept = false;
  // 1, 2. The task range: stored, else the first range the build offers.
  self.mGameTaskRange(settings.USE_RANGE_1() ? 0 : settings.USE_RANGE_2() ? 1 : 2);
  ScriptValue key = suffixedKey(cx, "gameTaskRange"_str);
  if (hasKey(cx, store, key)) {
    self.mGameTaskRange(cx.toInt(readKey(cx, store, key)));
  } else {
    writeKey(cx, store, key, cx.box(self.mGameTaskRange()));
    changed = true;
  }
  // 3. The task type.
  self.mGameTaskType(0);
  key = suffixedKey(cx, "gameTaskType"_str);
  if (hasKey(cx, store, key)) {
    self.mGameTaskType(cx.toInt(readKey(cx, store, key)));
  } else {
    writeKey(cx, store, key, cx.box(self.mGameTaskType()));
    changed = true;
  }
  // A stored range or type outside the map would index nothing.
  if (self.mGameTaskRange() < 0 || self.mGameTaskRange() > 5) self.mGameTaskRange(0);
  if (self.mGameTaskType() < 0 || self.mGameTaskType() > 3) self.mGameTaskType(0);
  // 4. With a storage suffix, that application's map and totals.
  if (settings.GAME_STORAGE_SUFFIX() != 0) {
    key = suffixedKey(cx, "gameProgress"_str);
    ScriptValue map = hasKey(cx, store, key) ? readKey(cx, store, key) : kUndefinedValue;
    if (map != kUndefinedValue && isGameProgress(cx, self, map)) {
      self.mGameProgress(asArray(map));
    } else {
      if (map != kUndefinedValue) {
        trace(cx, cx.box(cx.concat({"GameEngine: the stored progress "_str, key, " is damaged; starting again"_str,
                                    keepDamagedStore(cx, store, kept)})));
      }
      self.resetGameProgress(false);
      changed = true;
    }
    key = suffixedKey(cx, "totalNumberOfStars"_str);
    ScriptValue totals = hasKey(cx, store, key) ? readKey(cx, store, key) : kUndefinedValue;
    if (totals != kUndefinedValue && isStarTotals(cx, self, totals)) {
      self.mTotalNumberOfStars(asArray(totals));
    } else {
      if (totals != kUndefinedValue) {
        trace(cx, cx.box(cx.concat({"GameEngine: the stored star totals "_str, key, " are damaged; starting again"_str,
                                    keepDamagedStore(cx, store, kept)})));
      }
      self.resetTotalNumberOfStars();
      changed = true;
    }
  }
  // 5.
  if (changed) flushStore(cx, self, store);
}

void GameEngine_switchSharedObject(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  if (self.mSharedObjectInitialized()) flushStore(cx, self, self.mSO());
  self.initSharedObject();
}

void GameEngine_setGameTaskRange(GameEngine self, int32_t taskRange_, MethodEnv* env) {
  AotBody cx(env);
  self.mGameTaskRange(taskRange_);
  writeKey(cx, self.mSO(), suffixedKey(cx, "gameTaskRange"_str), cx.box(taskRange_));
  flushStore(cx, self, self.mSO());
}

void GameEngine_setGameTaskType(GameEngine self, int32_t taskType_, MethodEnv* env) {
  AotBody cx(env);
  self.mGameTaskType(taskType_);
  writeKey(cx, self.mSO(), suffixedKey(cx, "gameTaskType"_str), cx.box(taskType_));
  flushStore(cx, self, self.mSO());
}

int32_t GameEngine_getGameTaskRange(GameEngine self, MethodEnv*) { return self.mGameTaskRange(); }
int32_t GameEngine_getGameTaskType(GameEngine self, MethodEnv*) { return self.mGameTaskType(); }

void GameEngine_setMathLocalization(GameEngine self, int32_t localizationValue_, MethodEnv* env) {
  AotBody cx(env);
  Main(valueObject(self.mApp())).mMathLocalization(localizationValue_);
  writeKey(cx, self.mMultiAppSO(), cx.box("mathLocalization"_str), cx.box(localizationValue_));
  flushStore(cx, self, self.mMultiAppSO());
}

void GameEngine_setDecimalLocalization(GameEngine self, int32_t localizationValue_, MethodEnv* env) {
  AotBody cx(env);
  Main(valueObject(self.mApp())).mDecimalLocalization(localizationValue_);
  writeKey(cx, self.mMultiAppSO(), cx.box("decimalLocalization"_str), cx.box(localizationValue_));
  flushStore(cx, self, self.mMultiAppSO());
}

int32_t GameEngine_getSelectedApp(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toInt(readKey(cx, self.mMultiAppSO(), cx.box("selectedApp"_str)));
}

void GameEngine_setSelectedApp(GameEngine self, int32_t selectedApp_, MethodEnv* env) {
  AotBody cx(env);
  writeKey(cx, self.mMultiAppSO(), cx.box("selectedApp"_str), cx.box(selectedApp_));
  flushStore(cx, self, self.mMultiAppSO());
}

void GameEngine_firstBirdLaunched(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  self.mFirstBirdLaunched(true);
  writeKey(cx, self.mMultiAppSO(), cx.box("firstBirdLaunched"_str), cx.box(true));
  flushStore(cx, self, self.mMultiAppSO());
}

void GameEngine_firstGravityCompleted(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  self.mFirstGravityCompleted(true);
  writeKey(cx, self.mMultiAppSO(), cx.box("firstGravityCompleted"_str), cx.box(true));
  flushStore(cx, self, self.mMultiAppSO());
}

void GameEngine_firstTrickShotCompleted(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  self.mFirstTrickShotCompleted(true);
  writeKey(cx, self.mMultiAppSO(), cx.box("firstTrickShotCompleted"_str), cx.box(true));
  flushStore(cx, self, self.mMultiAppSO());
}

int32_t GameEngine_isLevelUnlocked(GameEngine self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  return aotValueToBoolean(cx.at(levelRecord(cx, self, level_), GameEngine::UNLOCKED)) ? 1 : 0;
}

// Left in memory until some later flush, a level the child opened would be locked again
// when the application ends first; the unlock is written at once.
void GameEngine_unlockLevel(GameEngine self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  cx.setAt(levelRecord(cx, self, level_), GameEngine::UNLOCKED, true);
  flushStore(cx, self, self.mSO());
}

int32_t GameEngine_getLevelType(GameEngine self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  return recordInt(cx, self, level_, GameEngine::TYPE);
}
int32_t GameEngine_getLevelNumberOfStars(GameEngine self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  return recordInt(cx, self, level_, GameEngine::NUMBER_OF_STARS);
}
int32_t GameEngine_getLevelNumberOfStartToUnlock(GameEngine self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  return recordInt(cx, self, level_, GameEngine::NUMBER_OF_STARS_TO_UNLOCK);
}

int32_t GameEngine_getTotalNumberOfStars(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toInt(cx.at(cx.at(arrayValue(self.mTotalNumberOfStars()), uint32_t(self.mGameTaskRange())), uint32_t(self.mGameTaskType())));
}

int32_t GameEngine_getTotalNumberOfStarsBundle(GameEngine self, int32_t storageSuffix_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue key = storageSuffix_ == 0 ? cx.box("totalNumberOfStars"_str)
                                        : cx.box(cx.concat({"totalNumberOfStars"_str, storageSuffix_}));
  if (!hasKey(cx, self.mSO(), key)) return 0;
  ScriptValue totals = readKey(cx, self.mSO(), key);
  // NOTE: summed over the rows and entries the stored totals have: another option's store may have other ranges and
  // types than the configuration in use, and a fixed six by four read past them (a TypeError in the selection
  // screen's star update). Entries that are no numbers count nothing.
  if (!isObjectValue(totals)) return 0;
  int32_t sum = 0;
  uint32_t ranges = uint32_t(cx.toInt(cx.get(totals, "length"_name)));
  for (uint32_t r = 0; r < ranges; ++r) {
    ScriptValue range = cx.at(totals, r);
    if (!isObjectValue(range)) continue;
    uint32_t types = uint32_t(cx.toInt(cx.get(range, "length"_name)));
    for (uint32_t t = 0; t < types; ++t) {
      ScriptValue stars = cx.at(range, t);
      if (isNumber(stars)) sum += cx.toInt(stars);
    }
  }
  return sum;
}

void GameEngine_levelCompleted(GameEngine self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  if (!hasLevelRecord(cx, self, level_, "nothing recorded"_str)) return;
  ScriptValue record = levelRecord(cx, self, level_);
  int32_t type = cx.toInt(cx.at(record, GameEngine::TYPE));
  int32_t stars = cx.toInt(cx.at(record, GameEngine::NUMBER_OF_STARS));
  // 1. A regular level takes up to three stars.
  if (type == GameEngine::LEVEL_TYPE_REGULAR && stars < 3) {
    cx.setAt(record, GameEngine::NUMBER_OF_STARS, stars + 1);
    addToTotal(cx, self, 1);
  }
  // 2. The big-star level takes one.
  if (type == GameEngine::LEVEL_TYPE_BIGSTAR && stars != 1) {
    cx.setAt(record, GameEngine::NUMBER_OF_STARS, 1);
    addToTotal(cx, self, 1);
  }
  // 3. The level map shows it (once it exists), and the store keeps it.
  MainView map = Main(valueObject(self.mApp())).mMainView();
  if (map.raw()) map.updateGameButtons();
  flushStore(cx, self, self.mSO());
}

bool GameEngine_hasGameProgress(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  for (uint32_t r = 0; r < 6; ++r) {
    for (uint32_t t = 0; t < 4; ++t) {
      uint32_t range = uint32_t(cx.toInt(cx.at(arrayValue(self.mTaskRanges()), r)));
      uint32_t type = uint32_t(cx.toInt(cx.at(arrayValue(self.mTaskTypes()), t)));
      ScriptValue first = cx.at(cx.at(cx.at(arrayValue(self.mGameProgress()), range), type), 0);
      if (cx.toInt(cx.at(first, GameEngine::NUMBER_OF_STARS)) > 0) return true;
    }
  }
  return false;
}

void GameEngine_resetGameProgress(GameEngine self, bool flush_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1, 2. Level 0 open, the big-star level closed behind the stars it needs, the others closed.
  ScriptValue map = cx.newArray();
  for (uint32_t r = 0; r < 6; ++r) {
    ScriptValue types = cx.newArray();
    for (uint32_t t = 0; t < 4; ++t) {
      ScriptValue levels = cx.newArray();
      for (int32_t k = 0; k < self.mTotalNumberOfButtons(); ++k) {
        ScriptValue record = cx.newArray();
        bool bigStar = k == self.mStarButtonIndex();
        cx.setAt(record, GameEngine::TYPE, bigStar ? GameEngine::LEVEL_TYPE_BIGSTAR : GameEngine::LEVEL_TYPE_REGULAR);
        cx.setAt(record, GameEngine::UNLOCKED, k == 0);
        cx.setAt(record, GameEngine::NUMBER_OF_STARS, 0);
        cx.setAt(record, GameEngine::NUMBER_OF_STARS_TO_UNLOCK,
                 bigStar ? settings.NUMBER_OF_STARS_TO_UNLOCK_STAR_BUTTON() : 0);
        cx.setAt(levels, uint32_t(k), record);
      }
      cx.setAt(types, t, levels);
    }
    cx.setAt(map, r, types);
  }
  self.mGameProgress(asArray(map));
  // 3-5.
  writeKey(cx, self.mSO(), suffixedKey(cx, "gameProgress"_str), map);
  self.resetTotalNumberOfStars();
  if (flush_) flushStore(cx, self, self.mSO());
}

void GameEngine_resetTotalNumberOfStars(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue totals = cx.newArray();
  for (uint32_t r = 0; r < 6; ++r) {
    ScriptValue types = cx.newArray();
    for (uint32_t t = 0; t < 4; ++t) cx.setAt(types, t, 0);
    cx.setAt(totals, r, types);
  }
  self.mTotalNumberOfStars(asArray(totals));
  writeKey(cx, self.mSO(), suffixedKey(cx, "totalNumberOfStars"_str), totals);
}

void GameEngine_generateRandomGameProgress(GameEngine self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue math = cx.lex("Math"_name);
  int32_t total = 0;
  for (uint32_t k = 0; k < 15; ++k) {
    ScriptValue record = levelRecord(cx, self, k);
    cx.setAt(record, GameEngine::UNLOCKED, true);
    if (int32_t(k) == self.mStarButtonIndex()) {
      cx.setAt(record, GameEngine::NUMBER_OF_STARS, 1);
      continue;
    }
    int32_t stars = k < 3 ? 3
                    : k < 9 ? int32_t(2 + 2 * cx.toNumber(cx.call(math, "random"_name)))
                            : int32_t(1 + 3 * cx.toNumber(cx.call(math, "random"_name)));
    cx.setAt(record, GameEngine::NUMBER_OF_STARS, stars);
    total += stars;
  }
  ScriptValue range = cx.at(arrayValue(self.mTotalNumberOfStars()), uint32_t(self.mGameTaskRange()));
  cx.setAt(range, uint32_t(self.mGameTaskType()), total);
}

}  // namespace qz::abc_app
