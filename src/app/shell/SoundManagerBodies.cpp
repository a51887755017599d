// Compiled bodies of SoundManager, the sound player.
#include "app/Main.h"
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/DragAndDropGameEngine.h"
#include "app/DragAndDropTaskView.h"
#include "app/SoundManager.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

// A new sound of an embedded class; null while the runtime has no sound classes (the catalogue's constant is null).
ScriptValue newSound(AotBody& cx, ClassClosure* cls) { return cls ? cx.construct(objectToValue(cls)) : kNullObjectValue; }

// Plays an effect once from the start; nothing listens for its end.
void playOnce(AotBody& cx, ScriptValue sound) {
  // The constructor stores a null value for an effect whose class is missing, so such an effect
  // stays silent. The channel that play returns is dropped, so effects never touch mSoundChannel
  // or the word state.
  if (sound != kNullObjectValue) cx.call(sound, "play"_name);
}

// The drag-and-drop game hears that a praise word, a whole chain or the jingle has ended.
void tellDragAndDrop(AotBody& cx) {
  Main app = AppSettingsClass::of(cx).mApp();
  // Without an app or a drag-and-drop view there is nobody to tell, and the end of the sound
  // passes silently.
  if (!app.raw() || !app.mDragAndDropView().raw()) return;
  app.mDragAndDropView().mGameEngine().onSuccessSoundFinish();
}

void listen(AotBody& cx, SoundManager self, ScriptValue channel, PoolName listener) {
  // A sound's play call can return null when no channel is free, so the channel is tested first.
  // The closing arguments mean no capture phase, priority 0 and a strong reference to the
  // listener.
  if (channel != kNullObjectValue)
    cx.call(channel, "addEventListener"_name, "soundComplete"_str, cx.get(self, listener), false, 0, false);
}
void unlisten(AotBody& cx, SoundManager self, ScriptValue channel, PoolName listener) {
  // The listener is looked up by the same name as in listen, because a removal takes effect just
  // for the function that was registered.
  if (channel != kNullObjectValue) cx.call(channel, "removeEventListener"_name, "soundComplete"_str, cx.get(self, listener));
}

}  // namespace

void SoundManager_ctor(SoundManager self, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mTrash(newSound(cx, assets.SndTrash()));
  self.mPoof(newSound(cx, assets.SndPoof()));
  self.mExplostion(newSound(cx, assets.SndExplosion()));
  self.mWhoosh(newSound(cx, assets.SndWhoosh()));
  self.mClick(newSound(cx, assets.SndClick()));
  self.mWon(newSound(cx, assets.SndWon()));
  self.mLost(newSound(cx, assets.SndLost()));
  self.mSplit(newSound(cx, assets.SndSplit()));
  self.mTimeWarpEnabled(newSound(cx, assets.SndTimeWarpEnabled()));
  self.mTimeWarp(newSound(cx, assets.SndTimeWarp()));
  self.mEndTimeWarp(newSound(cx, assets.SndEndTimeWarp()));
  self.mPong(newSound(cx, assets.SndPong()));
  self.mStar(newSound(cx, assets.SndStar()));
  self.mSuccess(newSound(cx, assets.SndSuccess()));
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // On either early return below, mSoundArray is left unset, which is why the word players test
  // the list before they use it.
  if (!settings.ENABLE_DRAG_N_DROP_MODE()) return;
  bool german = settings.DRAG_N_DROP_LANGUAGE() == AppSettings::GERMAN_LANGUAGE;
  if (!german && settings.DRAG_N_DROP_LANGUAGE() != AppSettings::ENGLISH_LANGUAGE) return;
  // The words by index: minus, 1 to 10, plus, equals, the six praise words.
  ClassClosure* words[19] = {
      german ? assets.DeSndMinus() : assets.EnSndMinus(),       german ? assets.DeSnd1() : assets.EnSnd1(),
      german ? assets.DeSnd2() : assets.EnSnd2(),               german ? assets.DeSnd3() : assets.EnSnd3(),
      german ? assets.DeSnd4() : assets.EnSnd4(),               german ? assets.DeSnd5() : assets.EnSnd5(),
      german ? assets.DeSnd6() : assets.EnSnd6(),               german ? assets.DeSnd7() : assets.EnSnd7(),
      german ? assets.DeSnd8() : assets.EnSnd8(),               german ? assets.DeSnd9() : assets.EnSnd9(),
      german ? assets.DeSnd10() : assets.EnSnd10(),             german ? assets.DeSndPlus() : assets.EnSndPlus(),
      german ? assets.DeSndEquals() : assets.EnSndEquals(),     german ? assets.DeSndSuccess1() : assets.EnSndSuccess1(),
      german ? assets.DeSndSuccess2() : assets.EnSndSuccess2(), german ? assets.DeSndSuccess3() : assets.EnSndSuccess3(),
      german ? assets.DeSndSuccess4() : assets.EnSndSuccess4(), german ? assets.DeSndSuccess5() : assets.EnSndSuccess5(),
      german ? assets.DeSndSuccess6() : assets.EnSndSuccess6()};
  ScriptValue list = cx.newArray();
  // A word without a class still fills its slot with null. Skipping it would shift the later words
  // and break the rule that number n lies at index n.
  for (uint32_t i = 0; i < 19; ++i) cx.setAt(list, i, newSound(cx, words[i]));
  self.mSoundArray(static_cast<ArrayObject*>(valueObject(list)));
}

void SoundManager_playTrash(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mTrash()); }
void SoundManager_playBirdPoof(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mPoof()); }
void SoundManager_playExplosion(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mExplostion()); }
void SoundManager_playWhoosh(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mWhoosh()); }
void SoundManager_playClick(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mClick()); }
void SoundManager_playWon(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mWon()); }
void SoundManager_playLost(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mLost()); }
void SoundManager_playSplit(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mSplit()); }
void SoundManager_playTimeWarpEnabled(SoundManager self, MethodEnv* env) {
  AotBody cx(env);
  playOnce(cx, self.mTimeWarpEnabled());
}
void SoundManager_playTimeWarp(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mTimeWarp()); }
void SoundManager_playEndTimeWarp(SoundManager self, MethodEnv* env) {
  AotBody cx(env);
  playOnce(cx, self.mEndTimeWarp());
}
void SoundManager_playPong(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mPong()); }
void SoundManager_playStar(SoundManager self, MethodEnv* env) { AotBody cx(env); playOnce(cx, self.mStar()); }

// The jingle: its end tells the drag-and-drop game; the word state is left alone.
void SoundManager_playSuccess(SoundManager self, MethodEnv* env) {
  AotBody cx(env);
  if (self.mSuccess() == kNullObjectValue) return;
  // The channel is kept because onSuccessSoundComplete needs it to take its listener off again.
  // Words and jingle share this one field.
  self.mSoundChannel(cx.call(self.mSuccess(), "play"_name));
  listen(cx, self, self.mSoundChannel(), "onSuccessSoundComplete"_name);
}

// One word: started when none plays, queued when forced, else dropped.
// A build without a word list (no drag-and-drop screen, or no language) plays nothing.
void SoundManager_playSound(SoundManager self, int32_t sndIndex_, bool force_, MethodEnv* env) {
  AotBody cx(env);
  // mIsSoundPlaying is the gate for words: it is set when a word starts and cleared by
  // onSoundComplete, stopSound or resetSoundManager.
  if (!self.mIsSoundPlaying()) {
    ArrayObject* list = self.mSoundArray();
    // The list has 19 slots, so 0 to 18 are the valid indices. Anything else is ignored before the
    // state changes, and the gate stays open.
    if (!list || sndIndex_ < 0 || sndIndex_ > 18) return;
    ScriptValue word = cx.at(cx.box(static_cast<ScriptObject*>(list)), uint32_t(sndIndex_));
    if (word == kNullObjectValue || word == kUndefinedValue) return;
    self.mIsSoundPlaying(true);
    // onSoundComplete reads this index to tell whether the word that ended was praise.
    self.mIndexOfPlayingSound(sndIndex_);
    self.mSoundChannel(cx.call(word, "play"_name));
    listen(cx, self, self.mSoundChannel(), "onSoundComplete"_name);
  } else if (force_) {
    // There is room for one waiting request. A later forced word replaces an earlier one, and also
    // a waiting sum, since both kinds share mForcedSoundType. The index is checked when the word
    // is finally played.
    self.mSimpleSoundIndex(sndIndex_);
    self.mForcedSoundType(SoundManager::SOUND_TYPE_SIMPLE);
  }
}

// A praise word none of the last three were: 13 to 18.
void SoundManager_playRandomSuccessSound(SoundManager self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue math = cx.lex("Math"_name);
  int32_t i = 0;
  do {
    // Math.random gives at least 0 and less than 1, so the cut-off value runs from 13 to 18: 0.5
    // gives 16, and 0.99 gives 18.94 and thus 18. At most three of the six values are barred, so
    // the loop can end.
    i = int32_t(13 + 6 * cx.toNumber(cx.call(math, "random"_name)));
  } while (i == self.mLastSuccessSound1() || i == self.mLastSuccessSound2() || i == self.mLastSuccessSound3());
  // The history moves from the oldest entry to the newest. In the reverse order the new index
  // would be copied into all three fields.
  self.mLastSuccessSound3(self.mLastSuccessSound2());
  self.mLastSuccessSound2(self.mLastSuccessSound1());
  self.mLastSuccessSound1(i);
  // Forced, so that praise waits for a word still being spoken instead of being dropped.
  self.playSound(i, true);
}

// A spoken sum: first number, plus or minus, second number, equals, result.
void SoundManager_playComplexSuccessSound(SoundManager self, int32_t sndIndex1_, int32_t sndIndex2_,
                                          int32_t sndIndex3_, MethodEnv* env) {
  AotBody cx(env);
  // The indices are stored before the busy test because both paths read them from the fields: a
  // chain started now takes its second and third number from there, and a queued one all three.
  self.mComplexSoundIndex1(sndIndex1_);
  self.mComplexSoundIndex2(sndIndex2_);
  self.mComplexSoundIndex3(sndIndex3_);
  if (self.mIsSoundPlaying()) {
    self.mForcedSoundType(SoundManager::SOUND_TYPE_COMPLEX_SUCCESS);
    return;
  }
  ArrayObject* list = self.mSoundArray();
  if (!list || sndIndex1_ < 0 || sndIndex1_ > 18) return;
  self.mIsSoundPlaying(true);
  // Progress n means that the n-th of the five words is sounding; 0 means no chain.
  // onSoundComplete moves it on from here.
  self.mComplexSoundProgress(1);
  self.mSoundChannel(cx.call(cx.at(cx.box(static_cast<ScriptObject*>(list)), uint32_t(sndIndex1_)), "play"_name));
  listen(cx, self, self.mSoundChannel(), "onSoundComplete"_name);
}

void SoundManager_stopSound(SoundManager self, MethodEnv* env) {
  AotBody cx(env);
  if (!self.mIsSoundPlaying()) return;
  self.mIsSoundPlaying(false);
  // The listener goes before the channel stops, so the stopped word cannot reach onSoundComplete
  // and start a following one. Chain progress and the waiting request keep their values here.
  unlisten(cx, self, self.mSoundChannel(), "onSoundComplete"_name);
  if (self.mSoundChannel() != kNullObjectValue) cx.call(self.mSoundChannel(), "stop"_name);
}

// This clears fields and leaves the channel alone. To silence a word as well, call stopSound
// first: after the reset mIsSoundPlaying is false and stopSound returns at once. The praise
// history is kept.
void SoundManager_resetSoundManager(SoundManager self, MethodEnv*) {
  self.mComplexSoundIndex1(0);
  self.mComplexSoundIndex2(0);
  self.mComplexSoundIndex3(0);
  self.mComplexSoundProgress(0);
  self.mSimpleSoundIndex(0);
  self.mForcedSoundType(0);
  self.mIndexOfPlayingSound(0);
  self.mIsSoundPlaying(false);
}

void SoundManager_onSoundComplete(SoundManager self, ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  unlisten(cx, self, self.mSoundChannel(), "onSoundComplete"_name);
  // The gate must open before the steps below, because they start the next word with an unforced
  // playSound, which is dropped while the flag is set.
  self.mIsSoundPlaying(false);
  // 2. A praise word has ended.
  if (self.mIndexOfPlayingSound() >= 13 && self.mIndexOfPlayingSound() <= 18) tellDragAndDrop(cx);
  // 3. The chain's next word.
  int32_t mode = AppSettingsClass::of(cx).GAME_MODE();
  // For 3 + 4 = 7 the first word, 3, was started by playComplexSuccessSound. Its end plays plus,
  // the next ends play 4, equals and 7, and the end of 7 closes the chain.
  switch (self.mComplexSoundProgress()) {
    case 1:
      // The sign is chosen when the first number ends, from the game mode at that moment: 215 to
      // 217 say plus, every other mode minus.
      self.playSound(mode >= 215 && mode <= 217 ? SoundManager::SOUND_PLUS : SoundManager::SOUND_MINUS, false);
      self.mComplexSoundProgress(2);
      break;
    case 2:
      self.playSound(self.mComplexSoundIndex2(), false);
      self.mComplexSoundProgress(3);
      break;
    case 3:
      self.playSound(SoundManager::SOUND_EQUALS, false);
      self.mComplexSoundProgress(4);
      break;
    case 4:
      self.playSound(self.mComplexSoundIndex3(), false);
      self.mComplexSoundProgress(5);
      break;
    case 5:
      // Setting progress back to 0 also lets step 4 run in this same call, so a request that
      // waited behind the chain can follow.
      self.mComplexSoundProgress(0);
      tellDragAndDrop(cx);
      break;
    default:
      break;
  }
  // 4. The queued request once the chain is done.
  if (self.mComplexSoundProgress() != 0) return;
  if (self.mForcedSoundType() == SoundManager::SOUND_TYPE_COMPLEX_SUCCESS) {
    // The request is cleared before it is played; otherwise the end of that very word would start
    // it again.
    self.mForcedSoundType(SoundManager::SOUND_TYPE_NONE);
    self.playComplexSuccessSound(self.mComplexSoundIndex1(), self.mComplexSoundIndex2(), self.mComplexSoundIndex3());
  } else if (self.mForcedSoundType() == SoundManager::SOUND_TYPE_SIMPLE) {
    self.mForcedSoundType(SoundManager::SOUND_TYPE_NONE);
    // Unforced, so if another word has been started by now, this one is dropped rather than queued
    // again.
    self.playSound(self.mSimpleSoundIndex(), false);
  }
}

// The jingle has its own listener, so its end neither opens the word gate nor moves a chain on.
void SoundManager_onSuccessSoundComplete(SoundManager self, ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  unlisten(cx, self, self.mSoundChannel(), "onSuccessSoundComplete"_name);
  tellDragAndDrop(cx);
}

}  // namespace qz::abc_app
