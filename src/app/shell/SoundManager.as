// The sound player: effects of the games, the success jingle and, in builds with the drag-and-drop exercises,
// spoken words one at a time, with a queued request, praise words that avoid the last three and spoken sums.
package utils {
  public class SoundManager {
    public static const SOUND_MINUS:int = 0;
    public static const SOUND_PLUS:int = 11;
    public static const SOUND_EQUALS:int = 12;
    public static const SOUND_SUCCESS1:int = 13;
    public static const SOUND_SUCCESS2:int = 14;
    public static const SOUND_SUCCESS3:int = 15;
    public static const SOUND_SUCCESS4:int = 16;
    public static const SOUND_SUCCESS5:int = 17;
    public static const SOUND_SUCCESS6:int = 18;
    public static const SOUND_TYPE_NONE:int = 0;
    public static const SOUND_TYPE_SIMPLE:int = 1;
    public static const SOUND_TYPE_COMPLEX_SUCCESS:int = 2;

    private var mComplexSoundIndex1:int = 0;
    private var mComplexSoundIndex2:int = 0;
    private var mComplexSoundIndex3:int = 0;
    private var mComplexSoundProgress:int = 0;
    private var mSimpleSoundIndex:int = 0;
    private var mForcedSoundType:int = 0;
    private var mIsSoundPlaying:Boolean = false;
    private var mIndexOfPlayingSound:int = 0;
    private var mLastSuccessSound1:int = 0;
    private var mLastSuccessSound2:int = 0;
    private var mLastSuccessSound3:int = 0;
    // The effects: sounds of the embedded sound classes (null while the runtime has no sound classes).
    private var mTrash:Object;
    private var mPoof:Object;
    private var mExplostion:Object;
    private var mWhoosh:Object;
    private var mClick:Object;
    private var mWon:Object;
    private var mLost:Object;
    private var mSplit:Object;
    private var mTimeWarpEnabled:Object;
    private var mTimeWarp:Object;
    private var mEndTimeWarp:Object;
    private var mPong:Object;
    private var mStar:Object;
    private var mSuccess:Object;
    private var mSoundArray:Array;
    private var mSoundChannel:Object;

    public function SoundManager();
    public function playTrash():void;
    public function playBirdPoof():void;
    public function playExplosion():void;
    public function playWhoosh():void;
    public function playClick():void;
    public function playWon():void;
    public function playLost():void;
    public function playSplit():void;
    public function playTimeWarpEnabled():void;
    public function playTimeWarp():void;
    public function playEndTimeWarp():void;
    public function playPong():void;
    public function playStar():void;
    public function playSuccess():void;
    public function playSound(sndIndex:int, force:Boolean = false):void;
    public function playRandomSuccessSound():void;
    public function playComplexSuccessSound(sndIndex1:int, sndIndex2:int, sndIndex3:int):void;
    public function stopSound():void;
    public function resetSoundManager():void;
    // Listeners of the word channel (public: the channel holds them as method closures).
    public function onSoundComplete(event:Object):void;
    public function onSuccessSoundComplete(event:Object):void;
  }
}
